#include "app/mdifrm.h"

#include "app/frmabout.h"
#include "app/session.h"
#include "data/currentdb.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "platform/twips.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>

namespace {
MdiFrm* g_main = nullptr;

QString& restartProgram() {
    static QString program;
    return program;
}
} // namespace

MdiFrm* MainWindow() {
    return g_main;
}

MdiFrm::MdiFrm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mdiFrm"));
    setWindowTitle(AppTitle);

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    m_mdi->setBackground(QColor(239, 239, 239));
    setCentralWidget(m_mdi);

    buildMenus();

    move(twips(1950), twips(1395));
    resize(twipsSize(12165, 7800));
    g_main = this;
}

MdiFrm::~MdiFrm() {
    if (g_main == this)
        g_main = nullptr;
}

void MdiFrm::buildMenus() {
    using R = LevelRule;
    QMenuBar* bar = menuBar();

    QMenu* sys = bar->addMenu(QStringLiteral("系统设置(&F)"));
    sys->setObjectName(QStringLiteral("mnu_SysTem"));
    addCommand(sys, QStringLiteral("用户管理(&U)"), QStringLiteral("mnu_UserSetting"),
               R::Level1Only, {});
    // Kept in the menu tree under its name, but never shown and without a command.
    QAction* copyData = sys->addAction(QStringLiteral("系统数据备份"));
    copyData->setObjectName(QStringLiteral("mnuCopyData"));
    copyData->setVisible(false);
    addCommand(sys, QStringLiteral("重新登陆(&R)"), QStringLiteral("mnu_LoginAgain"), R::None,
               [this] { loginAgain(); });
    addCommand(sys, QStringLiteral("退出系统(&X)"), QStringLiteral("mnu_Exit"), R::None,
               [this] { exitProgram(); });

    QMenu* add = bar->addMenu(QStringLiteral("面料信息(&A)"));
    add->setObjectName(QStringLiteral("mnuAdd"));
    addCommand(add, QStringLiteral("面料信息录入(&M)..."), QStringLiteral("mnu_AddFolder"),
               R::NotLevel3, {});
    QAction* find = addCommand(add, QStringLiteral("面料信息查找(&E)"),
                               QStringLiteral("mnu_AddSound"), R::None, {});
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    addCommand(add, QStringLiteral("面料规格管理"), QStringLiteral("mnuMlgg"), R::None, {});
    addCommand(add, QStringLiteral("缝纫工艺"), QStringLiteral("tblfygy"), R::None, {});
    addCommand(add, QStringLiteral("织物性能"), QStringLiteral("tblZWXN"), R::None, {});
    addCommand(add, QStringLiteral("线缝判定"), QStringLiteral("frmtblfxf"), R::None, {});

    QMenu* browse = bar->addMenu(QStringLiteral("基础信息(&B)"));
    browse->setObjectName(QStringLiteral("mnubrowse"));
    addCommand(browse, QStringLiteral("原料信息管理"), QStringLiteral("mnuClass"), R::NotLevel3,
               {});
    addCommand(browse, QStringLiteral("组织信息管理"), QStringLiteral("mnuSubject"), R::NotLevel3,
               {});
    addViewer(browse, QStringLiteral("标准缝纫工艺表"), QStringLiteral("BZFRGYB"),
              QStringLiteral("xls标准缝纫工艺表"));
    addViewer(browse, QStringLiteral("标准面料规格表"), QStringLiteral("BZMLGGB"),
              QStringLiteral("xls标准面料规格表"));
    addViewer(browse, QStringLiteral("标准面料性能"), QStringLiteral("BZMLXN"),
              QStringLiteral("xls标准面料性能"));
    addViewer(browse, QStringLiteral("未知样本面料规格表"), QStringLiteral("WZYBMLGGB"),
              QStringLiteral("tbl面料规格"));
    addViewer(browse, QStringLiteral("未知样本面料性能表"), QStringLiteral("WZYBMLXNB"),
              QStringLiteral("tbl织物性能"));
    addViewer(browse, QStringLiteral("单线缝缝纫皱缩标样等级特征参数"),
              QStringLiteral("XLSDXFFRZSBYDJTZCS"),
              QStringLiteral("xls单线缝缝纫皱缩标样等级特征参数"));
    addViewer(browse, QStringLiteral("双线缝缝纫皱缩标样等级特征参数"),
              QStringLiteral("XLSSXFFRZSBYDJTZCS"),
              QStringLiteral("xls双线缝缝纫皱缩标样等级特征参数"));

    // The last top-level item is itself the command.
    QAction* about = bar->addAction(QStringLiteral("关于"));
    about->setObjectName(QStringLiteral("mnu_About"));
    m_commands[about->objectName()] = {R::None, [this] { showAbout(); }};
    connect(about, &QAction::triggered, this, [this] { runCommand(QStringLiteral("mnu_About")); });
}

