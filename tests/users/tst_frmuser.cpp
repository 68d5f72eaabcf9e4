/*
 * Drives the user administration window through its real widgets and checks both what it shows and
 * what the user table then holds. Each test first makes the scripted dialogs, which stand in for
 * message boxes and record them, then a temporary database with two users, and then the window on
 * that database's workspace. Input goes in through the boxes or the grid, and the result is read
 * back by a separate query, so a wrong display cannot hide a wrong row. Since locals are destroyed
 * in reverse order, a window on the stack is gone before the database it reads. Many checks depend
 * on keyboard focus and therefore need an active window first.
 */
#include "users/frmuser.h"

#include "app/frmlogin.h"
#include "app/mdifrm.h"
#include "controls/usrtext.h"
#include "data/backend.h"
#include "data/currentdb.h"
#include "data/ini.h"
#include "data/password.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "data/session.h"
#include "data/users.h"
#include "support/apptest.h"
#include "support/backends.h"
#include "support/parts.h"
#include "support/programdb.h"
#include "support/scripteddialogs.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// One stored user as the database returns it. The password stays a QVariant so that it reaches
// VerifyPassword unconverted; id and level start at 0, which is also what a lookup without a match
// reports.
struct UserRow {
    QString name;
    QVariant password;
    int id = 0;
    int level = 0;
};

// A temporary database made by the program's own schema code (on the row's back end),
// installed as CurrentDb,
// with an administrator and an ordinary user.
class UserDb : public ProgramDb {
public:
    // The base class has to install the database before this body runs, because AddUser writes
    // through CurrentDb(). The order of the two calls counts: rows are read back in the order they
    // were added, so tests address admin as grid row 0 and alice as grid row 1. Level 1 is a super
    // administrator, 3 an ordinary user.
    UserDb() : ProgramDb(Setup{layoutOnly(), true, true}) {
        AddUser(CurrentDb().database(), "admin", "adminpw", 1);
        AddUser(CurrentDb().database(), "alice", "alicepw", 3);
    }

    // Asks the database itself instead of the window's recordset, so callers see what was really
    // written. A failed query ends the whole run, because an empty list could otherwise pass for
    // an empty table.
    QList<UserRow> rows() const {
        QSqlQuery q(CurrentDb().database());
        // SQL promises no row order without ORDER BY, and the tests compare whole lists and take
        // the last row as the newest. RowIdentity supplies the ordering expression for this
        // connection and table.
        if (!q.exec(QStringLiteral(
                        R"(SELECT "UserName", "Password", "UserID", "UserLevel" FROM "tblUser" )"
                        R"(ORDER BY %1)")
                        .arg(RowIdentity(CurrentDb().database(), QStringLiteral("tblUser")))))
            qFatal("%s", qPrintable(q.lastError().text()));
        QList<UserRow> out;
        while (q.next())
            out.append({q.value(0).toString(), q.value(1), q.value(2).toInt(), q.value(3).toInt()});
        return out;
    }
    // Keeps storage order and repeated names, so a list comparison also notices a duplicate or a
    // misplaced row.
    QStringList names() const {
        QStringList out;
        for (const UserRow& r : rows())
            out << r.name;
        return out;
    }
    // The match is exact in case and blanks, and the first one wins when a name occurs twice. An
    // unknown name gives a default row with an invalid password, not an error.
    UserRow row(const QString& name) const {
        for (const UserRow& r : rows())
            if (r.name == name)
                return r;
        return {};
    }
    // Everything stored, as one text, to see that a failed add wrote nothing.
    QString snapshot() const {
        // One line per row, name|password|id|level, in storage order. The password goes in as
        // stored, so a hash that was merely rewritten shows up as a difference too.
        QStringList parts;
        for (const UserRow& r : rows())
            parts
                << QString("%1|%2|%3|%4").arg(r.name, r.password.toString()).arg(r.id).arg(r.level);
        return parts.join('\n');
    }

private:
    // Static because its result is an argument to the base class constructor, at a time when no
    // UserDb object exists yet.
    static DatabaseOptions layoutOnly() {
        DatabaseOptions options;
        options.referenceData = false;
        return options;
    }
};

// Gives true once the window is active and false when the wait runs out, so callers wrap it in
// QVERIFY. Without an active window setFocus only notes which widget should get the focus later,
// QApplication::focusWidget() does not report it, and the checks made on leaving a field would not
// be exercised.
bool activate(QWidget* w) {
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w);
}

// The widget that holds the keyboard focus is w or inside it (an editable combo box's
// line edit, the text input control's box).
bool focusIn(const QWidget* w) {
    // The focus widget is null when no window of the program has the focus; that counts as not
    // inside w.
    const QWidget* f = QApplication::focusWidget();
    return f && (f == w || w->isAncestorOf(f));
}

// Turns a widget name from a data row into the widget. Each name needs its own branch because
// PartOf is told the widget's type at compile time. A name without a branch gives null, which
// focusIn cannot take, so a data row that names another widget needs a branch here first.
QWidget* field(FrmUser& frm, const QString& name) {
    if (name == "txtPws1(0)")
        return PartOf<QLineEdit>(&frm, "txtPws1(0)");
    if (name == "txtPws1(1)")
        return PartOf<QLineEdit>(&frm, "txtPws1(1)");
    if (name == "UsrUserName")
        return PartOf<UsrText>(&frm, "UsrUserName");
    if (name == "ComUserLevel")
        return PartOf<QComboBox>(&frm, "ComUserLevel");
    return nullptr;
}

// Enter in a cell editor: the grid hands the text over once the key press is done.
void pressEnterIn(QLineEdit* editor) {
    // The view deletes its editor after the text is handed over, so the raw pointer may dangle
    // while the event loop runs. The QPointer turns null at that moment, and either that or a
    // hidden editor counts as done. On a timeout the macro records the failure but returns only
    // from this helper, not from the calling test.
    QPointer<QLineEdit> guard = editor;
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(guard.isNull() || !guard->isVisible());
}

