// What Qt's widgets would do on their own to the record or the text typed, tried in every
// window through the main window: the mouse wheel over a name list that was not clicked,
// a character typed in a grid or list (keyboard search), and a raw-material box that
// completes or recases what was typed.

#include "support/apptest.h"

#include "app/mdifrm.h"
#include "catalogue/frmfind.h"
#include "catalogue/frmlist.h"
#include "catalogue/frmproduct.h"
#include "controls/usrbar.h"
#include "controls/usrtext.h"
#include "data/recordset.h"
#include "data/session.h"
#include "data/users.h"
#include "support/gestures.h"
#include "support/parts.h"
#include "support/scripteddialogs.h"
#include "tables/frmtblparticulars.h"
#include "tables/frmtblperformance.h"
#include "tables/frmview.h"
#include "users/frmuser.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

namespace {

// Each window that holds a name list: the menu command that opens it.
enum class Window { Performance, Particulars, FabricEntry, FabricSearch, Users };

// The switch lists each enumerator and has no default, so a compiler can warn when a Window is
// added without its command. open() converts the result with QString::fromLatin1, so the names
// must stay within Latin-1.
const char* commandOf(Window w) {
    switch (w) {
    case Window::Performance:
        return "tblZWXN";
    case Window::Particulars:
        return "mnuMlgg";
    case Window::FabricEntry:
        return "mnu_AddFolder";
    case Window::FabricSearch:
        return "mnu_AddSound";
    case Window::Users:
        return "mnu_UserSetting";
    }
    // Reached only by a value outside the enumeration, such as a wrong int cast to Window.
    return "";
}

// Finds a visible window of type T, whether it is a top-level widget itself or sits inside one, as
// a form in an MDI area does. Gives null when none is visible. qobject_cast needs T to be declared
// with Q_OBJECT.
template <class T> T* openedWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(top); t && t->isVisible())
            return t;
        if (auto* t = top->findChild<T*>(); t && t->isVisible())
            return t;
    }
    return nullptr;
}

} // namespace

// Each test row gets its own folder, table rows and main window from init(), so a record changed
// or a window left open by one row cannot reach the next. The windows are opened by menu command
// and then driven by mouse, wheel and key events, because the behaviour under test lies in how the
// widgets handle those.
class TestStrayInput : public QObject {
    Q_OBJECT

    std::unique_ptr<TestFolder> m_folder;
    // Built on the workspace of m_folder, hence declared after it: members are destroyed in
    // reverse order, and cleanup() resets the two in that order as well.
    std::unique_ptr<MdiFrm> m_main;

    // Later checks count on these rows. Fabrics 1 to 5 get the numbers 1001 to 1005; the first has
    // ClassID 1, the other four ClassID 2, so a filter on 涤纶 must give 4 rows and no filter 5.
    void fill() {
        const TestFolder& f = *m_folder;
        for (int i = 1; i <= 5; ++i)
            f.exec(
                QStringLiteral("INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"名字\", \"文件\", "
                               "\"ClassID\") VALUES (?, ?, ?, ?, ?)"),
                {i, QString::number(1000 + i),
                 QStringList{"府绸", "牛津布", "华达呢", "雪纺", "卡其"}[i - 1],
                 QStringLiteral("%1.jpg").arg(i), i == 1 ? 1 : 2});
        // No fabric uses 麻, but it has to be listed: it is the text typed at the materials list,
        // where a keyboard search needs an entry to find.
        f.exec(QStringLiteral("INSERT INTO \"tblClass\" (\"id\", \"原料名称\") VALUES "
                              "(1, '棉'), (2, '涤纶'), (3, '麻')"));
        // Two names in each table, so that a list standing on the first has another one to move to
        // when the wheel is rolled.
        f.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('甲'), ('乙')"));
        f.exec(QStringLiteral("INSERT INTO \"tbl面料规格\" (\"面料名称\") VALUES ('甲'), ('乙')"));
    }

