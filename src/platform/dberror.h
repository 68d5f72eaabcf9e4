#pragma once

#include <QString>
#include <stdexcept>

// A message may carry the database engine's own words after the sentence for the user,
// the two parted by EngineWordsMark: the sentence says all a user needs; a message box
// shows the words in its details, orlevan-admin prints them after the sentence.
inline constexpr QChar EngineWordsMark = QChar(0x1F);
inline QString WithEngineWords(const QString& sentence, const QString& words) {
    return words.isEmpty() ? sentence : sentence + EngineWordsMark + words;
}
// The message without the engine's words, and the words alone (empty when none).
inline QString SentenceOf(const QString& message) {
    const qsizetype at = message.indexOf(EngineWordsMark);
    return at < 0 ? message : message.left(at);
}
inline QString EngineWordsOf(const QString& message) {
    const qsizetype at = message.indexOf(EngineWordsMark);
    return at < 0 ? QString() : message.mid(at + 1);
}

// A failure of the data layer or of an analysis, carrying the text to show the user
// (for database failures, the database's own message).
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const noexcept { return m_text; }

private:
    QString m_text;
};