// Reads one column from top to bottom in the given role. A cell with no data in that role gives an
// empty string, so the list has as many entries as the grid has rows.
QStringList gridColumn(const QTableView* grid, int column, int role = Qt::DisplayRole) {
    QStringList out;
    const QAbstractItemModel* m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, column).data(role).toString();
    return out;
}

// Column 0 holds the user names. The result is the first exact match, or -1 when the name is
// absent, which makes an invalid model index in the callers.
int gridRowOf(const QTableView* grid, const QString& name) {
    return gridColumn(grid, 0).indexOf(name);
}

} // namespace

// Holds no state of its own, so the tests can run singly and in any order. The rows of
// initTestCase_data are global data: each test function runs once per back end, and one with its
// own data once per pair, so the 13 rows of addRefused are repeated for each back end.
class TstFrmUser : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { AddBackendRows(); }
    // Runs before each data row as well as each function, so the back end is chosen before the
    // test builds its UserDb.
    void init() { UseBackendOfThisRow(); }
    // Runs after a failed test too. A test that logs in successfully leaves a main window behind,
    // and the next one must not find it, since a login is judged by whether a main window exists.
    void cleanup() {
        DeleteMainWindow();
        QTest::qWait(0); // deferred deletions
    }

    void windowAndGrid();
    void addRefused_data();
    void addRefused();
    void addAccepted_data();
    void addAccepted();
    void levelCheckedWhenLeft();
    void userNameCheckedWhenLeft();
    void twoWrongFieldsDoNotTrapTheFocus();
    void enterMovesOn();
    void passwordBoxSelectsAll();
    void deleteEveryRowOfTheName();
    void lastSuperAdministratorIsNotDeleted();
    void deleteCancelled();
    void gridRefusesNameAndLevelEdits();
    void gridPasswordChangeLogsIn();
    void gridEditLeftOpenIsStoredOnClose();
    void noPlainTextInDatabaseFile();
    void cancelDropsTheWindow();
    void cancelPressedFromAWrongField_data();
    void cancelPressedFromAWrongField();
    void childOfTheMdiArea();
    void openedFromTheMainWindow();
};

// Pins down the window as it opens, before anything is added or deleted: captions, empty boxes,
// the level list and the grid's three columns.
void TstFrmUser::windowAndGrid() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    FrmUser frm(db.workspace());
    QVERIFY(activate(&frm));

    QCOMPARE(frm.objectName(), QString("frmUser"));
    QCOMPARE(frm.windowTitle(), QString("系统用户设置"));
    QVERIFY(!(frm.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(frm.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(PartOf<UsrText>(&frm, "UsrUserName")->Text(), QString());
    QCOMPARE(PartOf<UsrText>(&frm, "UsrUserName")->property("Tag").toString(), QString("1"));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(PartOf<QLineEdit>(&frm, QStringLiteral("txtPws1(%1)").arg(i))->echoMode(),
                 QLineEdit::Password);
        QCOMPARE(PartOf<QLineEdit>(&frm, QStringLiteral("txtPws1(%1)").arg(i))
                     ->property("Tag")
                     .toString(),
                 QString("1"));
        QCOMPARE(PartOf<QLineEdit>(&frm, QStringLiteral("txtPws1(%1)").arg(i))->text(), QString());
        // One "*" for each character typed.
        PartOf<QLineEdit>(&frm, QStringLiteral("txtPws1(%1)").arg(i))->setText("abc");
        QCOMPARE(PartOf<QLineEdit>(&frm, QStringLiteral("txtPws1(%1)").arg(i))->displayText(),
                 QString("***"));
        PartOf<QLineEdit>(&frm, QStringLiteral("txtPws1(%1)").arg(i))->clear();
    }
    // The box is editable because the list offers only two of the three level names: 管理员 can be
    // typed and is accepted as level 2, though it is not listed.
    QVERIFY(PartOf<QComboBox>(&frm, "ComUserLevel")->isEditable());
    QCOMPARE(PartOf<QComboBox>(&frm, "ComUserLevel")->currentText(), QString("普通用户"));
    QStringList items;
    for (int i = 0; i < PartOf<QComboBox>(&frm, "ComUserLevel")->count(); ++i)
        items << PartOf<QComboBox>(&frm, "ComUserLevel")->itemText(i);
    QCOMPARE(items, QStringList({"普通用户", "超级管理员"}));
    QCOMPARE(PartOf<QPushButton>(&frm, "IsBAddUser")->text(), QString("添加"));
    QCOMPARE(PartOf<QPushButton>(&frm, "IsBDel")->text(), QString("删除"));
    QCOMPARE(PartOf<QPushButton>(&frm, "IsBCancel")->text(), QString("取消"));

    const QAbstractItemModel* m = PartOf<QTableView>(&frm, "dgUser")->model();
    QCOMPARE(m->columnCount(), 3);
    QStringList headers;
    for (int c = 0; c < 3; ++c)
        headers << m->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"用户名", "密码", "用户级别"}));
    QCOMPARE(gridColumn(PartOf<QTableView>(&frm, "dgUser"), 0), QStringList({"admin", "alice"}));
    // The grid shows the stored level number, not the level's name.
    QCOMPARE(gridColumn(PartOf<QTableView>(&frm, "dgUser"), 2), QStringList({"1", "3"}));
    // One fixed mask for every user; the stored hash is never handed to the grid.
    QCOMPARE(gridColumn(PartOf<QTableView>(&frm, "dgUser"), 1), QStringList({"******", "******"}));
    // A mask in the display role alone would not be enough, as a view also asks for other roles
    // when it edits a cell or shows a tip. Both passwords of the fixture end in "pw", so that one
    // fragment finds either of them in plain text.
    for (int role : {int(Qt::EditRole), int(Qt::ToolTipRole), int(Qt::StatusTipRole)})
        for (const QString& v : gridColumn(PartOf<QTableView>(&frm, "dgUser"), 1, role))
            QVERIFY2(!v.contains("argon") && !v.contains("pw"), qPrintable(v));
    QVERIFY(dialogs->messages().isEmpty());
}

