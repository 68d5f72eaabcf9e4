#include "app/mdifrm.h"

#include "app/frmabout.h"
#include "catalogue/frmfind.h"
#include "catalogue/frmlist.h"
#include "catalogue/frmproduct.h"
#include "data/backup.h"
#include "data/currentdb.h"
#include "data/workspace.h"
#include "forms/mainwindowlink.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "platform/twips.h"
#include "tables/frmtblparticulars.h"
#include "tables/frmtblperformance.h"
#include "tables/frmtblprocess.h"
#include "tables/frmtblseam.h"
#include "tables/frmview.h"
#include "users/frmhistory.h"
#include "users/frmuser.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>

namespace {
// Set by the constructor to the window built last. The destructor resets it only if it still
// points to the window being destroyed, so an older window cannot cut off a newer one.
MdiFrm* g_main = nullptr;

// Built at first use, so it is ready whenever it is asked for. Empty means that the running
// program's own file is started.
QString& restartProgram() {
    static QString program;
    return program;
}
} // namespace

MdiFrm* MainWindow() {
    return g_main;
}

MdiFrm::MdiFrm(Workspace& workspace, QWidget* parent)
    : QMainWindow(parent), m_workspace(workspace) {
    setObjectName(QStringLiteral("mdiFrm"));
    setWindowTitle(AppTitle);

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    m_mdi->setBackground(QColor(239, 239, 239));
    setCentralWidget(m_mdi);

    buildMenus();
    wireCommands();
    addWindowKeys();

    move(twips(1950), twips(1395));
    resize(twipsSize(12165, 7800));
    g_main = this;
    // Access keys are resolved before Qt's shortcuts see them (see childButtonFor).
    qApp->installEventFilter(this);
    SetMainWindowLink({m_mdi, [this](const QString& command) { runCommand(command); }});
}

MdiFrm::~MdiFrm() {
    // Removed at the start of the teardown, so that events sent while the widgets are being
    // destroyed no longer come here.
    qApp->removeEventFilter(this);
    if (g_main == this) {
        g_main = nullptr;
        SetMainWindowLink({});
    }
}

void MdiFrm::buildMenus() {
    using P = Permission;
    QMenuBar* bar = menuBar();

    QMenu* sys = bar->addMenu(QStringLiteral("系统设置(&F)"));
    sys->setObjectName(QStringLiteral("mnu_SysTem"));
    addCommand(sys, QStringLiteral("用户管理(&U)"), "mnu_UserSetting", P::ManageUsers);
    addCommand(sys, QStringLiteral("历史记录(&H)"), "mnuHistory", P::ManageUsers);
    // A backup of the database: shown to the super administrator only.
    addCommand(sys, QStringLiteral("系统数据备份"), "mnuCopyData", P::ManageUsers)
        ->setVisible(m_workspace.may(P::ManageUsers));
    addCommand(sys, QStringLiteral("重新登陆(&R)"), "mnu_LoginAgain");
    addCommand(sys, QStringLiteral("退出系统(&X)"), "mnu_Exit");

    QMenu* add = bar->addMenu(QStringLiteral("面料信息(&A)"));
    add->setObjectName(QStringLiteral("mnuAdd"));
    addCommand(add, QStringLiteral("面料信息录入(&M)..."), "mnu_AddFolder", P::EnterFabrics);
    addCommand(add, QStringLiteral("面料信息查找(&E)"), "mnu_AddSound")
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    addCommand(add, QStringLiteral("面料规格管理"), "mnuMlgg");
    addCommand(add, QStringLiteral("缝纫工艺"), "tblfygy");
    addCommand(add, QStringLiteral("织物性能"), "tblZWXN");
    addCommand(add, QStringLiteral("线缝判定"), "frmtblfxf");

    QMenu* browse = bar->addMenu(QStringLiteral("基础信息(&B)"));
    browse->setObjectName(QStringLiteral("mnubrowse"));
    addCommand(browse, QStringLiteral("原料信息管理"), "mnuClass", P::EditLists);
    addCommand(browse, QStringLiteral("组织信息管理"), "mnuSubject", P::EditLists);
    addCommand(browse, QStringLiteral("标准缝纫工艺表"), "BZFRGYB");
    addCommand(browse, QStringLiteral("标准面料规格表"), "BZMLGGB");
    addCommand(browse, QStringLiteral("标准面料性能"), "BZMLXN");
    addCommand(browse, QStringLiteral("未知样本面料规格表"), "WZYBMLGGB");
    addCommand(browse, QStringLiteral("未知样本面料性能表"), "WZYBMLXNB");
    addCommand(browse, QStringLiteral("单线缝缝纫皱缩标样等级特征参数"), "XLSDXFFRZSBYDJTZCS");
    addCommand(browse, QStringLiteral("双线缝缝纫皱缩标样等级特征参数"), "XLSSXFFRZSBYDJTZCS");

    // The last top-level item is itself the command.
    addCommand(nullptr, QStringLiteral("关于"), "mnu_About");
}

