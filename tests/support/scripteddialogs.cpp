/*
 * Stands in for the user: each dialog call appends a record to one shared list and then returns at
 * once with a scripted answer or a default. Message boxes and file dialogs first run the test's
 * hook, while text boxes go straight to their queue. Answers leave their queue from the front, so
 * a test queues them in the order the boxes will appear.
 */
#include "support/scripteddialogs.h"

namespace {

// Only the low three bits of style choose the answer: 36 & 7 is 4, which gives 6.
int defaultAnswer(int style) {
    switch (style & 7) {
    case 1:
        return 1; // OK/Cancel
    case 3:
        return 6; // Yes/No/Cancel
    case 4:
        return 6; // Yes/No
    default:
        return 1;
    }
}

} // namespace

int ScriptedDialogs::message(const QString& prompt, int style, const QString& title) {
    shown.push_back({"message", prompt, style, title, {}});
    const WindowDeletionHold hold;
    if (whileOpen)
        whileOpen(Shown(shown.back())); // a copy: a box shown meanwhile grows the list
    // Looked at only after the hook has run, so the hook may still queue this box's answer; a
    // message box shown inside the hook takes its answer first.
    if (messageAnswers.empty())
        return defaultAnswer(style);
    const int a = messageAnswers.front();
    messageAnswers.pop_front();
    return a;
}

namespace {

// The next scripted answer of a text box; cancel when none is left.
std::optional<QString> takeAnswer(std::deque<std::optional<QString>>& answers) {
    if (answers.empty())
        return std::nullopt;
    // An entry without a value is a scripted cancel and is used up like any other, whereas an
    // empty string counts as an answer.
    const bool answered = answers.front().has_value();
    const QString text = answered ? *answers.front() : QString();
    answers.pop_front();
    return answered ? std::optional<QString>(text) : std::nullopt;
}

} // namespace

std::optional<QString> ScriptedDialogs::inputBox(const QString& prompt, const QString& title,
                                                 const QString& proposed) {
    shown.push_back({"input", prompt, 0, title, proposed});
    return takeAnswer(inputAnswers);
}

std::optional<QString> ScriptedDialogs::passwordBox(const QString& prompt, const QString& title) {
    shown.push_back({"password", prompt, 0, title, QString()}); // the answer is not recorded
    return takeAnswer(passwordAnswers);
}

QString ScriptedDialogs::openFile(const QString& title, const QString& filter) {
    shown.push_back({"file", title, 0, title, filter});
    return fileAnswer();
}

QString ScriptedDialogs::saveFile(const QString& title, const QString& /*filter*/,
                                  const QString& proposed) {
    shown.push_back({"save", title, 0, title, proposed});
    return fileAnswer();
}

// The caller must have pushed its record already, since the hook is handed shown.back().
QString ScriptedDialogs::fileAnswer() {
    const WindowDeletionHold hold;
    if (whileOpen)
        whileOpen(Shown(shown.back())); // a copy: a box shown meanwhile grows the list
    if (fileAnswers.empty())
        return {};
    QString a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

void ScriptedDialogs::beep() {
    ++beeps;
    shown.push_back({"beep", {}, 0, {}, {}});
}

void ScriptedDialogs::waiting(bool on) {
    // Counts only changes from off to on: on, on, off, on makes two waits.
    if (on && !busyCursor)
        ++waits;
    busyCursor = on;
}

// Returns to its caller, so the code after the call still runs.
void ScriptedDialogs::endProgram(int exitCode) {
    endedWith = exitCode;
    shown.push_back({"end", QString::number(exitCode), 0, {}, {}});
}

QStringList ScriptedDialogs::messages() const {
    QStringList out;
    for (const auto& s : shown)
        if (s.kind == "message")
            out << s.text;
    return out;
}

void ScriptedDialogs::clear() {
    shown.clear();
    messageAnswers.clear();
    inputAnswers.clear();
    fileAnswers.clear();
    beeps = 0;
    waits = 0;
    endedWith.reset();
    whileOpen = nullptr;
}

ScopedScriptedDialogs::ScopedScriptedDialogs() {
    auto s = std::make_unique<ScriptedDialogs>();
    // Taken before the move, which leaves s empty.
    m_dialogs = s.get();
    SetDialogs(std::move(s));
}

ScopedScriptedDialogs::~ScopedScriptedDialogs() {
    SetDialogs(nullptr);
}