QAction* MdiFrm::addCommand(QMenu* menu, const QString& text, const QString& name, LevelRule rule,
                            std::function<void()> run) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    // A command whose window is not part of this build stays in the menu, disabled.
    action->setEnabled(static_cast<bool>(run));
    m_commands[name] = {rule, std::move(run)};
    connect(action, &QAction::triggered, this, [this, name] { runCommand(name); });
    return action;
}

void MdiFrm::addViewer(QMenu* menu, const QString& text, const QString& name,
                       const QString& table) {
    Q_UNUSED(table);
    addCommand(menu, text, name, LevelRule::None, {});
}

QAction* MdiFrm::command(const QString& name) const {
    return findChild<QAction*>(name);
}

QMenu* MdiFrm::menu(const QString& name) const {
    return findChild<QMenu*>(name);
}

bool MdiFrm::levelAllows(LevelRule rule, const QString& level) {
    if (rule == LevelRule::None)
        return true;
    bool ok = false;
    const short n = level.trimmed().toShort(&ok);
    if (!ok)
        return false;
    return rule == LevelRule::NotLevel3 ? n != 3 : n == 1;
}

void MdiFrm::runCommand(const QString& name) {
    const auto it = m_commands.find(name);
    if (it == m_commands.end())
        return;
    const Command& c = it->second;
    Guarded([&] {
        if (!levelAllows(c.rule, session().CurrentUserLevel)) {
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
    CloseDb();
    const QString program =
        restartProgram().isEmpty() ? QCoreApplication::applicationFilePath() : restartProgram();
    if (!QProcess::startDetached(program, {})) {
        // The running program stays usable; the database reopens on its next use.
        ShowMsg(QStringLiteral("无法重新启动程序:") + program, 64);
        return;
    }
    Dialogs().endProgram(0);
}

void MdiFrm::exitProgram() {
    CloseDb();
    Dialogs().endProgram(0);
}

void MdiFrm::showAbout() {
    FrmAbout about(this);
    about.exec();
}

bool MdiFrm::bringToFront(QPointer<QWidget>& slot) {
    if (!slot)
        return false;
    auto* sub = qobject_cast<QMdiSubWindow*>(slot->parentWidget());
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
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // Showing the sub-window shows the window: its load step finds itself in place.
    sub->show();
    m_mdi->setActiveSubWindow(sub);
}

void MdiFrm::showChild(QPointer<QWidget>& slot, const std::function<QWidget*()>& make) {
    if (bringToFront(slot))
        return;
    QWidget* window = make();
    slot = window;
    addToArea(window);
}

void MdiFrm::showTopLevel(QPointer<QWidget>& slot, const std::function<QWidget*()>& make) {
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
    Q_UNUSED(table);
}

void MdiFrm::closeEvent(QCloseEvent* event) {
    // The child windows close with the main window, each through its own closing step;
    // one that refuses keeps the main window open.
    m_mdi->closeAllSubWindows();
    for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
        if (sub->isVisible()) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