// What each command does. A command left out here stays in the menu, disabled.
void MdiFrm::wireCommands() {
    Workspace* ws = &m_workspace;
    wire("mnu_UserSetting",
         [this, ws] { showChild("mnu_UserSetting", [ws] { return new FrmUser(*ws); }); });
    wire("mnuHistory",
         [this, ws] { showChild("mnuHistory", [ws] { return new FrmHistory(*ws); }); });
    wire("mnuCopyData", [this] { backUpData(); });
    wire("mnu_LoginAgain", [this] { loginAgain(); });
    wire("mnu_Exit", [this] { exitProgram(); });

    wire("mnu_AddFolder",
         [this, ws] { showChild("mnu_AddFolder", [ws] { return new FrmProduct(*ws); }); });
    wire("mnu_AddSound",
         [this, ws] { showChild("mnu_AddSound", [ws] { return new FrmFind(*ws); }); });
    wire("mnuMlgg",
         [this, ws] { showTopLevel("mnuMlgg", [ws] { return new FrmTblParticulars(*ws); }); });
    wire("tblfygy",
         [this, ws] { showTopLevel("tblfygy", [ws] { return new FrmTblProcess(*ws); }); });
    wire("tblZWXN",
         [this, ws] { showChild("tblZWXN", [ws] { return new FrmTblPerformance(*ws); }); });
    wire("frmtblfxf", [this, ws] {
        // Modal: the main window waits until the seam window is closed.
        FrmTblSeam seam(*ws, this);
        seam.exec();
    });

    wire("mnuClass",
         [this, ws] { showChild("mnuClass", [ws] { return FrmList::createClassList(*ws); }); });
    wire("mnuSubject",
         [this, ws] { showChild("mnuSubject", [ws] { return FrmList::createSubjectList(*ws); }); });
    const std::pair<const char*, const char*> viewers[] = {
        {"BZFRGYB", "xls标准缝纫工艺表"},
        {"BZMLGGB", "xls标准面料规格表"},
        {"BZMLXN", "xls标准面料性能"},
        {"WZYBMLGGB", "tbl面料规格"},
        {"WZYBMLXNB", "tbl织物性能"},
        {"XLSDXFFRZSBYDJTZCS", "xls单线缝缝纫皱缩标样等级特征参数"},
        {"XLSSXFFRZSBYDJTZCS", "xls双线缝缝纫皱缩标样等级特征参数"},
    };
    for (const auto& [command, table] : viewers)
        wire(command, [this, t = QString::fromUtf8(table)] { showViewer(t); });

    wire("mnu_About", [this] { showAbout(); });
}

void MdiFrm::addWindowKeys() {
    // The keys of every multiple-document program: Ctrl+Tab and Ctrl+Shift+Tab go to the
    // next and the previous child window (Ctrl+F4, which closes it, is taken in
    // eventFilter).
    const auto key = [this](const char* name, std::initializer_list<QKeySequence> keys,
                            std::function<void()> run) {
        auto* action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcuts(QList<QKeySequence>(keys));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, std::move(run));
        addAction(action);
    };
    key("actNextChild", {QKeySequence(Qt::CTRL | Qt::Key_Tab)},
        [this] { m_mdi->activateNextSubWindow(); });
    key("actPreviousChild",
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)},
        [this] { m_mdi->activatePreviousSubWindow(); });
}

QAction* MdiFrm::addCommand(QMenu* menu, const QString& text, const char* name,
                            std::optional<Permission> needs) {
    QAction* action = menu ? menu->addAction(text) : menuBar()->addAction(text);
    const QString key = QString::fromLatin1(name);
    action->setObjectName(key);
    action->setEnabled(false); // until wireCommands gives it its window
    m_commands[key] = {needs, {}};
    connect(action, &QAction::triggered, this, [this, key] { runCommand(key); });
    return action;
}

