#pragma once

#include <QString>
#include <stdexcept>

// A failure of the data layer or of an analysis, carrying the text to show the user
// (for database failures, the database's own message).
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const noexcept { return m_text; }

private:
    QString m_text;
};
