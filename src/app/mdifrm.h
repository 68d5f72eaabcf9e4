#pragma once

#include "data/permissions.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <optional>

class QAction;
class QMdiArea;
class QMenu;
class Workspace;

// The main window: a multiple-document window whose menu commands open the program's
// windows in the workspace, after checking the logged-in user's level where a command is
// restricted.
class MdiFrm : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MdiFrm)

public:
    explicit MdiFrm(Workspace& workspace, QWidget* parent = nullptr);
    ~MdiFrm() override;

    QMdiArea* mdiArea() const { return m_mdi; }
    Workspace& workspace() const { return m_workspace; }

    // The menu item (QAction) or menu (QMenu) by its name, e.g. "mnu_AddSound".
    QAction* command(const QString& name) const;
    QMenu* menu(const QString& name) const;
    // Runs a menu command by its name, as its click does (the user's permission first). A
    // command whose window this build does not have does nothing.
    void runCommand(const QString& name);

    // Re-login starts this program anew; tests point it at another program.
    static void setRestartProgramForTesting(const QString& program);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Command {
        std::optional<Permission> needs; // none: every user may run it
        std::function<void()> run;       // empty: the window is not part of this build
    };

    void buildMenus();
    // menu nullptr: an item of the menu bar itself.
    QAction* addCommand(QMenu* menu, const QString& text, const char* name,
                        std::optional<Permission> needs = std::nullopt);
    void wireCommands();
    void wire(const char* name, std::function<void()> run);
    void addWindowKeys();

    // Commands.
    void loginAgain();
    void backUpData();
    void exitProgram();
    void showAbout();
    // Closes the child windows, each through its own closing step; false when one refuses.
    bool closeSubWindows();
    // Closes every open window through its own closing step, so that each one with typing
    // not yet saved asks whether to save it. False when one of them stays open.
    bool closeWindows();

    // Window placement: a child window goes into the client area, a top-level window
    // stands on its own; either exists once and is brought to the front when open.
    bool bringToFront(QPointer<QWidget>& slot);
    // command: the menu item's name, which keys the single window it opens.
    void showChild(const char* command, const std::function<QWidget*()>& make);
    void showTopLevel(const char* command, const std::function<QWidget*()>& make);
    void showViewer(const QString& table);
    void addToArea(QWidget* window);

    // The access key (Alt+letter) of a button in the active child window, pressed in this
    // window: the child's button comes before the menu with the same key.
    class QAbstractButton* childButtonFor(const class QKeyEvent* key) const;

    Workspace& m_workspace;
    QMdiArea* m_mdi = nullptr;
    QPointer<QObject> m_keyTakenFrom; // the receiver of the key press the button took
    int m_keyTaken = 0;
    std::map<QString, Command> m_commands;
    std::map<QString, QPointer<QWidget>> m_windows; // the single windows by command
};

// The main window, or nullptr when there is none.
MdiFrm* MainWindow();