// The name must already have been entered by addCommand(): at() throws std::out_of_range for an
// unknown one, so a misspelt name shows up at start-up instead of leaving a dead menu item.
void MdiFrm::wire(const char* name, std::function<void()> run) {
    const QString key = QString::fromLatin1(name);
    m_commands.at(key).run = std::move(run);
    command(key)->setEnabled(true);
}

QAction* MdiFrm::command(const QString& name) const {
    // Searches all descendants, so items inside the menus are found as well as those on the bar.
    // The result is nullptr for an unknown name.
    return findChild<QAction*>(name);
}

QMenu* MdiFrm::menu(const QString& name) const {
    return findChild<QMenu*>(name);
}

void MdiFrm::runCommand(const QString& name) {
    const auto it = m_commands.find(name);
    if (it == m_commands.end())
        return;
    const Command& c = it->second;
    Guarded([&] {
        if (c.needs && !m_workspace.may(*c.needs)) {
            ShowMsg(QStringLiteral("权限不足,无法完成此动作!"), 64);
            return;
        }
        if (c.run)
            c.run();
    });
}

void MdiFrm::setRestartProgramForTesting(const QString& program) {
    restartProgram() = program;
}

void MdiFrm::loginAgain() {
    if (!closeWindows())
        return;
    const QString program =
        restartProgram().isEmpty() ? QCoreApplication::applicationFilePath() : restartProgram();
    // The new program first: when it cannot start, this one keeps its connection and every
    // window goes on working.
    if (!QProcess::startDetached(program, {})) {
        ShowMsg(QStringLiteral("无法重新启动程序:") + program, 64);
        return;
    }
    m_workspace.closeDatabase();
    Dialogs().endProgram(0);
}

