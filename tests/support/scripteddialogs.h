#pragma once

#include "platform/dialogs.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// The dialog service of the tests: records each interaction and answers from queues
// (defaults: OK/Yes for messages, cancel for input boxes and file dialogs), so windows
// run headless.
class ScriptedDialogs : public DialogService {
public:
    struct Shown {
        QString kind; // "message", "input", "password", "file", "save", "beep", "end"
        QString text; // prompt
        int style = 0;
        QString title;
        QString proposed;
    };

    std::vector<Shown> shown;
    std::deque<int> messageAnswers;
    std::deque<std::optional<QString>> inputAnswers;
    std::deque<std::optional<QString>> passwordAnswers; // recorded as "password", answer not kept
    std::deque<QString> fileAnswers;
    int beeps = 0;
    int waits = 0;           // busy cursors shown
    bool busyCursor = false; // the busy cursor shows now
    std::optional<int> endedWith;
    // Runs while a message box or file dialog is open, before it is answered: what the
    // program may do meanwhile (another window closing, say).
    std::function<void(const Shown&)> whileOpen;

    int message(const QString& prompt, int style, const QString& title) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString& proposed) override;
    std::optional<QString> passwordBox(const QString& prompt, const QString& title) override;
    QString openFile(const QString& title, const QString& filter) override;
    QString saveFile(const QString& title, const QString& filter,
                     const QString& proposed) override; // kind "save", from fileAnswers
    void beep() override;
    void waiting(bool on) override;
    void endProgram(int exitCode) override;

    QStringList messages() const; // the prompts of the message boxes shown, in order
    void clear();

private:
    QString fileAnswer(); // for the dialog just recorded
};

// Installs a ScriptedDialogs for the lifetime of the object; afterwards none is installed.
class ScopedScriptedDialogs {
public:
    ScopedScriptedDialogs();
    ~ScopedScriptedDialogs();
    ScriptedDialogs* operator->() { return m_dialogs; }
    ScriptedDialogs& get() { return *m_dialogs; }

private:
    ScriptedDialogs* m_dialogs;
};