// Most rows break a single rule; rows that break two fix which one is reported. An empty name with
// differing passwords, for example, must give the message about the passwords. The last column
// names the box that must get the focus, as field() knows it.
void TstFrmUser::addRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password0");
    QTest::addColumn<QString>("password1");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    const QString differ = "输入的密码二次不一致,请确认!";
    const QString required = "必填项,不允许为空!";
    const QString badLevel = "请选择合法的职位!";
    const QString exists = "库里已经有改用名,请输入新的用户名称!";
    // In the order the add checks them.
    QTest::newRow("passwords differ") << "bob"
                                      << "one"
                                      << "two"
                                      << "普通用户" << differ << "txtPws1(0)";
    QTest::newRow("passwords differ, the name empty too") << ""
                                                          << "one"
                                                          << ""
                                                          << "普通用户" << differ << "txtPws1(0)";
    // Two empty passwords are equal, so they pass the comparison and are caught only by the check
    // for required fields, which starts with the second box.
    QTest::newRow("both passwords empty: the second box first")
        << "bob"
        << ""
        << ""
        << "普通用户" << required << "txtPws1(1)";
    // The passwords are filled in and equal so that the checks made before the name's own all
    // pass.
    QTest::newRow("user name empty") << ""
                                     << "pw"
                                     << "pw"
                                     << "普通用户" << required << "UsrUserName";
    QTest::newRow("user name of blanks only") << "   "
                                              << "pw"
                                              << "pw"
                                              << "普通用户" << required << "UsrUserName";
    // A control character within the name is refused with a message of its own. The name is not
    // empty and not present in the table, so no other rule could account for the refusal.
    QTest::newRow("user name with a line break")
        << "bob\nDataBaseFilePath=/other/Data.db"
        << "pw"
        << "pw"
        << "普通用户" << UserNameControlMessage << "UsrUserName";
    QTest::newRow("user name with a tab") << "bo\tb"
                                          << "pw"
                                          << "pw"
                                          << "普通用户" << UserNameControlMessage << "UsrUserName";
    // The level text must match exactly: one blank at the end makes it invalid. The name is
    // treated differently, as its surrounding blanks are ignored when looking for a present one.
    QTest::newRow("level with a trailing blank") << "bob"
                                                 << "pw"
                                                 << "pw"
                                                 << "普通用户 " << badLevel << "ComUserLevel";
    QTest::newRow("level not a level name") << "bob"
                                            << "pw"
                                            << "pw"
                                            << "经理" << badLevel << "ComUserLevel";
    QTest::newRow("level empty") << "bob"
                                 << "pw"
                                 << "pw"
                                 << "" << badLevel << "ComUserLevel";
    QTest::newRow("name present") << "alice"
                                  << "pw"
                                  << "pw"
                                  << "普通用户" << exists << "UsrUserName";
    // " alice  " without its outer blanks is "alice", so it counts as present although the two
    // texts differ.
    QTest::newRow("name present with blanks around it") << " alice  "
                                                        << "pw"
                                                        << "pw"
                                                        << "普通用户" << exists << "UsrUserName";
    QTest::newRow("a bad level is reported before a present name")
        << "alice"
        << "pw"
        << "pw"
        << "boss" << badLevel << "ComUserLevel";
}

// Fills the form with one row of data, presses 添加 and expects one message, the focus in the box to
// mend and an untouched table.
void TstFrmUser::addRefused() {
    QFETCH(QString, name);
    QFETCH(QString, password0);
    QFETCH(QString, password1);
    QFETCH(QString, level);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    ScopedScriptedDialogs dialogs;
    UserDb db;
    // Taken before the window exists, so a write made merely by opening it would be noticed as
    // well.
    const QString before = db.snapshot();
    FrmUser frm(db.workspace());
    QVERIFY(activate(&frm));
    PartOf<UsrText>(&frm, "UsrUserName")->setText(name);
    PartOf<QLineEdit>(&frm, "txtPws1(0)")->setText(password0);
    PartOf<QLineEdit>(&frm, "txtPws1(1)")->setText(password1);
    PartOf<QComboBox>(&frm, "ComUserLevel")->setEditText(level);
    PartOf<QPushButton>(&frm, "IsBAddUser")->setFocus(); // as a click leaves it
    // Moving the focus to the button can already run the check of the field just left and show its
    // message. Dropping that here makes the message counted below the one from the add itself.
    dialogs->clear();

    PartOf<QPushButton>(&frm, "IsBAddUser")->click();

    // A single message shows that the add stops at the first broken rule and does not go on to
    // list the others.
    QCOMPARE(dialogs->messages(), QStringList({message}));
    QCOMPARE(dialogs->shown.front().style, 64);
    QCOMPARE(dialogs->shown.front().title, MsgTitle);
    QVERIFY2(focusIn(field(frm, focus)), qPrintable(QApplication::focusWidget()->objectName()));
    QCOMPARE(db.snapshot(), before); // nothing written
    QCOMPARE(PartOf<QTableView>(&frm, "dgUser")->model()->rowCount(), 2);
    // What was typed stays for the user to mend.
    QCOMPARE(PartOf<UsrText>(&frm, "UsrUserName")->Text(), name);
    QCOMPARE(PartOf<QLineEdit>(&frm, "txtPws1(0)")->text(), password0);
    QCOMPARE(PartOf<QLineEdit>(&frm, "txtPws1(1)")->text(), password1);
}

