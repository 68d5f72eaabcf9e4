// The main window: its menu tree, the level rules of the restricted commands, Ctrl+H,
// single windows and viewers, exit and re-login.

#include "support/apptest.h"

#include "app/frmabout.h"
#include "app/mdifrm.h"
#include "catalogue/frmproduct.h"
#include "controls/usrbar.h"
#include "controls/usrtext.h"
#include "data/session.h"
#include "forms/formhelpers.h"
#include "platform/twips.h"
#include "support/gestures.h"
#include "support/otherprogram.h"
#include "support/parts.h"
#include "support/scripteddialogs.h"
#include "support/shortlockwait.h"
#include "tables/frmtblparticulars.h"
#include "tables/frmtblperformance.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
// Shown when the user's level does not permit a command. Refusing cases compare the whole message
// list with it, so a second message beside it fails them; permitting cases only check that it is
// absent.
const QString Refused = QStringLiteral("权限不足,无法完成此动作!");

// An object name and the caption that goes with it. The name is ASCII and read with fromLatin1;
// the caption holds Chinese text and has to go through fromUtf8.
struct Item {
    const char* name;
    const char* text;
};
} // namespace

// Each case logs in at m_level, opens the real main window on a temporary database and drives it
// by command name, menu action or key press. Results are read from the scripted dialogs, the MDI
// area, the application's top-level widgets or the database itself. The usual order is level,
// folder, dialogs, then open(), because open() logs in with the level as it stands at that moment.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MdiFrm> m_main;
    UserLevel m_level = UserLevel::SuperAdministrator; // who logged in
    // Made by the first open() without arguments and kept until cleanup(), so a case that opens
    // the main window several times gets the same database each time.
    std::unique_ptr<TestFolder> m_folder; // for the cases that need no rows of their own

    void open() {
        if (!m_folder)
            m_folder = std::make_unique<TestFolder>();
        open(*m_folder);
    }
    // Logs in before the window is built, so m_level has to be set before this call. The wait for
    // activation matters because shortcuts, focusWidget() and activeWindow() work only in an
    // active window. A failing QVERIFY returns from this helper, not from the case that called it.
    void open(const ProgramDb& db) {
        db.logIn(m_level);
        m_main = std::make_unique<MdiFrm>(db.workspace());
        m_main->show();
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    }