// 系统数据备份: the same backup as orlevan-admin backup, to a new file the user names.
void MdiFrm::backUpData() {
    const QString location = m_workspace.db().path();
    const QString proposed =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(
                QStringLiteral("Orlevan-备份-%1.db")
                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString file = Dialogs().saveFile(QStringLiteral("系统数据备份"),
                                            QStringLiteral("数据库文件 (*.db)"), proposed);
    if (file.isEmpty())
        return;
    const BackupReport report = BackupDatabase(location, file);
    ShowMsg(QStringLiteral("已把数据库备份到 %1,图片在 %2")
                .arg(file, report.imageFolder.isEmpty()
                               ? QFileInfo(file).absolutePath() + QStringLiteral("/tu")
                               : report.imageFolder),
            64);
}

void MdiFrm::exitProgram() {
    if (!closeWindows())
        return;
    m_workspace.closeDatabase();
    Dialogs().endProgram(0);
}

// closeAllSubWindows() returns no result, so a refusal is recognised by a sub-window that is still
// visible. Closed ones may remain in the list until their deferred deletion, but they are hidden
// by then.
bool MdiFrm::closeSubWindows() {
    m_mdi->closeAllSubWindows();
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        if (sub->isVisible())
            return false;
    return true;
}

// m_windows also holds windows inside the area; isWindow() skips those, since closeSubWindows()
// has dealt with them. The first refusal ends the loop and leaves the windows not yet asked open,
// while those already closed stay closed.
bool MdiFrm::closeWindows() {
    if (!closeSubWindows())
        return false;
    // The windows of their own that the menu opened (面料规格管理, 缝纫工艺).
    for (auto& [command, window] : m_windows)
        if (window && window->isWindow() && window->isVisible() && !window->close())
            return false;
    return true;
}

void MdiFrm::showAbout() {
    FrmAbout about(this);
    about.exec();
}

// Returns true when the command's window was open and is now in front; false tells the caller to
// make a new one. The slot is then null, either because the window was deleted on closing or
// because it is cleared here.
bool MdiFrm::bringToFront(QPointer<QWidget>& slot) {
    if (!slot)
        return false;
    auto* sub = qobject_cast<QMdiSubWindow*>(slot->parentWidget());
    // The host is what can be hidden, minimized or raised: the frame around a child window, or the
    // window itself when it stands alone. Deleting the frame deletes the window inside it too.
    QWidget* host = sub ? static_cast<QWidget*>(sub) : slot.data();
    if (!host->isVisible()) {
        // Closed but not deleted: the next showing loads it anew.
        delete host;
        slot = nullptr;
        return false;
    }
    if (sub) {
        if (sub->isMinimized())
            sub->showNormal();
        m_mdi->setActiveSubWindow(sub);
    } else {
        if (host->isMinimized())
            host->showNormal();
        host->raise();
        host->activateWindow();
    }
    return true;
}

void MdiFrm::addToArea(QWidget* window) {
    QMdiSubWindow* sub = m_mdi->addSubWindow(window);
    // Closing destroys the frame together with its window. The QPointer in m_windows then becomes
    // null by itself, and the next use of the command builds a new window.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Showing the sub-window shows the window: its load step finds itself in place.
    sub->show();
    m_mdi->setActiveSubWindow(sub);
}

void MdiFrm::showChild(const char* command, const std::function<QWidget*()>& make) {
    // The first use creates an empty slot. The reference stays valid even if other commands add
    // slots meanwhile, because std::map does not move its entries.
    QPointer<QWidget>& slot = m_windows[QString::fromLatin1(command)];
    if (bringToFront(slot))
        return;
    QWidget* window = make();
    slot = window;
    addToArea(window);
}

// The window gets no parent, so it is not destroyed with the main window; closeWindows() reaches
// it through its slot in m_windows.
void MdiFrm::showTopLevel(const char* command, const std::function<QWidget*()>& make) {
    QPointer<QWidget>& slot = m_windows[QString::fromLatin1(command)];
    if (bringToFront(slot))
        return;
    QWidget* window = make();
    window->setAttribute(Qt::WA_DeleteOnClose);
    slot = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void MdiFrm::showViewer(const QString& table) {
    // A new viewer every time, several on one table included.
    auto* viewer = new FrmView(m_workspace, table);
    viewer->setProperty("Tag", table);
    addToArea(viewer);
}

// Finds the button whose caption carries the pressed access key: Alt+S matches a caption
// containing "(&S)". Further modifiers, as in Alt+Shift+S, rule out a match. A caption without an
// access key yields an empty sequence and never matches, and with duplicates the first button
// found wins.
QAbstractButton* MdiFrm::childButtonFor(const QKeyEvent* key) const {
    if (key->modifiers() != Qt::AltModifier)
        return nullptr;
    const QMdiSubWindow* sub = m_mdi->activeSubWindow();
    if (!sub || !sub->widget() || !isActiveWindow())
        return nullptr;
    const QKeySequence pressed(Qt::ALT | key->key());
    const auto buttons = sub->widget()->findChildren<QAbstractButton*>();
    // Hidden or disabled buttons are passed over, so their key stays available to the menu.
    for (QAbstractButton* b : buttons)
        if (b->isVisibleTo(sub) && b->isEnabled() && QKeySequence::mnemonic(b->text()) == pressed)
            return b;
    return nullptr;
}

bool MdiFrm::eventFilter(QObject* watched, QEvent* event) {
    // Before Qt looks for a shortcut it offers the key to the focused widget: claiming it
    // there keeps the menu bar's same key from taking it, and the button is pressed.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        isAncestorOf(static_cast<QWidget*>(watched))) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (QAbstractButton* button = childButtonFor(key)) {
            key->accept();
            m_keyTakenFrom = watched;
            m_keyTaken = key->key();
            button->animateClick();
            return true;
        }
    }
    // Ctrl+F4 closes the active child window through its own closing step, as its frame's
    // button does. Each child's frame holds the key in a menu of its own as well, which
    // would make it ambiguous: it is claimed before the shortcuts see it.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        watched->isWidgetType() && isAncestorOf(static_cast<QWidget*>(watched))) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F4 && key->modifiers() == Qt::ControlModifier) {
            key->accept();
            if (event->type() == QEvent::KeyPress)
                if (QMdiSubWindow* sub = m_mdi->activeSubWindow())
                    QMetaObject::invokeMethod(sub, &QMdiSubWindow::close, Qt::QueuedConnection);
            return true;
        }
    }
    // The key press that follows the claim was the button's: the focused box gets none.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
        m_keyTakenFrom && watched == m_keyTakenFrom) {
        const bool taken = static_cast<QKeyEvent*>(event)->key() == m_keyTaken;
        if (event->type() == QEvent::KeyRelease || !taken)
            m_keyTakenFrom = nullptr;
        if (taken)
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Sub-windows that agreed to close are gone even if another one refuses. Windows standing on their
// own are not asked here, only in closeWindows().
void MdiFrm::closeEvent(QCloseEvent* event) {
    // The child windows close with the main window, each through its own closing step;
    // one that refuses keeps the main window open.
    if (closeSubWindows())
        event->accept();
    else
        event->ignore();
}