// Level names become numbers: 超级管理员 is 1, 管理员 is 2 and 普通用户 is 3. The last two rows mark the
// limits of the name check: "dave " keeps its trailing blank when stored, and "Alice" is a
// different name from "alice".
void TstFrmUser::addAccepted_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("expectedLevel");
    QTest::newRow("super administrator") << "root2"
                                         << "超级管理员" << 1;
    QTest::newRow("administrator, typed though not listed") << "bob"
                                                            << "管理员" << 2;
    QTest::newRow("ordinary user") << "carol"
                                   << "普通用户" << 3;
    QTest::newRow("name stored as typed") << "dave "
                                          << "普通用户" << 3;
    QTest::newRow("name differing in case from one present") << "Alice"
                                                             << "普通用户" << 3;
}

// Adds one user through the form and follows the result to the stored row, the emptied boxes and
// the reloaded grid.
void TstFrmUser::addAccepted() {
    QFETCH(QString, name);
    QFETCH(QString, level);
    QFETCH(int, expectedLevel);

    ScopedScriptedDialogs dialogs;
    UserDb db;
    FrmUser frm(db.workspace());
    QVERIFY(activate(&frm));
    PartOf<UsrText>(&frm, "UsrUserName")->setText(name);
    PartOf<QLineEdit>(&frm, "txtPws1(0)")->setText("s3cret!");
    PartOf<QLineEdit>(&frm, "txtPws1(1)")->setText("s3cret!");
    PartOf<QComboBox>(&frm, "ComUserLevel")->setEditText(level);
    PartOf<QPushButton>(&frm, "IsBAddUser")->setFocus();

    PartOf<QPushButton>(&frm, "IsBAddUser")->click();

    QVERIFY2(dialogs->messages().isEmpty(), qPrintable(dialogs->messages().join('|')));
    // The level number is worked out from the text in the box and can still be read after the add
    // has emptied the name and passwords.
    QCOMPARE(frm.NewUserLevel(), expectedLevel);
    QCOMPARE(db.names(), QStringList({"admin", "alice", name}));
    const UserRow added = db.rows().last();
    QCOMPARE(added.level, expectedLevel);
    // The add writes the level number into UserID as well, so that column does not identify a
    // user: two ordinary users added here would both have 3.
    QCOMPARE(added.id, expectedLevel);
    QVERIFY(IsPasswordHash(added.password.toString()));
    QVERIFY(VerifyPassword(added.password, "s3cret!"));
    // The same password without its last character must fail, which shows that the whole text was
    // hashed.
    QVERIFY(!VerifyPassword(added.password, "s3cret"));

    // The form is emptied, the level kept; the grid shows the table as stored.
    QCOMPARE(PartOf<UsrText>(&frm, "UsrUserName")->Text(), QString());
    QCOMPARE(PartOf<QLineEdit>(&frm, "txtPws1(0)")->text(), QString());
    QCOMPARE(PartOf<QLineEdit>(&frm, "txtPws1(1)")->text(), QString());
    QCOMPARE(PartOf<QComboBox>(&frm, "ComUserLevel")->currentText(), level);
    QCOMPARE(gridColumn(PartOf<QTableView>(&frm, "dgUser"), 0),
             QStringList({"admin", "alice", name}));
    QCOMPARE(gridColumn(PartOf<QTableView>(&frm, "dgUser"), 2).last(),
             QString::number(expectedLevel));
    QCOMPARE(gridColumn(PartOf<QTableView>(&frm, "dgUser"), 1).last(), FrmUser::PasswordMask);
}

// The level is checked as the focus leaves its box, without any button. A wrong text brings one
// message and the focus back; a right one lets the focus go and sets the level number.
void TstFrmUser::levelCheckedWhenLeft() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    FrmUser frm(db.workspace());
    QVERIFY(activate(&frm));

    PartOf<QComboBox>(&frm, "ComUserLevel")->setFocus();
    PartOf<QComboBox>(&frm, "ComUserLevel")->setEditText("普通用户 ");
    PartOf<QLineEdit>(&frm, "txtPws1(0)")->setFocus();
    QCOMPARE(dialogs->messages(), QStringList({"请选择合法的职位!"}));
    QVERIFY(focusIn(PartOf<QComboBox>(&frm, "ComUserLevel")));
    // 0 means that no valid level has been taken over yet; the valid ones are 1 to 3.
    QCOMPARE(frm.NewUserLevel(), 0);

    dialogs->clear();
    PartOf<QComboBox>(&frm, "ComUserLevel")->setEditText("管理员");
    PartOf<QLineEdit>(&frm, "txtPws1(0)")->setFocus();
    QVERIFY(dialogs->messages().isEmpty());
    QVERIFY(focusIn(PartOf<QLineEdit>(&frm, "txtPws1(0)")));
    QCOMPARE(frm.NewUserLevel(), 2);
}

// The same rule for the name: a present name holds the focus, a new one lets it go. "  alice"
// counts as present because its leading blanks are ignored.
void TstFrmUser::userNameCheckedWhenLeft() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    FrmUser frm(db.workspace());
    QVERIFY(activate(&frm));

    PartOf<UsrText>(&frm, "UsrUserName")->setFocus();
    PartOf<UsrText>(&frm, "UsrUserName")->setText("  alice");
    PartOf<QLineEdit>(&frm, "txtPws1(0)")->setFocus();
    QCOMPARE(dialogs->messages(), QStringList({"库里已经有改用名,请输入新的用户名称!"}));
    QVERIFY(focusIn(PartOf<UsrText>(&frm, "UsrUserName")));
    // UserNameOk follows the latest check: false after the present name, true once "zed" has
    // passed.
    QVERIFY(!frm.UserNameOk());

    dialogs->clear();
    PartOf<UsrText>(&frm, "UsrUserName")->setText("zed");
    PartOf<QLineEdit>(&frm, "txtPws1(0)")->setFocus();
    QVERIFY(dialogs->messages().isEmpty());
    QVERIFY(focusIn(PartOf<QLineEdit>(&frm, "txtPws1(0)")));
    QVERIFY(frm.UserNameOk());
}