private slots:
    void initTestCase() { UseShortLockWait(); }
    // Runs before each case and each data row, so a level lowered by one row does not carry over
    // into the next.
    void init() { m_level = UserLevel::SuperAdministrator; }
    // Runs after a failed case too, so the restart program set by a re-login case never reaches
    // the next one. The main window goes before m_folder, whose workspace it was built on.
    void cleanup() {
        m_main.reset();
        m_folder.reset();
        MdiFrm::setRestartProgramForTesting(QString());
    }

    void windowAsDesigned() {
        open();
        QCOMPARE(m_main->windowTitle(), QStringLiteral("Orlevan"));
        QCOMPARE(m_main->objectName(), QStringLiteral("mdiFrm"));
        QCOMPARE(MainWindow(), m_main.get());
        QCOMPARE(m_main->mdiArea()->background().color(), QColor(239, 239, 239));
        QCOMPARE(m_main->size(), twipsSize(12165, 7800));
        QVERIFY(!m_main->isMaximized() && !m_main->isMinimized());
        // MainWindow() has to follow the life of the window: it gives this object while it exists
        // and null once it is destroyed.
        m_main.reset();
        QCOMPARE(MainWindow(), nullptr);
    }

    // Entries are compared by position, so their order in the menus is checked along with names
    // and captions. A new, moved or renamed item needs the same change in this table.
    void menuTree() {
        open();
        const std::vector<std::pair<Item, std::vector<Item>>> tree = {
            {{"mnu_SysTem", "系统设置(&F)"},
             {{"mnu_UserSetting", "用户管理(&U)"},
              {"mnuHistory", "历史记录(&H)"},
              {"mnuCopyData", "系统数据备份"},
              {"mnu_LoginAgain", "重新登陆(&R)"},
              {"mnu_Exit", "退出系统(&X)"}}},
            {{"mnuAdd", "面料信息(&A)"},
             {{"mnu_AddFolder", "面料信息录入(&M)..."},
              {"mnu_AddSound", "面料信息查找(&E)"},
              {"mnuMlgg", "面料规格管理"},
              {"tblfygy", "缝纫工艺"},
              {"tblZWXN", "织物性能"},
              {"frmtblfxf", "线缝判定"}}},
            {{"mnubrowse", "基础信息(&B)"},
             {{"mnuClass", "原料信息管理"},
              {"mnuSubject", "组织信息管理"},
              {"BZFRGYB", "标准缝纫工艺表"},
              {"BZMLGGB", "标准面料规格表"},
              {"BZMLXN", "标准面料性能"},
              {"WZYBMLGGB", "未知样本面料规格表"},
              {"WZYBMLXNB", "未知样本面料性能表"},
              {"XLSDXFFRZSBYDJTZCS", "单线缝缝纫皱缩标样等级特征参数"},
              {"XLSSXFFRZSBYDJTZCS", "双线缝缝纫皱缩标样等级特征参数"}}},
        };
        const QList<QAction*> top = m_main->menuBar()->actions();
        // The three menus of the table plus 关于, which sits on the bar as a plain action without a
        // submenu: 3 + 1 = 4 entries.
        QCOMPARE(top.size(), int(tree.size()) + 1);
        for (size_t i = 0; i < tree.size(); ++i) {
            const auto& [menuItem, items] = tree[i];
            QMenu* menu = top[int(i)]->menu();
            QVERIFY(menu);
            QCOMPARE(menu->objectName(), QString::fromLatin1(menuItem.name));
            QCOMPARE(menu->title(), QString::fromUtf8(menuItem.text));
            const QList<QAction*> actions = menu->actions();
            // Checked before the loop so that its indexes stay in range. A separator is an action
            // as well and would be counted here.
            QCOMPARE(actions.size(), int(items.size()));
            for (size_t j = 0; j < items.size(); ++j) {
                QCOMPARE(actions[int(j)]->objectName(), QString::fromLatin1(items[j].name));
                QCOMPARE(actions[int(j)]->text(), QString::fromUtf8(items[j].text));
            }
        }
        QAction* about = top.last();
        QCOMPARE(about->objectName(), QStringLiteral("mnu_About"));
        QCOMPARE(about->text(), QStringLiteral("关于"));
        QVERIFY(!about->menu());
    }

    // 系统数据备份 shows for the super administrator only.
    void backupItemShownToLevelOneOnly() {
        // All three levels run in one case on the same database; only the login and the main
        // window are made anew on each pass.
        for (const char* level : {"1", "2", "3"}) {
            m_level = UserLevelOf(QString::fromLatin1(level));
            open();
            QAction* backup = m_main->command(QStringLiteral("mnuCopyData"));
            QVERIFY(backup);
            const bool shown = QByteArray(level) == "1";
            QCOMPARE(backup->isVisible(), shown);
            QMenu* sys = m_main->menu(QStringLiteral("mnu_SysTem"));
            // The menu is really popped up because isVisible() on the action only tells what was
            // set. An action that is not laid out has an empty geometry, which shows what the user
            // sees.
            sys->popup(m_main->mapToGlobal(QPoint(10, 10)));
            QVERIFY(QTest::qWaitForWindowExposed(sys));
            QCOMPARE(!sys->actionGeometry(backup).isEmpty(), shown);
            // The control for the check above: 退出系统 has a place at every level, so an empty
            // geometry for the backup item means it is hidden and not that the menu was never laid
            // out.
            QVERIFY(!sys->actionGeometry(m_main->command(QStringLiteral("mnu_Exit"))).isEmpty());
            sys->hide();
            // Destroyed before the next pass opens another. Otherwise the new main window would be
            // built while the old one still existed, since the assignment in open() drops the old
            // one last.
            m_main.reset();
        }
    }

    // It writes the backup to the file the user names, with the images beside it, and
    // says where; the database goes on as it was.
    void backupFromTheMenu() {
        TestFolder folder;
        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("备份.db"));
        ScopedScriptedDialogs dialogs;
        // The answer has to be queued before the command runs, as the save dialog is answered from
        // this list while runCommand() is still working.
        dialogs->fileAnswers.push_back(file);
        open(folder);
        m_main->runCommand(QStringLiteral("mnuCopyData"));
        QCOMPARE(dialogs->shown.front().kind, QStringLiteral("save"));
        QVERIFY(QFileInfo(file).isFile());
        QVERIFY2(dialogs->messages().size() == 1 && dialogs->messages().first().contains(file),
                 qPrintable(dialogs->messages().join(u'|')));
        {
            // Opening the copy as a database and finding the one user in it shows that it is
            // usable, not merely present. The block closes it again before its size is taken and
            // the same file is named a second time.
            clsCurrentDb copy(file);
            QCOMPARE(copy.OpenXMl(QStringLiteral("tblUser"))->RecordCount(), 1);
        }
        // A second backup to the same file is refused, the first left as it was.
        const qint64 size = QFileInfo(file).size();
        // Cleared so that messages().first() below is the answer to the second backup and not the
        // success message of the first.
        dialogs->clear();
        dialogs->fileAnswers.push_back(file);
        m_main->runCommand(QStringLiteral("mnuCopyData"));
        QVERIFY(dialogs->messages().first().contains(QStringLiteral("已经存在")));
        QCOMPARE(QFileInfo(file).size(), size);
    }
    void searchHasCtrlH() {
        open();
        QCOMPARE(m_main->command(QStringLiteral("mnu_AddSound"))->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::Key_H));
    }

    // Six commands at three levels give 18 rows, the same six without a level 6 more, and the
    // level with blanks one: 25 in all. A new restricted command needs a line in rules, which
    // brings its four rows with it.
    void levelRules_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("refused");
        const struct {
            const char* command;
            // Indexed by level - 1. For mnuClass at level 3 this reads refused[2], which is true;
            // at level 2 it reads refused[1], which is false.
            bool refused[3]; // levels 1, 2, 3
        } rules[] = {
            {"mnu_UserSetting", {false, true, true}}, {"mnuHistory", {false, true, true}},
            {"mnuCopyData", {false, true, true}},     {"mnu_AddFolder", {false, false, true}},
            {"mnuClass", {false, false, true}},       {"mnuSubject", {false, false, true}},
        };
        for (const auto& r : rules)
            for (int level = 1; level <= 3; ++level)
                QTest::addRow("%s level %d", r.command, level)
                    << QString::number(level) << QString::fromLatin1(r.command)
                    << r.refused[level - 1];
        // A level that is not a number is no permission at all.
        for (const auto& r : rules)
            QTest::addRow("%s no level", r.command)
                << QString() << QString::fromLatin1(r.command) << true;
        // mnuClass is refused when there is no valid level, so this row passes only if the blanks
        // around the 2 do not spoil the number.
        QTest::addRow("level with blanks") << " 2 "
                                           << "mnuClass" << false;
    }
    // Calls runCommand() directly, so the rule has to sit in the command itself and not only in
    // the state of the menu item. For permitted levels just the absence of the refusal is checked;
    // what the commands open is left to other cases.
    void levelRules() {
        QFETCH(QString, level);
        QFETCH(QString, command);
        QFETCH(bool, refused);
        m_level = UserLevelOf(level);
        TestFolder folder(QStringLiteral("secret"), true);
        ScopedScriptedDialogs dialogs;
        open(folder);
        // Taken before the command so that a refusal can be shown to open no child window, not
        // even behind the message.
        const int windowsBefore = int(m_main->mdiArea()->subWindowList().size());
        m_main->runCommand(command);
        if (refused) {
            QCOMPARE(dialogs->messages(), QStringList{Refused});
            QCOMPARE(dialogs->shown.front().style, 64);
            QCOMPARE(dialogs->shown.front().title, MsgTitle);
            QCOMPARE(int(m_main->mdiArea()->subWindowList().size()), windowsBefore);
        } else {
            QVERIFY(!dialogs->messages().contains(Refused));
        }
    }

    void levelRulesFromTheMenu() {
        // A click of an enabled restricted item goes through the same rule.
        m_level = UserLevelOf(QStringLiteral("3"));
        TestFolder folder;
        ScopedScriptedDialogs dialogs;
        open(folder);
        int refusals = 0;
        // All four are refused at level 3 in the table of levelRules_data. mnuCopyData is left out
        // because its item is hidden at this level and cannot be clicked.
        for (const char* name : {"mnu_UserSetting", "mnu_AddFolder", "mnuClass", "mnuSubject"}) {
            QAction* a = m_main->command(QString::fromLatin1(name));
            QVERIFY(a);
            if (!a->isEnabled())
                continue; // that window is not part of this build yet
            a->trigger();
            ++refusals;
        }
        // Expects one refusal for each item triggered and nothing else: with all four enabled, a
        // list of four equal messages.
        QCOMPARE(dialogs->messages(), QStringList(refusals, Refused));
    }

    void unrestrictedCommandsAreNotRefusedForLevel3() {
        m_level = UserLevelOf(QStringLiteral("3"));
        TestFolder folder(QStringLiteral("secret"), true);
        ScopedScriptedDialogs dialogs;
        open(folder);
        // 线缝判定 is not in this list because its window is modal and runCommand() would not return
        // until something closed it; seamWindowIsModal covers it. Exit and re-login are left out
        // as they would end the session.
        for (const char* name :
             {"mnu_AddSound", "mnuMlgg", "tblfygy", "tblZWXN", "BZFRGYB", "BZMLGGB", "BZMLXN",
              "WZYBMLGGB", "WZYBMLXNB", "XLSDXFFRZSBYDJTZCS", "XLSSXFFRZSBYDJTZCS"}) {
            m_main->runCommand(QString::fromLatin1(name));
            QVERIFY2(!dialogs->messages().contains(Refused), name);
        }
        // Close what opened so that the next cases start clean.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != m_main.get() && w->isVisible())
                w->close();
    }

    // Another program holds the database so that it cannot be read: opening a window is
    // one action that waits once, with the busy cursor, and then says so once.
    void openingAWindowWaitsForALockOnce_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("织物性能") << "tblZWXN";
        QTest::newRow("面料信息查找") << "mnu_AddSound";
        QTest::newRow("用户管理") << "mnu_UserSetting";
    }
    void openingAWindowWaitsForALockOnce() {
        QFETCH(QString, command);
        TestFolder folder(QStringLiteral("secret"), true);
        ScopedScriptedDialogs dialogs;
        open(folder);
        {
            // The lock lasts for this block only. It is taken after open(), so logging in and
            // building the main window are not held up, and released before the checks.
            const OtherProgram other(folder.dbPath(), QStringLiteral("BEGIN EXCLUSIVE"));
            m_main->runCommand(command);
        }
        // One wait for the whole command, even if the window reads several tables while opening.
        // Waiting anew for each read would make the user sit through the delay again and again.
        QCOMPARE(dialogs->waits, 1);
        QVERIFY(!dialogs->busyCursor);
        QVERIFY(!dialogs->messages().isEmpty());
        // Only the start is compared, so a message may go on with details. Each message has to be
        // about the lock; an error that merely follows from the failed read would be caught here.
        for (const QString& m : dialogs->messages())
            QVERIFY2(m.startsWith(QStringLiteral("数据库正被其他程序使用,请稍后再试。")),
                     qPrintable(m));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != m_main.get() && w->isVisible())
                w->close();
    }

    void singleWindowsOpenOnce_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("window");
        // True for a window that lives inside the MDI area, false for one that stands beside the
        // main window as a top-level window.
        QTest::addColumn<bool>("child");
        QTest::newRow("users") << "mnu_UserSetting"
                               << "frmUser" << true;
        QTest::newRow("fabric entry") << "mnu_AddFolder"
                                      << "frmProduct" << true;
        QTest::newRow("fabric search") << "mnu_AddSound"
                                       << "frmFind" << true;
        QTest::newRow("raw materials") << "mnuClass"
                                       << "frmClass" << true;
        QTest::newRow("weaves") << "mnuSubject"
                                << "frmSubject" << true;
        QTest::newRow("performance") << "tblZWXN"
                                     << "frmtbl织物性能" << true;
        QTest::newRow("particulars") << "mnuMlgg"
                                     << "frmtbl面料规格" << false;
        QTest::newRow("sewing process") << "tblfygy"
                                        << "frmtbl缝纫工艺" << false;
    }
    void singleWindowsOpenOnce() {
        QFETCH(QString, command);
        QFETCH(QString, window);
        QFETCH(bool, child);
        TestFolder folder(QStringLiteral("secret"), true);
        ScopedScriptedDialogs dialogs;
        open(folder);
        if (!m_main->command(command)->isEnabled())
            QSKIP("that window is not part of this build yet");
        // Goes through allWidgets() because a window inside the MDI area is not a top-level
        // widget. Only visible ones count, so a closed window that is not yet deleted does not.
        const auto count = [&] {
            int n = 0;
            for (QWidget* w : QApplication::allWidgets())
                if (w->objectName() == window && w->isVisible())
                    ++n;
            return n;
        };
        m_main->runCommand(command);
        QCOMPARE(count(), 1);
        QWidget* first = nullptr;
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == window)
                first = w;
        // A widget in the MDI area has its QMdiSubWindow as parent. For a window of its own the
        // cast gives null, whether it has another parent or none.
        QCOMPARE(qobject_cast<QMdiSubWindow*>(first->parentWidget()) != nullptr, child);
        m_main->runCommand(command);
        QCOMPARE(count(), 1);
        // The second command has to bring the existing window forward, not just refrain from
        // opening another.
        if (child)
            QCOMPARE(m_main->mdiArea()->activeSubWindow()->widget(), first);
        // Closed, it opens anew.
        if (child)
            first->parentWidget()->close();
        else
            first->close();
        QTRY_COMPARE(count(), 0);
        m_main->runCommand(command);
        QCOMPARE(count(), 1);
        // Windows beside the main window are not destroyed with it. One left open here would still
        // be found by count() in a later row.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != m_main.get() && w->isVisible())
                w->close();
    }

    void ctrlHOpensTheSearchWindow() {
        TestFolder folder(QStringLiteral("secret"), true);
        ScopedScriptedDialogs dialogs;
        open(folder);
        if (!m_main->command(QStringLiteral("mnu_AddSound"))->isEnabled())
            QSKIP("the search window is not part of this build yet");
        QTest::keyClick(m_main.get(), Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(m_main->mdiArea()->subWindowList().size(), 1);
        QCOMPARE(m_main->mdiArea()->subWindowList().front()->widget()->objectName(),
                 QStringLiteral("frmFind"));
        // Pressed again while the search window is open, the shortcut has to reuse it, so the
        // count stays at 1.
        QTest::keyClick(m_main.get(), Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(m_main->mdiArea()->subWindowList().size(), 1);
    }

    // Typed in a box of the active child window, as a user would: Ctrl+Tab goes to the next
    // window, Ctrl+Shift+Tab back, Ctrl+F4 closes the active one and no other.
    void ctrlTabAndCtrlF4MoveBetweenAndCloseChildren() {
        TestFolder folder(QStringLiteral("secret"), true);
        ScopedScriptedDialogs dialogs;
        open(folder);
        QMdiArea* area = m_main->mdiArea();
        for (const char* command : {"mnuClass", "mnuSubject", "tblZWXN"})
            m_main->runCommand(QString::fromLatin1(command));
        QCOMPARE(area->subWindowList().size(), 3);
        const auto activeName = [&] {
            QMdiSubWindow* sub = area->activeSubWindow();
            return sub && sub->widget() ? sub->widget()->objectName() : QString();
        };
        // QTest sends a key to the widget it is given, so this finds the box that would have the
        // focus, or the window's own widget if there is none. It is called anew for each key
        // because the active child changes in between.
        const auto focusedInActive = [&] {
            QWidget* focus = area->activeSubWindow()->widget()->focusWidget();
            return focus ? focus : area->activeSubWindow()->widget();
        };
        QCOMPARE(activeName(), QStringLiteral("frmtbl织物性能"));

        QTest::keyClick(focusedInActive(), Qt::Key_Tab, Qt::ControlModifier);
        // Which child comes next is left to the MDI area. The case only needs it to be a different
        // one, and that Ctrl+Shift+Tab leads back from it.
        const QString next = activeName();
        QVERIFY(next != QStringLiteral("frmtbl织物性能"));
        // With Shift held, Qt reports the Tab key as Key_Backtab, so that is the key to send
        // together with both modifiers.
        QTest::keyClick(focusedInActive(), Qt::Key_Backtab,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(activeName(), QStringLiteral("frmtbl织物性能"));
        // Steps away from the window opened last, so that Ctrl+F4 below has to close the active
        // child and cannot pass by closing the newest.
        QTest::keyClick(focusedInActive(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(activeName(), next);

        QTest::keyClick(focusedInActive(), Qt::Key_F4, Qt::ControlModifier);
        // Waits because a closed child may leave the list only when the event loop deletes it.
        QTRY_COMPARE(area->subWindowList().size(), 2);
        for (QMdiSubWindow* sub : area->subWindowList())
            QVERIFY(sub->widget()->objectName() != next);
        QTest::keyClick(focusedInActive(), Qt::Key_F4, Qt::ControlModifier);
        QTRY_COMPARE(area->subWindowList().size(), 1);
        QTest::keyClick(focusedInActive(), Qt::Key_F4, Qt::ControlModifier);
        QTRY_COMPARE(area->subWindowList().size(), 0);
        QVERIFY(m_main->isVisible()); // with no child left, Ctrl+F4 closes nothing else
        QTest::keyClick(m_main.get(), Qt::Key_F4, Qt::ControlModifier);
        QVERIFY(m_main->isVisible());
    }

    void everyViewerCommandOpensANewViewer() {
        TestFolder folder(QStringLiteral("secret"), true);
        ScopedScriptedDialogs dialogs;
        open(folder);
        if (!m_main->command(QStringLiteral("BZMLXN"))->isEnabled())
            QSKIP("the table viewer is not part of this build yet");
        m_main->runCommand(QStringLiteral("BZMLXN"));
        m_main->runCommand(QStringLiteral("BZMLXN"));
        const QList<QMdiSubWindow*> subs = m_main->mdiArea()->subWindowList();
        QCOMPARE(subs.size(), 2);
        QVERIFY(subs[0]->widget() != subs[1]->widget());
        for (QMdiSubWindow* sub : subs) {
            QCOMPARE(sub->widget()->objectName(), QStringLiteral("frmView"));
            QCOMPARE(sub->widget()->property("Tag").toString(), QStringLiteral("xls标准面料性能"));
        }
        // subWindowList() is in creation order by default, so subs[1] is the later viewer and has
        // to be the active one.
        QCOMPARE(m_main->mdiArea()->activeSubWindow(), subs[1]);
        // Each closes on its own.
        subs[0]->close();
        QTRY_COMPARE(m_main->mdiArea()->subWindowList().size(), 1);
        QVERIFY(dialogs->messages().isEmpty());
    }

    void exitClosesTheDatabaseAndEndsAtOnce() {
        TestFolder folder;
        ScopedScriptedDialogs dialogs;
        open(folder);
        // Makes the check after the exit meaningful: the database is open now and has to be closed
        // by the command.
        QVERIFY(CurrentDbExists());
        m_main->command(QStringLiteral("mnu_Exit"))->trigger();
        QVERIFY(!CurrentDbExists());
        // The scripted dialogs record the exit code here instead of ending the process. The
        // optional tells an ending with code 0 apart from no ending at all.
        QCOMPARE(dialogs->endedWith, std::optional<int>(0));
        QVERIFY(dialogs->messages().isEmpty());
    }

    void reloginStartsTheProgramAnewAndEnds() {
        TestFolder folder;
        QTemporaryDir bin;
        const QString marker = bin.filePath(QStringLiteral("started"));
        const QString program = bin.filePath(QStringLiteral("orlevan"));
        {
            QFile f(program);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A small shell script takes the place of the program. All it does is write the marker
            // file, so the marker's existence proves that it was started.
            f.write(QStringLiteral("#!/bin/sh\necho started > '%1'\n").arg(marker).toUtf8());
            f.close();
            // Needs the execute right to be started, and the file has to be closed by then, as
            // Linux refuses to run a file that is still open for writing.
            QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        MdiFrm::setRestartProgramForTesting(program);
        ScopedScriptedDialogs dialogs;
        open(folder);
        m_main->command(QStringLiteral("mnu_LoginAgain"))->trigger();
        QVERIFY(!CurrentDbExists());
        QCOMPARE(dialogs->endedWith, std::optional<int>(0));
        QVERIFY(dialogs->messages().isEmpty());
        // The started process runs on its own and may write the marker after the command has
        // returned, hence the wait.
        QTRY_VERIFY(QFileInfo::exists(marker));
    }

    // The new program could not start: this one keeps its connection, and a window that
    // was open goes on reading and writing.
    void reloginThatCannotStartKeepsRunning() {
        TestFolder folder;
        folder.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('甲'), ('乙')"));
        QTemporaryDir bin;
        const QString missing = bin.filePath(QStringLiteral("no-such-program"));
        MdiFrm::setRestartProgramForTesting(missing);
        ScopedScriptedDialogs dialogs;
        open(folder);
        m_main->runCommand(QStringLiteral("tblZWXN"));
        auto* performance = m_main->findChild<FrmTblPerformance*>();
        QVERIFY(performance);
        m_main->command(QStringLiteral("mnu_LoginAgain"))->trigger();
        // An empty optional: the program was not asked to end, since nothing would have taken its
        // place.
        QVERIFY(!dialogs->endedWith);
        QCOMPARE(dialogs->messages(), QStringList{QStringLiteral("无法重新启动程序:") + missing});
        QVERIFY(m_main->isVisible());
        QVERIFY(CurrentDbExists());
        QVERIFY(CurrentDb().isOpen());

        // The window was closed by the re-login's closing step; opened again it works.
        m_main->runCommand(QStringLiteral("tblZWXN"));
        // Looked up again because the earlier pointer belongs to the closed window and may be
        // dangling by now.
        performance = m_main->findChild<FrmTblPerformance*>();
        QVERIFY(performance && performance->isVisible());
        PartOf<QPushButton>(performance, "cmdEdit")->click();
        retype(performance->txtFields(2), QStringLiteral("7"));
        PartOf<QPushButton>(performance, "cmdUpdate")->click();
        PartOf<QPushButton>(performance, "cmdRefresh")->click();
        QCOMPARE(dialogs->messages().size(), 2); // the restart's, then the message after 更新
        // The edit was made on the first of the two records, 甲. Reading the column from the
        // database shows that the kept connection still writes.
        QCOMPARE(folder.column(QStringLiteral("tbl织物性能"), QStringLiteral("F-1")).first(),
                 QStringLiteral("7"));
    }

    void exitAndReloginAskForTypedChanges_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<bool>("saved");
        // Two commands, three windows and three answers give 18 rows. The answers are the dialog's
        // codes as the row names tell: 6 是, 7 否, 2 取消. Only 是 saves, and only 取消 keeps the program
        // running.
        for (const char* command : {"mnu_Exit", "mnu_LoginAgain"})
            for (const char* window : {"面料信息录入", "织物性能", "面料规格管理"}) {
                QTest::addRow("%s, %s, 是 saves", command, window)
                    << command << window << 6 << true << true;
                QTest::addRow("%s, %s, 否 drops", command, window)
                    << command << window << 7 << true << false;
                QTest::addRow("%s, %s, 取消 stays", command, window)
                    << command << window << 2 << false << false;
            }
    }
    // 退出 and 重新登陆 close the windows first: a window with typing not yet saved asks, as
    // every other way of closing it does.
    void exitAndReloginAskForTypedChanges() {
        QFETCH(QString, command);
        QFETCH(QString, window);
        QFETCH(int, answer);
        QFETCH(bool, ends);
        QFETCH(bool, saved);
        TestFolder folder;
        folder.exec(
            QStringLiteral("INSERT INTO \"tblClass\" (\"id\", \"原料名称\") VALUES (1, '棉')"));
        folder.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('甲')"));
        // A program that exists on the system and exits at once, so the re-login rows can start
        // something and reach their end.
        MdiFrm::setRestartProgramForTesting(QStringLiteral("/bin/true"));
        ScopedScriptedDialogs dialogs;
        open(folder);
        QWidget* typedIn = nullptr;
        // Reads the column the typed change would be stored in. It differs for each window, so
        // each branch below sets its own.
        std::function<QStringList()> stored;
        if (window == u"面料信息录入") {
            m_main->runCommand(QStringLiteral("mnu_AddFolder"));
            auto* entry = m_main->findChild<FrmProduct*>();
            QVERIFY(entry);
            PartOf<QPushButton>(PartOf<UsrBar>(entry, "usrBar1"), "IsBAddNew")->click();
            PartOf<UsrText>(entry, "UsrText1")->setText(QStringLiteral("2001"));
            PartOf<UsrText>(entry, "UsrText5")->setText(QStringLiteral("雪纺"));
            PartOf<UsrText>(entry, "UsrText3")->setText(QStringLiteral("b.jpg"));
            PartOf<QComboBox>(entry, "ComClass")->setEditText(QStringLiteral("棉"));
            typedIn = entry;
            // This branch types a new product, so saving adds a name to the column. The other two
            // change a field of a record already there.
            stored = [&] {
                return folder.column(QStringLiteral("tblProduct"), QStringLiteral("名字"));
            };
        } else if (window == u"织物性能") {
            m_main->runCommand(QStringLiteral("tblZWXN"));
            auto* performance = m_main->findChild<FrmTblPerformance*>();
            QVERIFY(performance);
            PartOf<QPushButton>(performance, "cmdEdit")->click();
            retype(performance->txtFields(2), QStringLiteral("7"));
            typedIn = performance;
            stored = [&] {
                return folder.column(QStringLiteral("tbl织物性能"), QStringLiteral("F-1"));
            };
        } else {
            // A window of its own, beside the main window rather than in it.
            folder.exec(QStringLiteral("INSERT INTO \"tbl面料规格\" (\"面料名称\") VALUES ('甲')"));
            m_main->runCommand(QStringLiteral("mnuMlgg"));
            FrmTblParticulars* particulars = nullptr;
            // Searched among the top-level widgets, since this window is not a child of the main
            // window and findChild() would not be the way to it.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* s = qobject_cast<FrmTblParticulars*>(top); s && s->isVisible())
                    particulars = s;
            QVERIFY(particulars);
            PartOf<QPushButton>(particulars, "cmdEdit")->click();
            retype(particulars->txtFields(1), QStringLiteral("150"));
            typedIn = particulars;
            stored = [&] {
                return folder.column(QStringLiteral("tbl面料规格"), QStringLiteral("幅宽"));
            };
        }
        // Read after the typing and before the command, so a later difference comes from saving on
        // close and not from the typing.
        const QStringList before = stored();
        dialogs->messageAnswers = {answer};

        m_main->command(command)->trigger();

        // value(0) gives an empty string when no message was shown, so a missing question fails
        // the comparison instead of stopping the run on an index out of range.
        QCOMPARE(dialogs->messages().value(0), UnsavedChangesQuestion);
        QCOMPARE(dialogs->endedWith.has_value(), ends);
        QCOMPARE(CurrentDbExists(), !ends);
        // Ending has closed the current database, so a connection is set up again before stored()
        // reads what was kept.
        if (ends)
            SetCurrentDb(std::make_unique<clsCurrentDb>(folder.dbPath()));
        QCOMPARE(stored() != before, saved);
        if (!ends) {
            QVERIFY(typedIn->isVisible());
            QCOMPARE(dialogs->messages().size(), 1);
            // A window of its own outlives the main window: it goes with its typing.
            dialogs->messageAnswers = {7};
            // For a window in the MDI area window() is the main window, for 面料规格管理 it is that
            // window itself. The close asks again, and answer 7 drops the typing.
            typedIn->window()->close();
        }
        // Deletes closed windows now, while the folder and its database still exist, instead of at
        // some later turn of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Alt+A in the main window: the active child window's 添加(&A) is pressed, not the
    // 面料信息(&A) menu opened; without a child holding the key the menu keeps it.
    void accessKeysOfTheActiveChildComeFirst() {
        TestFolder folder;
        folder.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('甲')"));
        ScopedScriptedDialogs dialogs;
        open(folder);
        m_main->runCommand(QStringLiteral("tblZWXN"));
        auto* performance = m_main->findChild<FrmTblPerformance*>();
        QVERIFY(performance);
        QLineEdit* box = performance->txtFields(2);
        box->setFocus();
        // The key has to come from a box that really has the focus, as it does for a user; Qt
        // gives the focus only once the window is active.
        QTRY_COMPARE(QApplication::focusWidget(), box);

        QTest::keyClick(box, Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(performance->isAdding());
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(box->text(), QString()); // the key typed nothing into the box

        // Adding: 添加 is hidden, and Alt+A is the menu's again.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QCOMPARE(QApplication::activePopupWidget(), m_main->menu(QStringLiteral("mnuAdd")));
        // An open popup takes the keyboard and mouse, so it is closed before the button is
        // clicked. Cancelling then leaves no half-made record for the window to ask about.
        QApplication::activePopupWidget()->close();
        PartOf<QPushButton>(performance, "cmdCancel")->click();
    }

    void buttonsBringTheMenusWindowToTheFront_data() {
        QTest::addColumn<QString>("menuCommand");
        QTest::addColumn<QString>("window");
        QTest::newRow("面料规格管理, then 规格") << "mnuMlgg"
                                                 << "frmtbl面料规格";
        QTest::newRow("缝纫工艺, then 缝纫工艺") << "tblfygy"
                                                 << "frmtbl缝纫工艺";
    }
    // A window the menu opened is the one the performance window's button shows: one
    // window, brought to the front, not a second one at the same place.
    void buttonsBringTheMenusWindowToTheFront() {
        QFETCH(QString, menuCommand);
        QFETCH(QString, window);
        TestFolder folder;
        folder.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('甲')"));
        ScopedScriptedDialogs dialogs;
        open(folder);
        // The menu's window is opened first and the performance window after it, so the button has
        // an existing window to bring back to the front.
        m_main->runCommand(menuCommand);
        m_main->runCommand(QStringLiteral("tblZWXN"));
        auto* performance = m_main->findChild<FrmTblPerformance*>();
        QVERIFY(performance);
        const auto openWindows = [&] {
            int n = 0;
            for (QWidget* top : QApplication::topLevelWidgets())
                n += top->objectName() == window && top->isVisible();
            return n;
        };
        // The highest number of such windows seen at either of two moments: inside a possible
        // modal loop and after the click. A second window shows up as 2 even if it is closed again
        // straight away.
        int most = 0;
        // Should a second window open modally, it is counted and closed.
        QTimer::singleShot(0, this, [&] {
            most = std::max(most, openWindows());
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->reject();
        });
        (window == u"frmtbl面料规格" ? PartOf<QPushButton>(performance, "Command1")
                                     : PartOf<QPushButton>(performance, "Command3"))
            ->click();
        // If the click opened nothing modal, the timer has not fired yet. This gives it its turn
        // while the local variables it refers to still exist.
        QTest::qWait(20);
        most = std::max(most, openWindows());
        QCOMPARE(most, 1);
        QTRY_COMPARE(QApplication::activeWindow()->objectName(), window);
    }

    void aboutIsModalAndCentredOverTheMainWindow() {
        ScopedScriptedDialogs dialogs;
        open();
        bool seen = false;
        // trigger() does not return while the dialog is open, so the checks are queued beforehand
        // and run inside the dialog's own event loop.
        QTimer::singleShot(0, this, [&] {
            auto* about = qobject_cast<FrmAbout*>(QApplication::activeModalWidget());
            QVERIFY(about);
            seen = true;
            QVERIFY(about->isModal());
            QCOMPARE(about->windowTitle(), QStringLiteral("关于 Orlevan"));
            const QPoint offset =
                about->frameGeometry().center() - m_main->frameGeometry().center();
            // Centres are whole pixels, so rounding may shift each axis by one: 1 + 1 = 2 is the
            // most allowed.
            QVERIFY(offset.manhattanLength() <= 2);
            // Has to close the dialog, or trigger() below would never return.
            QTest::keyClick(about, Qt::Key_Escape);
        });
        m_main->command(QStringLiteral("mnu_About"))->trigger();
        // A failed check inside the timer leaves only the lambda, and a dialog that never opened
        // would leave the timer waiting. This shows that the checks were reached.
        QVERIFY(seen);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void seamWindowIsModal() {
        TestFolder folder(QStringLiteral("secret"), true);
        ScopedScriptedDialogs dialogs;
        open(folder);
        if (!m_main->command(QStringLiteral("frmtblfxf"))->isEnabled())
            QSKIP("the seam window is not part of this build yet");
        bool seen = false;
        QTimer::singleShot(0, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            QVERIFY(modal);
            QCOMPARE(modal->objectName(), QStringLiteral("frmtbl线缝"));
            seen = true;
            modal->close();
        });
        // Blocks until the timer closes the window. Were the window not modal, the call would
        // return before the timer ran and seen would still be false.
        m_main->runCommand(QStringLiteral("frmtblfxf"));
        QVERIFY(seen);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void closingTheMainWindowClosesItsChildren() {
        open();
        auto* child = new QWidget;
        child->setAttribute(Qt::WA_DeleteOnClose);
        // Becomes null when the child is deleted, which can be watched without touching a dangling
        // pointer. WA_DeleteOnClose ties that deletion to the close.
        QPointer<QWidget> watch(child);
        QMdiSubWindow* sub = m_main->mdiArea()->addSubWindow(child);
        sub->show();
        QVERIFY(m_main->close());
        QTRY_VERIFY(!watch);
    }

    void childThatRefusesToCloseKeepsTheMainWindowOpen() {
        // Stands for a window whose user chose to stay: it ignores each request to close.
        struct Stubborn : QWidget {
            void closeEvent(QCloseEvent* e) override { e->ignore(); }
        };
        open();
        auto* child = new Stubborn;
        QMdiSubWindow* sub = m_main->mdiArea()->addSubWindow(child);
        sub->show();
        // The child's refusal has to reach the main window's own close, which returns false.
        // cleanup() can still remove both, because destroying a widget does not ask its
        // closeEvent().
        QVERIFY(!m_main->close());
        QVERIFY(m_main->isVisible());
        QVERIFY(sub->isVisible());
    }
};

// Creates the QApplication that widgets need and runs the private slots in order of declaration.
// The moc file has to be included because the Q_OBJECT class is defined in this source and not in
// a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
