#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// Every modal interaction goes through one service: the program installs the Qt dialogs at
// start, tests a scripted stand-in of their own (tests/support/scripteddialogs.h).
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
    // a test's stand-in only records the request.
    virtual void endProgram(int exitCode) = 0;
};

// The service installed. Before one is installed (or after nullptr is), asking for it is a
// programming error: it stops the program with a message, in every build, instead of
// answering a question nobody was shown.
DialogService& Dialogs();
// Whether one is installed: what may show without one (a busy cursor) asks first.
bool HasDialogs();
// Installs the service; nullptr removes it. The program installs QtDialogs at start.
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