// Guards against two invalid fields sending the focus back and forth, each answering the other's
// attempt with a further message.
void TstFrmUser::twoWrongFieldsDoNotTrapTheFocus() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    FrmUser frm(db.workspace());
    QVERIFY(activate(&frm));
    // The level box does not have the focus when it gets its wrong text, so no check on leaving it
    // has run and no message has been shown yet.
    PartOf<QComboBox>(&frm, "ComUserLevel")->setEditText("boss");
    PartOf<UsrText>(&frm, "UsrUserName")->setFocus();
    PartOf<UsrText>(&frm, "UsrUserName")->setText("alice");

    // Leaving the present name for the wrong level: one message, the focus back on the
    // name, and the level box, left again at once, does not answer with its own.
    PartOf<QComboBox>(&frm, "ComUserLevel")->setFocus();
    QCOMPARE(dialogs->messages(), QStringList({"库里已经有改用名,请输入新的用户名称!"}));
    QVERIFY(focusIn(PartOf<UsrText>(&frm, "UsrUserName")));
}

// Follows Enter through the form: name, first password, second password, level, 添加. Each step
// starts from where the last one left the focus, so one missing link fails the test there.
void TstFrmUser::enterMovesOn() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    FrmUser frm(db.workspace());
    QVERIFY(activate(&frm));

    PartOf<UsrText>(&frm, "UsrUserName")->setFocus();
    PartOf<UsrText>(&frm, "UsrUserName")->setText("newname");
    // The control is a wrapper and the key has to go to the text box inside it. The wait allows
    // for a focus move that comes only after the key press has been handled.
    QTest::keyClick(PartOf<UsrText>(&frm, "UsrUserName")->inner(), Qt::Key_Return);
    QTRY_VERIFY(focusIn(PartOf<QLineEdit>(&frm, "txtPws1(0)")));
    QTest::keyClick(PartOf<QLineEdit>(&frm, "txtPws1(0)"), Qt::Key_Return);
    QVERIFY(focusIn(PartOf<QLineEdit>(&frm, "txtPws1(1)")));
    // The Enter key of the number pad has a key code of its own, Key_Enter instead of Key_Return,
    // so it needs its own check.
    QTest::keyClick(PartOf<QLineEdit>(&frm, "txtPws1(1)"), Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(focusIn(PartOf<QComboBox>(&frm, "ComUserLevel")));
    PartOf<QComboBox>(&frm, "ComUserLevel")->setEditText("管理员");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(focusIn(PartOf<QPushButton>(&frm, "IsBAddUser")));
    // An editable combo box adds the typed text to its list on Enter by default. The count stays 2
    // only because that is turned off.
    QCOMPARE(PartOf<QComboBox>(&frm, "ComUserLevel")->count(),
             2); // Enter added nothing to the list
    QCOMPARE(frm.NewUserLevel(), 2);
    QVERIFY(dialogs->messages().isEmpty());
}

// Entering a password box selects its text, so that typing replaces the password instead of
// inserting characters the user cannot read.
void TstFrmUser::passwordBoxSelectsAll() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    FrmUser frm(db.workspace());
    QVERIFY(activate(&frm));
    PartOf<QLineEdit>(&frm, "txtPws1(1)")->setText("abcdef");
    PartOf<QLineEdit>(&frm, "txtPws1(1)")->setCursorPosition(2);
    // The focus goes elsewhere first so that the next line is a real entry into the box. QLineEdit
    // by itself selects everything on Tab but not for OtherFocusReason, so the selection found
    // below comes from the window.
    PartOf<QLineEdit>(&frm, "txtPws1(0)")->setFocus();
    PartOf<QLineEdit>(&frm, "txtPws1(1)")->setFocus(Qt::OtherFocusReason);
    QCOMPARE(PartOf<QLineEdit>(&frm, "txtPws1(1)")->selectedText(), QString("abcdef"));
}

// Deletion goes by name, not by row: choosing one "dup" removes both, while "dup " with its
// trailing blank stays.
void TstFrmUser::deleteEveryRowOfTheName() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    AddUser(CurrentDb().database(), "dup", "x", 3);
    // Without this second user of level 1 the deletion of admin further down would be refused.
    AddUser(CurrentDb().database(), "bob", "y", 1); // a second super administrator
    AddUser(CurrentDb().database(), "dup", "z", 3);
    AddUser(CurrentDb().database(), "dup ", "w", 3); // not the same name
    FrmUser frm(db.workspace());
    QVERIFY(activate(&frm));
    QCOMPARE(gridColumn(PartOf<QTableView>(&frm, "dgUser"), 0),
             QStringList({"admin", "alice", "dup", "bob", "dup", "dup "}));

    PartOf<QTableView>(&frm, "dgUser")
        ->setCurrentIndex(PartOf<QTableView>(&frm, "dgUser")->model()->index(4, 2));
    // Model rows count from 0 and recordset positions from 1, so grid row 4, the second "dup", is
    // record 5.
    QCOMPARE(frm.recordset()->AbsolutePosition(), 5); // the grid's row is the current record
    // Answer 1 confirms the question; deleteCancelled gives 2 and keeps the user.
    dialogs->messageAnswers = {1};
    PartOf<QPushButton>(&frm, "IsBDel")->click();

    QCOMPARE(dialogs->messages(), QStringList({"您确认要删除 用户:dup的相关信息?"}));
    QCOMPARE(dialogs->shown.front().style, 33);
    QCOMPARE(db.names(), QStringList({"admin", "alice", "bob", "dup "}));
    QCOMPARE(gridColumn(PartOf<QTableView>(&frm, "dgUser"), 0),
             QStringList({"admin", "alice", "bob", "dup "}));

    // Deleting the user who is logged in is allowed.
    db.logIn(UserLevel::SuperAdministrator, "admin");
    PartOf<QTableView>(&frm, "dgUser")
        ->setCurrentIndex(PartOf<QTableView>(&frm, "dgUser")->model()->index(0, 0));
    PartOf<QPushButton>(&frm, "IsBDel")->click();
    QCOMPARE(db.names(), QStringList({"alice", "bob", "dup "}));
    // Removing the user's row does not end or lower the session that is already running.
    QCOMPARE(db.session().level(), UserLevel::SuperAdministrator);
}

