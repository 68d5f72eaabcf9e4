#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Every modal interaction goes through one service: production shows the real dialogs,
// tests install ScriptedDialogs, which records every prompt and answers from a queue.
class DialogService {
public:
    virtual ~DialogService() = default;

    // Message box. style: 0 OK without icon, 64 information + OK, 33 question + OK/Cancel,
    // 35 question + Yes/No/Cancel, 36 question + Yes/No (16 and 48 add the critical and
    // warning icons). Returns 1 OK, 2 Cancel, 6 Yes, 7 No.
    virtual int message(const QString& prompt, int style, const QString& title) = 0;
    // Input box: the answer, or nullopt when cancelled.
    virtual std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                            const QString& proposed) = 0;
    // Password box: a single line shown as dots; the answer, or nullopt when cancelled.
    virtual std::optional<QString> passwordBox(const QString& prompt, const QString& title) = 0;
    // File-open dialog: the chosen path, or empty when cancelled.
    virtual QString openFile(const QString& title, const QString& filter) = 0;
    // File-save dialog starting at proposed (a path): the chosen path, or empty when
    // cancelled. The dialog itself asks before a file is replaced.
    virtual QString saveFile(const QString& title, const QString& filter,
                             const QString& proposed) = 0;
    virtual void beep() = 0;
    // The busy cursor while the program waits for something outside it (another
    // program's lock on the database): on at the start of the wait, off at its end.
    virtual void waiting(bool on) = 0;
    // Ends the program at once (no window's closing step). Callers return right after:
    // the scripted stand-in only records the request.
    virtual void endProgram(int exitCode) = 0;
};

DialogService& Dialogs();
// Installs the service; nullptr installs the default, a ScriptedDialogs with default
// answers (tools and tests without a window). The program installs QtDialogs at start.
void SetDialogs(std::unique_ptr<DialogService> service);

// The title of ShowMsg's boxes and of the database-location question.
inline const QString MsgTitle = QStringLiteral("-");
inline const QString AppTitle = QStringLiteral("Orlevan");

// While it lives, a widget whose deletion was asked for (a window closed, say) is not
// destroyed: its deletion waits until the hold ends. Every modal box holds one, as its
// event loop runs whatever the window system and assistive technology do meanwhile (a
// window closed by a screen reader's action): the handler that showed the box, and the
// box itself, whose parent that window may be, go on with windows that still exist.
class WindowDeletionHold : public QObject {
public:
    WindowDeletionHold();
    ~WindowDeletionHold() override;
    WindowDeletionHold(const WindowDeletionHold&) = delete;
    WindowDeletionHold& operator=(const WindowDeletionHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QPointer<QObject>> m_held;
};

// The message box with the title MsgTitle.
int ShowMsg(const QString& prompt, int style);

// Tests: records each interaction; answers from queues (defaults: OK/Yes for messages,
// cancel for input boxes and file dialogs).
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

// Installs a ScriptedDialogs for the lifetime of the object (tests).
class ScopedScriptedDialogs {
public:
    ScopedScriptedDialogs();
    ~ScopedScriptedDialogs();
    ScriptedDialogs* operator->() { return m_dialogs; }
    ScriptedDialogs& get() { return *m_dialogs; }

private:
    ScriptedDialogs* m_dialogs;
};