    // Opens the window through its menu command; returns it and its name list.
    QWidget* open(Window which, QComboBox** list) {
        // The command must have shown the window by the time it returns, since the lookup below
        // accepts only a visible one.
        m_main->runCommand(QString::fromLatin1(commandOf(which)));
        QWidget* w = nullptr;
        switch (which) {
        case Window::Performance: {
            auto* p = openedWindow<FrmTblPerformance>();
            *list = PartOf<QComboBox>(p, "comProduct");
            w = p;
            break;
        }
        case Window::Particulars: {
            auto* p = openedWindow<FrmTblParticulars>();
            *list = PartOf<QComboBox>(p, "comProduct");
            w = p;
            break;
        }
        case Window::FabricEntry: {
            auto* p = openedWindow<FrmProduct>();
            *list = PartOf<QComboBox>(p, "ComClass");
            w = p;
            break;
        }
        case Window::FabricSearch: {
            auto* p = openedWindow<FrmFind>();
            *list = PartOf<QComboBox>(p, "ComClass");
            w = p;
            break;
        }
        case Window::Users: {
            auto* p = openedWindow<FrmUser>();
            *list = PartOf<QComboBox>(p, "ComUserLevel");
            w = p;
            break;
        }
        }
        // A window that was not found is returned as null, for the caller to check.
        if (w) {
            // The form may be embedded in another window, and only a top-level window can be
            // activated, hence window().
            w->window()->activateWindow();
            // Only logged here. A widget has the keyboard focus only while its window is active,
            // so the focus checks of the wheel test fail on their own if this went wrong.
            if (!QTest::qWaitForWindowActive(w->window()))
                qWarning("window not active");
        }
        return w;
    }

private slots:
    // Runs before each data row. The login and the table rows come before the main window, so
    // every window a test opens finds them in place.
    void init() {
        m_folder = std::make_unique<TestFolder>();
        m_folder->logIn(UserLevel::SuperAdministrator);
        fill();
        m_main = std::make_unique<MdiFrm>(m_folder->workspace());
        m_main->show();
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
    }
    // Also runs after a failed check, which leaves the test function early with its windows still
    // open.
    void cleanup() {
        {
            ScopedScriptedDialogs quiet; // closing windows may ask: the default answers
            // The main window is left for the reset below. The loop runs over a copy of the list,
            // and a widget deleted on close goes through deleteLater(), so the pointers stay valid
            // meanwhile.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top != m_main.get() && top->isVisible())
                    top->close();
            m_main.reset();
            // Objects given to deleteLater() wait for an event loop. Sending the deferred
            // deletions now destroys them while the folder and its database still exist.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        m_folder.reset();
    }

    // Ten rows: each of the five windows once without and once with the focus on its list. The
    // window travels as an int and is cast back to Window in the test.
    void wheelOverAListWithoutTheFocus_data() {
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("follows");
        const std::pair<const char*, Window> windows[] = {{"织物性能", Window::Performance},
                                                          {"面料规格管理", Window::Particulars},
                                                          {"面料信息录入", Window::FabricEntry},
                                                          {"面料信息查找", Window::FabricSearch},
                                                          {"用户管理", Window::Users}};
        for (const auto& [name, w] : windows) {
            QTest::addRow("%s, not clicked: ignored", name) << int(w) << false << false;
            QTest::addRow("%s, with the focus: follows", name) << int(w) << true << true;
        }
    }
    // The wheel rolled over a list on the way down the window: the list and the record
    // stay as they were. A list the user clicked into still follows the wheel.
    void wheelOverAListWithoutTheFocus() {
        QFETCH(int, window);
        QFETCH(bool, focused);
        QFETCH(bool, follows);
        ScopedScriptedDialogs dialogs;
        QComboBox* list = nullptr;
        QWidget* w = open(Window(window), &list);
        QVERIFY(w && list);
        if (list->currentIndex() < 0)
            list->setCurrentIndex(0); // a name chosen, as the user would have
        const QString nameBefore = list->currentText();
        const int indexBefore = list->currentIndex();
        // Both tables are read whichever window is open, so a name written to the other table
        // would show as well.
        const QStringList performance = m_folder->column(QStringLiteral("tbl织物性能"), "名称");
        const QStringList particularNames =
            m_folder->column(QStringLiteral("tbl面料规格"), "面料名称");
        if (focused)
            list->setFocus(Qt::MouseFocusReason);
        else
            w->setFocus(Qt::OtherFocusReason);
        // Checks the premise of the row: a list that took the focus on opening would turn the "not
        // clicked" case into the other one.
        QCOMPARE(list->hasFocus(), focused);

        // Two rolls, because a combo box by default accepts the focus from the wheel: if the first
        // roll only gave it the focus, the second would change the name. The list stops at its
        // ends instead of wrapping, so a second roll cannot undo the first.
        rollWheel(list, -1);
        rollWheel(list, -1);

        QCOMPARE(list->hasFocus(), focused);
        QCOMPARE(list->currentText() != nameBefore, follows);
        QCOMPARE(list->currentIndex() != indexBefore, follows);
        if (!follows) {
            // A rename would be written at the next move.
            if (auto* form = qobject_cast<RecordForm*>(w)) {
                // Windows that are not a RecordForm give null in the cast and are judged by the
                // table comparison alone. For the others, both the pending edit and the result of
                // moving on are checked.
                QVERIFY(!form->recordset()->hasPendingChanges());
                PartOf<QPushButton>(form, "cmdNext")->click();
            }
            QCOMPARE(m_folder->column(QStringLiteral("tbl织物性能"), "名称"), performance);
            QCOMPARE(m_folder->column(QStringLiteral("tbl面料规格"), "面料名称"), particularNames);
            QVERIFY(dialogs->messages().isEmpty());
        }
    }

    // The typed text is one that a keyboard search could find in another row than the clicked
    // first one: 5 is the id of the last fabric, z begins the added user zhang, and 2 is the level
    // of zhang.
    void typedCharacterInAGridIsDiscarded_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("typed");
        QTest::newRow("面料信息录入, browsing") << "entry"
                                                << "5";
        QTest::newRow("面料信息录入, adding") << "adding"
                                              << "5";
        QTest::newRow("织物性能") << "performance"
                                  << "2";
        QTest::newRow("面料信息查找") << "search"
                                      << "5";
        QTest::newRow("原料信息管理") << "materials"
                                      << "麻";
        QTest::newRow("用户管理, on a name") << "users"
                                             << "z";
        QTest::newRow("用户管理, on a level") << "user levels"
                                              << "2";
        QTest::newRow("tbl织物性能 viewer") << "viewer"
                                            << "2";
    }
    // A character typed in a grid or list never makes another row current (keyboard
    // search): the fields, 删除 and 编辑 keep to the row the user chose.
    void typedCharacterInAGridIsDiscarded() {
        QFETCH(QString, window);
        QFETCH(QString, typed);
        ScopedScriptedDialogs dialogs;
        QAbstractItemView* view = nullptr;
        // Reads the texts that depend on the current row. Windows that set no function of their
        // own keep this empty list, so for them the comparison holds trivially and the row number
        // is the real check.
        std::function<QStringList()> shown = [] { return QStringList(); };
        FrmProduct* entry = nullptr;
        FrmUser* users = nullptr;
        if (window == u"entry" || window == u"adding") {
            m_main->runCommand(QStringLiteral("mnu_AddFolder"));
            entry = openedWindow<FrmProduct>();
            view = PartOf<QTableView>(entry, "dg");
            shown = [entry] {
                return QStringList{PartOf<UsrText>(entry, "UsrText1")->Text(),
                                   PartOf<UsrText>(entry, "UsrText5")->Text(),
                                   PartOf<QComboBox>(entry, "ComClass")->currentText()};
            };
        } else if (window == u"performance") {
            m_main->runCommand(QStringLiteral("tblZWXN"));
            auto* p = openedWindow<FrmTblPerformance>();
            view = p->grdDataGrid();
            shown = [p] {
                return QStringList{PartOf<QLabel>(p, "lblStatus")->text(), p->txtFields(1)->text()};
            };
        } else if (window == u"search") {
            m_main->runCommand(QStringLiteral("mnu_AddSound"));
            view = PartOf<QTableView>(openedWindow<FrmFind>(), "dg");
        } else if (window.startsWith(u"user")) {
            // Added before the window opens, so that its grid lists them. With the user already
            // present this makes the three names counted at the end.
            m_folder->exec(QStringLiteral(
                "INSERT INTO \"tblUser\" (\"UserName\", \"Password\", \"UserLevel\", \"UserID\") "
                "VALUES ('wang', 'x', 3, 3), ('zhang', 'x', 2, 2)"));
            m_main->runCommand(QStringLiteral("mnu_UserSetting"));
            users = openedWindow<FrmUser>();
            view = PartOf<QTableView>(users, "dgUser");
            shown = [users] {
                return QStringList{users->recordset()->value("UserName").toString()};
            };
        } else if (window == u"viewer") {
            m_main->runCommand(QStringLiteral("WZYBMLXNB"));
            view = PartOf<QTableView>(openedWindow<FrmView>(), "DataGrid1");
        } else {
            // Takes every name not matched above; in the data that is only "materials".
            m_main->runCommand(QStringLiteral("mnuClass"));
            view = PartOf<QListWidget>(openedWindow<FrmList>(), "lvw");
        }
        QVERIFY(view);
        view->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view->window()));
        // A keyboard search looks in the column of the current cell. For "user levels" the click
        // therefore goes to column 2, where the typed 2 could match a level instead of a name.
        clickCell(view, 0, window == u"user levels" ? 2 : 0);
        QCOMPARE(view->currentIndex().row(), 0);
        // Starts a new fabric after the click and fills two fields without saving. The snapshot
        // below then holds 2001 and 新料, which would be lost if the typed character loaded another
        // fabric. The focus goes back to the grid, away from the button and fields.
        if (window == u"adding") {
            QTest::mouseClick(PartOf<QPushButton>(PartOf<UsrBar>(entry, "usrBar1"), "IsBAddNew"),
                              Qt::LeftButton);
            PartOf<UsrText>(entry, "UsrText1")->setText(QStringLiteral("2001"));
            PartOf<UsrText>(entry, "UsrText5")->setText(QStringLiteral("新料"));
            view->setFocus(Qt::MouseFocusReason);
        }
        // Taken after all preparation, so that only the typed character can make a difference.
        const QStringList before = shown();

        typeText(view, typed);

        QCOMPARE(view->currentIndex().row(), 0);
        QCOMPARE(shown(), before);
        if (window == u"entry") {
            // 删除 offers the fabric that was clicked.
            dialogs->messageAnswers = {7};
            // The question must name 1001, the number of the first fabric; a jump to fabric 5
            // would make it 1005. The scripted answer leaves all five fabrics in the table.
            QTest::mouseClick(PartOf<QPushButton>(PartOf<UsrBar>(entry, "usrBar1"), "IsBDelData"),
                              Qt::LeftButton);
            QCOMPARE(dialogs->messages(), QStringList{"您确定要删除 编号:1001 的信息?"});
            QCOMPARE(m_folder->column("tblProduct", "编号").size(), 5);
        }
        // Set for both "users" and "user levels". Had the selection moved to wang or zhang, the
        // message about the last super administrator would not be the one expected.
        if (users) {
            // 删除 names the user that was clicked (the only super administrator: kept).
            QTest::mouseClick(PartOf<QPushButton>(users, "IsBDel"), Qt::LeftButton);
            QCOMPARE(dialogs->messages(), QStringList{LastSuperAdministratorMessage});
            QCOMPARE(m_folder->column("tblUser", "UserName").size(), 3);
        }
    }

    void rawMaterialKeepsWhatWasTyped_data() {
        QTest::addColumn<QStringList>("materials");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("storedClass"); // the new fabric's ClassID; empty: none saved
        // Materials get their ids by position, here 涤纶 1 and 涤 2. A stored ClassID of 2 thus shows
        // that 涤 was not completed to the longer name.
        QTest::newRow("涤纶 and 涤 listed: 涤 is 涤")
            << QStringList{"涤纶", "涤"} << "涤" << false << ""
            << "2";
        QTest::newRow("only 涤纶 listed: 涤 refused")
            << QStringList{"涤纶"} << "涤" << false << "您选择的原料信息错误,请确认"
            << "";
        QTest::newRow("Enter keeps the letter case: cotton refused")
            << QStringList{"Cotton"} << "cotton" << true << "您选择的原料信息错误,请确认"
            << "";
        // The counterpart of the row above: the same Enter with the exact spelling is saved, so
        // the refusal there is due to the letter case.
        QTest::newRow("Enter on the exact name") << QStringList{"Cotton"} << "Cotton" << true << ""
                                                 << "1";
    }
    // The raw material looked up on 保存 is exactly the text typed: no completion to a
    // longer name, no change of letter case at Enter.
    void rawMaterialKeepsWhatWasTyped() {
        QFETCH(QStringList, materials);
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        QFETCH(QString, message);
        QFETCH(QString, storedClass);
        // Both tables are emptied before the window opens. Its list then holds only the materials
        // of this row, and the ClassID column read at the end belongs to the new fabric alone.
        m_folder->exec(QStringLiteral("DELETE FROM \"tblClass\""));
        m_folder->exec(QStringLiteral("DELETE FROM \"tblProduct\""));
        for (int i = 0; i < materials.size(); ++i)
            m_folder->exec(
                QStringLiteral("INSERT INTO \"tblClass\" (\"id\", \"原料名称\") VALUES (?, ?)"),
                {i + 1, materials[i]});
        ScopedScriptedDialogs dialogs;
        QComboBox* list = nullptr;
        auto* entry = static_cast<FrmProduct*>(open(Window::FabricEntry, &list));
        QTest::mouseClick(PartOf<QPushButton>(PartOf<UsrBar>(entry, "usrBar1"), "IsBAddNew"),
                          Qt::LeftButton);
        // The other fields are filled so that the raw material is what decides between saving and
        // refusing.
        PartOf<UsrText>(entry, "UsrText1")->setText(QStringLiteral("2001"));
        PartOf<UsrText>(entry, "UsrText5")->setText(QStringLiteral("新料"));
        PartOf<UsrText>(entry, "UsrText3")->setText(QStringLiteral("n.jpg"));
        list->setFocus(Qt::MouseFocusReason);
        // Typed as keys into the line edit, since completion reacts to typing and not to a text
        // set by code.
        typeText(list->lineEdit(), typed);
        if (enter)
            QTest::keyClick(list->lineEdit(), Qt::Key_Return);
        // Checked before 保存, which tells a text changed by the box from one looked up wrongly on
        // saving.
        QCOMPARE(list->currentText(), typed);

        QTest::mouseClick(PartOf<UsrBar>(entry, "usrBar1")->IsBSave(), Qt::LeftButton);
        QCOMPARE(dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(m_folder->column("tblProduct", "ClassID"),
                 storedClass.isEmpty() ? QStringList() : QStringList{storedClass});
    }

    // 原料筛选 with a name that is not in the list shows every fabric, even when a listed
    // name begins with it.
    void searchByAnUnlistedRawMaterialShowsAll() {
        ScopedScriptedDialogs dialogs;
        QComboBox* list = nullptr;
        auto* search = static_cast<FrmFind*>(open(Window::FabricSearch, &list));
        list->setFocus(Qt::MouseFocusReason);
        typeText(list->lineEdit(), QStringLiteral("涤"));
        QCOMPARE(list->currentText(), QStringLiteral("涤"));
        QTest::mouseClick(PartOf<QPushButton>(search, "cmdClassFilter"), Qt::LeftButton);
        // Completed to 涤纶, the text would have filtered to the 4 fabrics with ClassID 2.
        QCOMPARE(search->results()->RecordCount(), 5);

        // Without clearing, the next keys would be added to the 涤 already there. The second search
        // shows that the filter does work for a listed name: fabrics 2 to 5.
        list->lineEdit()->clear();
        typeText(list->lineEdit(), QStringLiteral("涤纶"));
        QTest::mouseClick(PartOf<QPushButton>(search, "cmdClassFilter"), Qt::LeftButton);
        QCOMPARE(search->results()->RecordCount(), 4);
    }
};

QTEST_MAIN(TestStrayInput)
#include "tst_strayinput.moc"