// The last super administrator stays: without one nobody could manage the users again.
void TstFrmUser::lastSuperAdministratorIsNotDeleted() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    const QString before = db.snapshot();
    {
        // The inner block closes this window before another user is added directly to the table,
        // so the next window reads all three rows as it opens.
        FrmUser frm(db.workspace());
        QVERIFY(activate(&frm));
        PartOf<QTableView>(&frm, "dgUser")
            ->setCurrentIndex(
                PartOf<QTableView>(&frm, "dgUser")->model()->index(0, 0)); // admin, level 1
        PartOf<QPushButton>(&frm, "IsBDel")->click();
        // The refusal comes in place of the question, not after it: it is the only message.
        QCOMPARE(dialogs->messages(), QStringList({LastSuperAdministratorMessage}));
        QCOMPARE(dialogs->shown.front().style, 64);
        QCOMPARE(db.snapshot(), before);
        QCOMPARE(PartOf<QTableView>(&frm, "dgUser")->model()->rowCount(), 2);
    }

    // With a second one, either may go, and then the other is the last.
    AddUser(CurrentDb().database(), "root", "rootpw", 1);
    // The rows are now admin, alice and root, at 0, 1 and 2.
    FrmUser again(db.workspace());
    QVERIFY(activate(&again));
    dialogs->clear();
    PartOf<QTableView>(&again, "dgUser")
        ->setCurrentIndex(PartOf<QTableView>(&again, "dgUser")->model()->index(0, 0));
    // No answer is queued for this question and the deletion still goes ahead, so an unscripted
    // question here counts as confirmed.
    PartOf<QPushButton>(&again, "IsBDel")->click();
    QCOMPARE(dialogs->messages(), QStringList({"您确认要删除 用户:admin的相关信息?"}));
    QCOMPARE(db.names(), QStringList({"alice", "root"}));
    dialogs->clear();
    // With admin gone the rows have moved up: alice is at 0 and root at 1.
    PartOf<QTableView>(&again, "dgUser")
        ->setCurrentIndex(PartOf<QTableView>(&again, "dgUser")->model()->index(1, 0));
    PartOf<QPushButton>(&again, "IsBDel")->click();
    QCOMPARE(dialogs->messages(), QStringList({LastSuperAdministratorMessage}));
    QCOMPARE(db.names(), QStringList({"alice", "root"}));
    // An ordinary user goes as before.
    dialogs->clear();
    PartOf<QTableView>(&again, "dgUser")
        ->setCurrentIndex(PartOf<QTableView>(&again, "dgUser")->model()->index(0, 0));
    PartOf<QPushButton>(&again, "IsBDel")->click();
    QCOMPARE(db.names(), QStringList({"root"}));
}

// Declining the question must leave both the table and the grid as they were.
void TstFrmUser::deleteCancelled() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    const QString before = db.snapshot();
    FrmUser frm(db.workspace());
    QVERIFY(activate(&frm));
    PartOf<QTableView>(&frm, "dgUser")
        ->setCurrentIndex(PartOf<QTableView>(&frm, "dgUser")->model()->index(1, 0));
    dialogs->messageAnswers = {2};
    PartOf<QPushButton>(&frm, "IsBDel")->click();
    QCOMPARE(dialogs->messages(), QStringList({"您确认要删除 用户:alice的相关信息?"}));
    QCOMPARE(db.snapshot(), before);
    QCOMPARE(PartOf<QTableView>(&frm, "dgUser")->model()->rowCount(), 2);
}

// Tries each usual way into a cell, which is typing, F2, Enter and a double click, and then the
// model directly. Flags alone would not prove that a keystroke changes nothing.
void TstFrmUser::gridRefusesNameAndLevelEdits() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    const QString before = db.snapshot();
    FrmUser frm(db.workspace());
    QVERIFY(activate(&frm));
    QTableView* grid = PartOf<QTableView>(&frm, "dgUser");
    QAbstractItemModel* m = grid->model();

    // Column 1 is left out because the password is the one column that may be edited in the grid.
    for (int column : {0, 2}) {
        const QModelIndex cell = m->index(1, column);
        QVERIFY(!(m->flags(cell) & Qt::ItemIsEditable));
        grid->setFocus();
        grid->setCurrentIndex(cell);
        QTest::keyClicks(grid, "9x");
        QTest::keyClick(grid, Qt::Key_F2);
        QTest::keyClick(grid, Qt::Key_Return);
        const QRect r = grid->visualRect(cell);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
        // If the double click had opened an editor, it would now have the focus and take these
        // keys, and the Enter after them would try to store the text.
        QTest::keyClicks(QApplication::focusWidget(), "9x");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!m->setData(cell, "9", Qt::EditRole)); // refused even when asked directly
    }
    // Closing stores an edit that is still open, so the table is compared only afterwards. It also
    // empties the grid, which is why no names are left in it.
    frm.close();
    QCOMPARE(gridColumn(grid, 0), QStringList());
    QCOMPARE(db.snapshot(), before);
    QVERIFY(dialogs->messages().isEmpty());
}

// Changes a password in the grid, checks that only that user's row changed, and then proves it at
// the real login window.
void TstFrmUser::gridPasswordChangeLogsIn() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    {
        FrmUser frm(db.workspace());
        QVERIFY(activate(&frm));
        QTableView* grid = PartOf<QTableView>(&frm, "dgUser");
        const int row = gridRowOf(grid, "alice");
        const QModelIndex cell = grid->model()->index(row, 1);
        QVERIFY(grid->model()->flags(cell) & Qt::ItemIsEditable);

        // Typing into the cell opens a masked, empty editor that takes the keys.
        grid->setFocus();
        grid->setCurrentIndex(cell);
        // The first key both opens the editor and becomes its first character: "n" here and
        // "ewpass" below make "newpass".
        QTest::keyClicks(grid, "n");
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->echoMode(), QLineEdit::Password);
        QTest::keyClicks(editor, "ewpass");
        QCOMPARE(editor->text(), QString("newpass"));
        QCOMPARE(editor->displayText(), QString("*******"));
        pressEnterIn(editor);

        const UserRow stored = db.row("alice");
        QVERIFY(IsPasswordHash(stored.password.toString()));
        QVERIFY(VerifyPassword(stored.password, "newpass"));
        QVERIFY(!VerifyPassword(stored.password, "alicepw"));
        QCOMPARE(grid->model()->index(row, 1).data().toString(), FrmUser::PasswordMask);
        QVERIFY(VerifyPassword(db.row("admin").password, "adminpw")); // only that user

        // An editor opened and left empty changes nothing.
        grid->setCurrentIndex(cell);
        // This time the editor is opened without a key, so it stays empty, and Enter must keep the
        // old password instead of storing an empty one.
        grid->edit(cell);
        editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QString()); // the hash is never shown for editing
        pressEnterIn(editor);
        QVERIFY(VerifyPassword(db.row("alice").password, "newpass"));
        QVERIFY(dialogs->messages().isEmpty());
    }

    // The login takes the new password and refuses the old one.
    auto tryLogin = [&db](const QString& user, const QString& password) {
        // The login works on a connection of its own to the same database, so it can only see what
        // was really stored. The window lives on the heap because it deletes itself when closed.
        auto* login = new FrmLogin(std::make_unique<clsCurrentDb>(db.path()));
        login->setAttribute(Qt::WA_DeleteOnClose);
        login->show();
        login->findChild<UsrText*>("TxtUser")->setText(user);
        login->findChild<QLineEdit*>("txtPws")->setText(password);
        login->login();
        // A successful login is recognised by the main window it opens. Only a refused one leaves
        // the login window for the helper to close.
        const bool ok = MainWindow() != nullptr;
        if (!ok)
            login->close();
        return ok;
    };
    // The refused attempt has to come first: after a success the main window stays open, and a
    // later refusal would look like a success too.
    QVERIFY(!tryLogin("alice", "alicepw"));
    QVERIFY(tryLogin("alice", "newpass"));
    QCOMPARE(MainWindow()->workspace().session().level(), UserLevel::User);
}

// No Enter is pressed here: closing the window has to hand over the text of the open editor before
// the rows are let go.
void TstFrmUser::gridEditLeftOpenIsStoredOnClose() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    FrmUser frm(db.workspace());
    QVERIFY(activate(&frm));
    QTableView* grid = PartOf<QTableView>(&frm, "dgUser");
    const QModelIndex cell = grid->model()->index(gridRowOf(grid, "admin"), 1);
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClicks(editor, "fresh1");
    frm.close();
    QVERIFY(VerifyPassword(db.row("admin").password, "fresh1"));
}

// Sets one password through the form and one through the grid, then searches the files themselves,
// where a plain text would show even if no query returned it.
void TstFrmUser::noPlainTextInDatabaseFile() {
    SKIP_ON_SERVER("reads the bytes of a database file");
    ScopedScriptedDialogs dialogs;
    auto db = std::make_unique<UserDb>();
    // Path and folder are copied now because the database is closed further down, before they are
    // used.
    const QString path = db->path();
    const QString folder = db->folder();
    {
        FrmUser frm(db->workspace());
        QVERIFY(activate(&frm));
        PartOf<UsrText>(&frm, "UsrUserName")->setText("erin");
        PartOf<QLineEdit>(&frm, "txtPws1(0)")->setText("PlainAddSecret42");
        PartOf<QLineEdit>(&frm, "txtPws1(1)")->setText("PlainAddSecret42");
        PartOf<QPushButton>(&frm, "IsBAddUser")->click();
        QVERIFY(dialogs->messages().isEmpty());

        QTableView* grid = PartOf<QTableView>(&frm, "dgUser");
        const QModelIndex cell = grid->model()->index(gridRowOf(grid, "alice"), 1);
        grid->setCurrentIndex(cell);
        grid->edit(cell);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QTest::keyClicks(editor, "PlainGridSecret77");
        pressEnterIn(editor);
        QVERIFY(VerifyPassword(db->row("alice").password, "PlainGridSecret77"));
        QVERIFY(VerifyPassword(db->row("erin").password, "PlainAddSecret42"));
        frm.close();
    }
    // The window had to be destroyed before this, as it works on rows of the connection that is
    // closed here.
    SetCurrentDb(nullptr); // everything on disk
    // The database and any journal beside it.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files)) {
        QFile f(info.absoluteFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The third text is the password alice had before the change. It must not have been left
        // behind in the file either.
        for (const QString& secret :
             {QString("PlainAddSecret42"), QString("PlainGridSecret77"), QString("alicepw")}) {
            QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(info.fileName() + ": " + secret));
            // SQLite can keep text as UTF-16 as well, where a search for UTF-8 bytes would miss
            // it. Each of these characters takes two bytes, so "alicepw" is searched for as 14
            // bytes.
            const QByteArray utf16(reinterpret_cast<const char*>(secret.utf16()),
                                   secret.size() * 2);
            QVERIFY(!bytes.contains(utf16));
        }
    }
    // Makes sure there was a database file to search; over an empty folder the loop would have
    // passed without reading anything.
    QVERIFY(QFileInfo::exists(path));
    SetCurrentDb(std::make_unique<clsCurrentDb>(path)); // for the fixture's own end
}

// The window is made on the heap because 取消 destroys it, and the QPointer shows when that has
// happened. click() presses the button without moving the focus, so this covers closing while the
// field still has it; the next test covers leaving the field by mouse.
void TstFrmUser::cancelDropsTheWindow() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    QPointer<FrmUser> frm = new FrmUser(db.workspace());
    QVERIFY(activate(frm));
    // A present name in the focused field: closing runs no check on it.
    PartOf<UsrText>(frm, "UsrUserName")->setFocus();
    PartOf<UsrText>(frm, "UsrUserName")->setText("alice");
    PartOf<QPushButton>(frm, "IsBCancel")->click();
    QVERIFY(dialogs->messages().isEmpty());
    QTRY_VERIFY(frm.isNull());
}

void TstFrmUser::cancelPressedFromAWrongField_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("a present name") << "UsrUserName"
                                    << "alice";
    QTest::newRow("a level that is no level") << "ComUserLevel"
                                              << "普通用户 ";
}

void TstFrmUser::cancelPressedFromAWrongField() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    ScopedScriptedDialogs dialogs;
    UserDb db;
    QPointer<FrmUser> frm = new FrmUser(db.workspace());
    QVERIFY(activate(frm));
    // The leading colons are needed because the fetched variable of the same name hides the
    // function.
    QWidget* w = ::field(*frm, field);
    w->setFocus();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setEditText(text);
    else
        PartOf<UsrText>(frm, "UsrUserName")->setText(text);
    // The field must really have the focus now; otherwise the click below would not leave it, and
    // the test would pass without touching the rule.
    QVERIFY(focusIn(w));
    // The mouse takes the focus to 取消 as it presses it: leaving the field for 取消 runs
    // no check, so the window can always be cancelled.
    QTest::mouseClick(PartOf<QPushButton>(frm, "IsBCancel"), Qt::LeftButton);
    QVERIFY(dialogs->messages().isEmpty());
    QTRY_VERIFY(frm.isNull());
    QCOMPARE(db.names(), QStringList({"admin", "alice"}));
}

// As a child of an MDI area the form also controls the subwindow around it: its place, its title
// bar boxes and its end.
void TstFrmUser::childOfTheMdiArea() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    QMdiArea area;
    area.resize(900, 700);
    QVERIFY(activate(&area));
    // addSubWindow hands the form to the subwindow, which belongs to the area, so nothing is
    // deleted by hand. The area is declared after the database and therefore goes before it.
    auto* frm = new FrmUser(db.workspace());
    QMdiSubWindow* sub = area.addSubWindow(frm);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    QPointer<QMdiSubWindow> subGuard = sub;

    // Placed over the whole client area, without minimise and maximise boxes.
    QCOMPARE(sub->geometry(), QRect(QPoint(0, 0), area.viewport()->size()));
    QVERIFY(!(sub->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(sub->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(PartOf<QTableView>(frm, "dgUser")->model()->rowCount(), 2);

    // A reload after an add places it again.
    sub->move(30, 30);
    PartOf<UsrText>(frm, "UsrUserName")->setText("frank");
    PartOf<QLineEdit>(frm, "txtPws1(0)")->setText("pw");
    PartOf<QLineEdit>(frm, "txtPws1(1)")->setText("pw");
    PartOf<QPushButton>(frm, "IsBAddUser")->click();
    QVERIFY(dialogs->messages().isEmpty());
    QCOMPARE(sub->geometry(), QRect(QPoint(0, 0), area.viewport()->size()));
    QCOMPARE(PartOf<QTableView>(frm, "dgUser")->model()->rowCount(), 3);

    PartOf<QPushButton>(frm, "IsBCancel")->click();
    // 取消 is pressed inside the form but has to take the surrounding subwindow along; otherwise an
    // empty frame would stay in the area.
    QTRY_VERIFY(subGuard.isNull());
    QVERIFY(area.subWindowList().isEmpty());
}

// Opens the window by its menu command, as a user does, and checks that there is one at a time and
// that a cancelled one is not used again.
void TstFrmUser::openedFromTheMainWindow() {
    ScopedScriptedDialogs dialogs;
    UserDb db;
    db.logIn(UserLevel::SuperAdministrator);
    auto* main = new MdiFrm(db.workspace());
    QVERIFY(activate(main));
    // Gives null unless exactly one user window exists, so a second copy fails the test just as a
    // missing window does.
    auto openUserWindow = [&]() -> FrmUser* {
        main->runCommand("mnu_UserSetting");
        const auto found = main->mdiArea()->findChildren<FrmUser*>();
        return found.size() == 1 ? found.front() : nullptr;
    };

    QPointer<FrmUser> first = openUserWindow();
    QVERIFY(first);
    QCOMPARE(PartOf<QTableView>(first, "dgUser")->model()->rowCount(), 2);
    QCOMPARE(first->parentWidget()->geometry(),
             QRect(QPoint(0, 0), main->mdiArea()->viewport()->size()));
    QCOMPARE(openUserWindow(), first.data()); // one window, brought to the front

    // This text is a marker: if the cancelled window were shown again instead of a new one being
    // made, it would still be in the box.
    PartOf<UsrText>(first, "UsrUserName")->setText("typed");
    PartOf<QPushButton>(first, "IsBCancel")->click();
    QTRY_VERIFY(first.isNull());

    // The next command opens a fresh window with its initial texts.
    FrmUser* second = openUserWindow();
    QVERIFY(second);
    QCOMPARE(PartOf<UsrText>(second, "UsrUserName")->Text(), QString());
    // A new window must not start out in the closing state its predecessor ended in.
    QVERIFY(!second->IsClosing());
    QVERIFY(dialogs->messages().isEmpty());
    delete main; // its windows let go of the rows before the database goes
}

QTEST_MAIN(TstFrmUser)
#include "tst_frmuser.moc"
