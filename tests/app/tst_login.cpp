// The login window over a real database: lookups, the failure count and its messages,
// the settings file, the focus rules, old plain-text passwords and a broken database.

#include "support/apptest.h"

#include "app/frmlogin.h"
#include "app/mdifrm.h"
#include "controls/usrtext.h"
#include "data/password.h"
#include "data/session.h"
#include "platform/dberror.h"
#include "support/gestures.h"
#include "support/otherprogram.h"
#include "support/scripteddialogs.h"
#include "support/shortlockwait.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {
// Shared beginning of the message for the first nine failures; failureMessage() appends the
// attempts left. The tests compare the whole string, so wording and punctuation must match the
// window's exactly.
const QString Failure = QStringLiteral("您输入的用户或密码不正确,请重新输入!");
// Shown on the tenth failure in place of the countdown, directly before the program ends.
const QString Tenth = QStringLiteral(
    "连续10没输入正确的用户名或密码,请重新开启程序运行,若在次无法成功登入,请与管理员联系!");

// Compared with startsWith(), so whatever the message adds after this sentence is left open.
const QString Busy = QStringLiteral("数据库正被其他程序使用,请稍后再试。");

// left is what remains after the failure just made, 10 minus the failures so far: the first
// failure gives 9, the ninth gives 1. The "\r\n" is part of the compared text.
QString failureMessage(int left) {
    return Failure + QStringLiteral("\r\n还有") + QString::number(left) + QStringLiteral("机会!");
}
} // namespace

// Each test builds a TestFolder with its database and settings, installs scripted dialogs that
// record messages and the program's end, then calls open() and mostly attempt(). Results are read
// from the recorded dialogs, the settings text, the user table and the main window. A remembered
// user name has to be written before open(), because the window reads it while it is being
// created.
class TestLogin : public QObject {
    Q_OBJECT

private:
    // A member rather than a local of each test, so that cleanup() can remove the window even when
    // a failed check left the test early.
    std::unique_ptr<FrmLogin> m_login;

    // Looked up on each call, because open() can replace the window within one test. The control
    // wraps the real edit box: focus and key presses belong to its inner() widget, and focus
    // checks compare with that.
    UsrText* user() const { return m_login->findChild<UsrText*>(QStringLiteral("TxtUser")); }
    QLineEdit* pws() const { return m_login->findChild<QLineEdit*>(QStringLiteral("txtPws")); }
    // Takes the object name, not the caption: "IsBOK" is the button labelled 登陆, "IsBCancel" the
    // one labelled 取消.
    QPushButton* button(const char* name) const {
        return m_login->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Creates the window (the creation step reads the settings file), shows it and waits
    // until it is the active window.
    // The login on a connection to location, opened before it as the start opens it.
    void open(const QString& location) {
        // The new window is built before the assignment destroys an older one. Tests that open
        // twice therefore reset m_login and delete the main window first, so that the second run
        // starts without the first.
        m_login = std::make_unique<FrmLogin>(std::make_unique<clsCurrentDb>(location));
        m_login->show();
        m_login->activateWindow();
        // QApplication::focusWidget() only reports a widget in the active window, so the focus
        // checks would depend on timing without this wait.
        QVERIFY(QTest::qWaitForWindowActive(m_login.get()));
    }

    // Whether a login made the workspace and opened the main window on it.
    static bool loggedIn() {
        // MainWindow() is null until a login has succeeded, hence the test before the session is
        // asked.
        return MainWindow() && MainWindow()->workspace().session().loggedIn();
    }

    // Sets both texts directly, without key events. The click is handled before mouseClick()
    // returns, so callers can check messages, failure count and main window right away.
    void attempt(const QString& name, const QString& password) {
        user()->setText(name);
        pws()->setText(password);
        QTest::mouseClick(button("IsBOK"), Qt::LeftButton);
    }

private slots:
    // Runs once before the first test, so the setting is in place before any database is opened.
    void initTestCase() { UseShortLockWait(); }
    void init() { MdiFrm::setRestartProgramForTesting(QString()); }
    // Runs after each test and each data row, also after a failed check, so no window or session
    // carries over to the next one.
    void cleanup() {
        m_login.reset();
        DeleteMainWindow();
    }

    void layoutAndWindowKind() {
        TestFolder folder;
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        QCOMPARE(m_login->windowTitle(), QStringLiteral("用户登陆"));
        QCOMPARE(m_login->objectName(), QStringLiteral("frmLogin"));
        const Qt::WindowFlags f = m_login->windowFlags();
        QVERIFY(f.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!f.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!f.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!f.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!f.testFlag(Qt::WindowSystemMenuHint));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(m_login->minimumSize(), m_login->maximumSize());
        QCOMPARE(pws()->echoMode(), QLineEdit::Password);
        QVERIFY(pws()->text().isEmpty());
        QCOMPARE(button("IsBOK")->text(), QStringLiteral("登陆"));
        QCOMPARE(button("IsBCancel")->text(), QStringLiteral("取消"));
        // The font reports the family that was asked for, so this also holds on a machine where
        // that font is not installed.
        QCOMPARE(user()->Font().family(), QStringLiteral("宋体"));
        QCOMPARE(user()->Font().pointSize(), 9);
        auto* key = m_login->findChild<QLabel*>(QStringLiteral("imgKey"));
        QVERIFY(key);
        QVERIFY(!key->pixmap().isNull());
        // No database work before the first press.
        QVERIFY(dialogs->shown.empty());
    }

    // The left edge is half of the free width, the top edge a quarter of the free height, each
    // rounded to the nearest whole number with exact halves going to the even neighbour. Rows come
    // in pairs for this: ordinary half-up rounding would pass 7537.5 to 7538 but turn 7536.5 into
    // 7537 instead of 7536.
    void placement_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("expected");
        // (19200 - 4125) / 2 = 7537.5 goes to the even 7538; (14400 - 1275) / 4 = 3281.25.
        QTest::newRow("half up to even")
            << QSize(19200, 14400) << QSize(4125, 1275) << QPoint(7538, 3281);
        // 7536.5 goes down to the even 7536; (12000 - 1000) / 4 = 2750 exactly.
        QTest::newRow("half down to even")
            << QSize(19200, 12000) << QSize(4127, 1000) << QPoint(7536, 2750);
        // (9000 - 1010) / 4 = 1997.5 → 1998; (9000 - 1030) / 4 = 1992.5 → 1992.
        QTest::newRow("quarter half up")
            << QSize(15000, 9000) << QSize(5000, 1010) << QPoint(5000, 1998);
        QTest::newRow("quarter half down")
            << QSize(15000, 9000) << QSize(5000, 1030) << QPoint(5000, 1992);
        // (9001 - 1000) / 4 = 2000.25, an ordinary fraction that goes down to 2000.
        QTest::newRow("quarter below half")
            << QSize(15000, 9001) << QSize(5000, 1000) << QPoint(5000, 2000);
        // (3000 - 4125) / 2 = -562.5 goes to the even -562, and (3000 - 1275) / 4 = 431.25 to 431.
        // The negative left edge is kept, not raised to 0, so the window stays centred.
        QTest::newRow("window wider than screen")
            << QSize(3000, 3000) << QSize(4125, 1275) << QPoint(-562, 431);
    }
    // The calculation is a static function of two sizes, so it is checked without a window, a
    // screen or a database.
    void placement() {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, expected);
        QCOMPARE(FrmLogin::placement(screen, window), expected);
    }

    void windowIsPlacedCentredAQuarterDown() {
        TestFolder folder;
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        // The whole screen counts, including space taken by panels, and the window is measured
        // with its frame.
        const QRect screen = m_login->screen()->geometry();
        const QRect frame = m_login->frameGeometry();
        // One pixel of slack for the twip rounding.
        QVERIFY(qAbs(frame.left() - (screen.width() - frame.width()) / 2) <= 1);
        QVERIFY(qAbs(frame.top() - (screen.height() - frame.height()) / 4) <= 1);
    }

    // The level column is the expected user level as text; it stays empty in the failing rows,
    // where it is not looked at. The user admin with the password "secret" comes with the test
    // folder, while zhang and li are added by login().
    void login_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("level");
        QTest::newRow("admin") << "admin"
                               << "secret" << true << "1";
        // Blanks around the name are ignored in the lookup, yet session and settings file keep the
        // name as typed. The password gets no such treatment, as the row with the trailing blank
        // shows.
        QTest::newRow("blanks around the name") << "  admin "
                                                << "secret" << true << "1";
        QTest::newRow("administrator level 2") << "zhang"
                                               << "pw 2" << true << "2";
        // An empty stored password is matched by an empty typed one. A NULL password is a
        // different case, see nullPasswordNeverMatches().
        QTest::newRow("ordinary user level 3") << "li"
                                               << "" << true << "3";
        // Names are compared with regard to letter case, so "Admin" does not find admin.
        QTest::newRow("other letter case") << "Admin"
                                           << "secret" << false << "";
        QTest::newRow("trailing blank in the password") << "admin"
                                                        << "secret " << false << "";
        QTest::newRow("password letter case") << "admin"
                                              << "Secret" << false << "";
        // An unknown user gets the same message and the same count as a wrong password, so the
        // window does not tell which of the two was wrong.
        QTest::newRow("unknown user") << "wang"
                                      << "secret" << false << "";
        // An empty name is no special case: it uses up an attempt like any other failure.
        QTest::newRow("empty name") << ""
                                    << "" << false << "";
        QTest::newRow("empty password for a user with one") << "zhang"
                                                            << "" << false << "";
    }
    void login() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, succeeds);
        QFETCH(QString, level);

        TestFolder folder;
        AddUser(folder.db(), QStringLiteral("zhang"), QStringLiteral("pw 2"), 2);
        AddUser(folder.db(), QStringLiteral("li"), QString(), 3);
        // A name that belongs to no user serves as a marker: a successful login has to replace it
        // in the settings file, a failed one has to leave it there.
        WriteIni(QStringLiteral("UserName"), QStringLiteral("previous"));
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        QCOMPARE(user()->Text(), QStringLiteral("previous"));

        attempt(name, password);
        if (succeeds) {
            QVERIFY(dialogs->messages().isEmpty());
            QVERIFY(loggedIn());
            // The workspace the main window works in is the login's.
            QCOMPARE(MainWindow()->workspace().session().userName(), name);
            QCOMPARE(MainWindow()->workspace().session().level(), UserLevelOf(level));
            QVERIFY(CurrentDbIs(&MainWindow()->workspace().db()));
            QVERIFY(!m_login->isVisible());
            QVERIFY(MainWindow());
            QVERIFY(MainWindow()->isVisible());
            QCOMPARE(MainWindow()->windowTitle(), QStringLiteral("Orlevan"));
            // Stored as typed, blanks included.
            QVERIFY2(folder.iniText().contains(QStringLiteral("UserName=") + name + "\n"),
                     qPrintable(folder.iniText()));
        } else {
            // The first failure in a new window leaves 10 - 1 = 9 attempts.
            QCOMPARE(dialogs->messages(), QStringList{failureMessage(9)});
            QCOMPARE(dialogs->shown.front().style, 64);
            QCOMPARE(dialogs->shown.front().title, MsgTitle);
            QVERIFY(!loggedIn());
            QCOMPARE(m_login->loginFailures(), 1);
            QVERIFY(m_login->isVisible());
            QVERIFY(!MainWindow());
            QVERIFY(!dialogs->endedWith);
            // The name stays as typed; the password field has the focus, its text selected.
            QCOMPARE(user()->Text(), name);
            QCOMPARE(QApplication::focusWidget(), pws());
            QCOMPARE(pws()->selectedText(), password);
            QVERIFY(folder.iniText().contains(QStringLiteral("UserName=previous\n")));
        }
    }

    // Nine failures must not spoil the tenth attempt: the right password still logs in.
    void nineFailuresThenSuccess() {
        TestFolder folder;
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        QStringList expected;
        for (int i = 1; i <= 9; ++i) {
            attempt(QStringLiteral("admin"), QStringLiteral("wrong"));
            expected << failureMessage(10 - i);
        }
        QCOMPARE(dialogs->messages(), expected);
        QCOMPARE(m_login->loginFailures(), 9);
        attempt(QStringLiteral("admin"), QStringLiteral("secret"));
        // The list is unchanged, so the successful attempt showed no message of its own.
        QCOMPARE(dialogs->messages(), expected);
        QVERIFY(loggedIn());
        QVERIFY(MainWindow() && MainWindow()->isVisible());
        QVERIFY(!dialogs->endedWith);
    }

    void tenFailuresEndTheProgramWithoutStoringTheName() {
        TestFolder folder;
        WriteIni(QStringLiteral("UserName"), QStringLiteral("remembered"));
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        for (int i = 1; i <= 9; ++i)
            attempt(QStringLiteral("nobody"), QStringLiteral("x"));
        // Nine failures are not enough to end the program; the scripted dialogs would have
        // recorded it here.
        QVERIFY(!dialogs->endedWith);
        attempt(QStringLiteral("nobody"), QStringLiteral("x"));
        QCOMPARE(dialogs->messages().size(), 10);
        // Index 8 is the ninth message, the last with a countdown; the tenth message has none.
        QCOMPARE(dialogs->messages().at(8), failureMessage(1));
        QCOMPARE(dialogs->messages().last(), Tenth);
        // The end is the last thing recorded, so the user sees the final message before the
        // program goes.
        QCOMPARE(dialogs->shown.back().kind, QStringLiteral("end"));
        QCOMPARE(dialogs->endedWith, std::optional<int>(0));
        QVERIFY(!MainWindow());
        QVERIFY(folder.iniText().contains(QStringLiteral("UserName=remembered\n")));
        QVERIFY(!folder.iniText().contains(QStringLiteral("nobody")));
    }

    void enterInThePasswordFieldLogsIn() {
        TestFolder folder;
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        user()->setText(QStringLiteral("admin"));
        // Filling the name by code does not move the focus, which went to the password box when
        // the window opened with a name in it.
        QCOMPARE(QApplication::focusWidget(), pws());
        QTest::keyClicks(pws(), QStringLiteral("bad"));
        QTest::keyClick(pws(), Qt::Key_Return);
        QCOMPARE(dialogs->messages(), QStringList{failureMessage(9)});
        // The whole text is selected: typing replaces it.
        QTest::keyClicks(pws(), QStringLiteral("secret"));
        QCOMPARE(pws()->text(), QStringLiteral("secret"));
        // Key_Enter is the key on the number pad and has a code of its own, apart from Key_Return
        // used above; both have to log in.
        QTest::keyClick(pws(), Qt::Key_Enter);
        QVERIFY(loggedIn());
        QVERIFY(MainWindow());
    }

    void settingsWithoutUserNameProposeAdmin() {
        TestFolder folder;
        ScopedScriptedDialogs dialogs;
        // Without this precondition the name shown could come from a stored setting instead of the
        // default.
        QVERIFY(!QFile::exists(folder.iniPath()));
        open(folder.dbPath());
        QCOMPARE(user()->Text(), QStringLiteral("admin"));
        QCOMPARE(QApplication::focusWidget(), pws());
    }

    // A name outside ASCII has to survive the lookup and the way into the settings file and back.
    // Level 2 in the table is UserLevel::Administrator.
    void rememberedNameIsShownAndReplacedAfterLogin() {
        TestFolder folder;
        AddUser(folder.db(), QStringLiteral("张三"), QStringLiteral("口令"), 2);
        WriteIni(QStringLiteral("UserName"), QStringLiteral("admin"));
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        QCOMPARE(user()->Text(), QStringLiteral("admin"));
        attempt(QStringLiteral("张三"), QStringLiteral("口令"));
        QVERIFY(loggedIn());
        QCOMPARE(MainWindow()->workspace().session().level(), UserLevel::Administrator);
        QCOMPARE(ReadIni(QStringLiteral("UserName")), QStringLiteral("张三"));
    }

    void emptiedNameTakesTheFocusOnNextActivation() {
        TestFolder folder;
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        QCOMPARE(QApplication::focusWidget(), pws());
        // Emptying the box leaves the focus where it is; the choice between name and password is
        // made again when the window is activated. The second window below exists to take the
        // activation away first.
        user()->setText(QString());
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        m_login->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_login.get()));
        QCOMPARE(QApplication::focusWidget(), user()->inner());
    }

    // The password box shows one "*" for each character typed, as the user window does.
    void passwordShowsOneStarPerCharacter() {
        TestFolder folder;
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        // Five characters, two of them longer than one byte in UTF-8, so five stars show that
        // characters are counted and not bytes.
        typeText(pws(), QStringLiteral("密码ab1"));
        QCOMPARE(pws()->text(), QStringLiteral("密码ab1"));
        QCOMPARE(pws()->displayText(), QStringLiteral("*****"));
    }

    // The row without a name is the critical one: on activation an empty name box would normally
    // take the focus, as emptiedNameTakesTheFocusOnNextActivation() shows, but after a failed
    // login the password box must get it.
    void failedLoginFocusesThePassword_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("a name that is no user") << "nobody";
        QTest::newRow("no name") << "";
    }
    // The message of a failed login takes the activation from the window; when the window
    // is active again the password is typed anew, whatever the activation step's own rule.
    void failedLoginFocusesThePassword() {
        QFETCH(QString, name);
        TestFolder folder;
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        QWidget messageBox; // stands for the real box, a window of its own
        // Called while the scripted message counts as open, so the login window loses its
        // activation in the middle of the attempt, as it would with a real box.
        dialogs->whileOpen = [&](const ScriptedDialogs::Shown&) {
            messageBox.show();
            messageBox.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&messageBox));
            messageBox.hide();
        };
        attempt(name, QStringLiteral("wrong"));
        QCOMPARE(dialogs->messages(), QStringList{failureMessage(9)});
        // Hiding the other window does not have to bring this one back on each platform, so the
        // test activates it itself.
        m_login->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_login.get()));
        QCOMPARE(QApplication::focusWidget(), pws());
        QCOMPARE(pws()->selectedText(), QStringLiteral("wrong"));
    }

    void passwordFieldSelectsAllOnFocus() {
        TestFolder folder;
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        pws()->setText(QStringLiteral("typed"));
        // The focus has to leave the password box first: setFocus() on a box that already has it
        // sends no focus event, and nothing would be selected.
        user()->inner()->setFocus(Qt::OtherFocusReason);
        pws()->setFocus(Qt::OtherFocusReason);
        QCOMPARE(pws()->selectedText(), QStringLiteral("typed"));
    }

    void plainTextPasswordIsAcceptedOnceAndRehashed() {
        TestFolder folder;
        // An old database: the first row named "old" keeps its password in clear; a later
        // row of the same name (never found by the lookups) must stay untouched.
        folder.exec(QStringLiteral(R"(INSERT INTO "tblUser" ("UserName", "Password", "UserID",)"
                                   R"( "UserLevel") VALUES (?, ?, 2, 2), (?, ?, 3, 3))"),
                    {QStringLiteral(" old"), QStringLiteral("plain pw"), QStringLiteral("old"),
                     QStringLiteral("other")});
        ScopedScriptedDialogs dialogs;

        open(folder.dbPath());
        // "plain" is only the beginning of the stored "plain pw". It must count as a failure and
        // must not trigger the rehash. The stored name " old" has a leading blank and is still
        // found by "old".
        attempt(QStringLiteral("old"), QStringLiteral("plain"));
        QCOMPARE(dialogs->messages(), QStringList{failureMessage(9)});
        // Index 0 is the user that comes with the folder, 1 the " old" row inserted above and 2
        // the later row of the same name.
        QCOMPARE(folder.column("tblUser", "Password").at(1), QStringLiteral("plain pw"));

        attempt(QStringLiteral("old"), QStringLiteral("plain pw"));
        QVERIFY(loggedIn());
        QCOMPARE(MainWindow()->workspace().session().level(), UserLevel::Administrator);
        const QStringList passwords = folder.column("tblUser", "Password");
        QVERIFY(IsPasswordHash(passwords.at(1)));
        QVERIFY(VerifyPassword(passwords.at(1), QStringLiteral("plain pw")));
        // The rehash may write only the row that was found; an update by trimmed name would
        // overwrite this one too.
        QCOMPARE(passwords.at(2), QStringLiteral("other"));

        // The next run logs in against the hash.
        m_login.reset();
        DeleteMainWindow();
        dialogs->clear();
        open(folder.dbPath());
        attempt(QStringLiteral("old"), QStringLiteral("plain pw"));
        QVERIFY(dialogs->messages().isEmpty());
        QVERIFY(loggedIn());
        // A password that is already hashed is left as it is; only one in clear is replaced at
        // login.
        QCOMPARE(folder.column("tblUser", "Password").at(1), passwords.at(1));
    }

    // A correct plain-text password while another program writes: the login completes at
    // once, the password stays in clear, and a later login without the lock rehashes it.
    void plainTextPasswordUnderAWriteLock() {
        TestFolder folder;
        folder.exec(QStringLiteral(R"(INSERT INTO "tblUser" ("UserName", "Password", "UserID",)"
                                   R"( "UserLevel") VALUES ('old', 'plain pw', 2, 2))"));
        ScopedScriptedDialogs dialogs;
        {
            // BEGIN IMMEDIATE takes SQLite's write lock but lets others read, so the user is found
            // and only the rehash is blocked. The lock goes with this object at the end of the
            // block, which the second login below relies on.
            OtherProgram other(folder.dbPath(), QStringLiteral("BEGIN IMMEDIATE"));
            open(folder.dbPath());
            attempt(QStringLiteral("old"), QStringLiteral("plain pw"));
            QVERIFY(dialogs->messages().isEmpty());
            QVERIFY(loggedIn());
            QCOMPARE(MainWindow()->workspace().session().level(), UserLevel::Administrator);
            QCOMPARE(dialogs->waits, 0); // the rehash does not wait for the lock
        }
        QCOMPARE(folder.column("tblUser", "Password").at(1), QStringLiteral("plain pw"));

        m_login.reset();
        DeleteMainWindow();
        open(folder.dbPath());
        attempt(QStringLiteral("old"), QStringLiteral("plain pw"));
        QVERIFY(loggedIn());
        const QString stored = folder.column("tblUser", "Password").at(1);
        QVERIFY(IsPasswordHash(stored));
        QVERIFY(VerifyPassword(stored, QStringLiteral("plain pw")));
    }

    // Another program holds the database so that it cannot even be read: one press of 登陆
    // waits once, with the busy cursor, then says so; the attempt does not count.
    void loginWaitsForALockOnce() {
        TestFolder folder;
        ScopedScriptedDialogs dialogs;
        // Unlike BEGIN IMMEDIATE in the test above, this keeps readers out too, so the lookup of
        // the user already fails.
        OtherProgram other(folder.dbPath(), QStringLiteral("BEGIN EXCLUSIVE"));
        open(folder.dbPath()); // opened while the other program holds it
        // Name and password are right, so only the lock can be the cause of the failure.
        attempt(QStringLiteral("admin"), QStringLiteral("secret"));
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY(dialogs->messages().first().startsWith(Busy));
        QCOMPARE(dialogs->waits, 1);
        QVERIFY(!dialogs->busyCursor); // off again before the message
        QVERIFY(!loggedIn());
        QCOMPARE(m_login->loginFailures(), 0);

        // The next press is an action of its own: it waits again, once.
        attempt(QStringLiteral("admin"), QStringLiteral("secret"));
        QCOMPARE(dialogs->waits, 2);
        QCOMPARE(dialogs->messages().size(), 2);

        other.release();
        // Same window and same connection: once the lock is gone the login works without reopening
        // anything, and no third message appears.
        attempt(QStringLiteral("admin"), QStringLiteral("secret"));
        QVERIFY(loggedIn());
        QCOMPARE(dialogs->messages().size(), 2);
    }

    // A name stored by an older version with a line break in it logs in, but never writes
    // lines of its own into the settings file.
    void nameWithALineBreakWritesNoSettingsLine() {
        TestFolder folder;
        // Written out unchanged, this name would end the UserName line after "bob" and add a
        // DataBaseFilePath line, the setting that tells the program at its next start which
        // database to open.
        const QString name = QStringLiteral("bob\nDataBaseFilePath=/other/Data.db");
        AddUser(folder.db(), name, QStringLiteral("pw"), 3);
        WriteIni(QStringLiteral("UserName"), QStringLiteral("admin"));
        const QString before = folder.iniText();
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        attempt(name, QStringLiteral("pw"));
        QVERIFY(loggedIn());
        // The whole text is the same, so the name is not stored in a shortened form either; admin
        // stays the remembered user.
        QCOMPARE(folder.iniText(), before);
        QVERIFY(!folder.iniText().contains(QStringLiteral("/other/")));
    }

    void nullPasswordNeverMatches() {
        TestFolder folder;
        folder.exec(QStringLiteral(R"(INSERT INTO "tblUser" ("UserName", "Password", "UserLevel"))"
                                   R"( VALUES ('nopw', NULL, 3))"));
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        // An empty password is typed against NULL. This must fail and count as an attempt,
        // although an empty stored password would accept it.
        attempt(QStringLiteral("nopw"), QString());
        QCOMPARE(dialogs->messages(), QStringList{failureMessage(9)});
        QVERIFY(!loggedIn());
    }

    void brokenDatabaseShowsItsMessageAndDoesNotCount() {
        TestFolder folder;
        QTemporaryDir other;
        const QString garbage = other.filePath(QStringLiteral("Data.db"));
        {
            QFile f(garbage);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        }
        // Constructing the object on a bad file does not throw; the error comes as a DbError when
        // database() is called.
        const clsCurrentDb broken(garbage);
        QVERIFY(!broken.isOpen());
        QString expected;
        try {
            // The expected text is taken from the same failure instead of being written out here.
            // Should nothing be thrown, expected stays empty and the check below stops the test.
            broken.database();
        } catch (const DbError& e) {
            expected = e.text();
        }
        QVERIFY(!expected.isEmpty());

        ScopedScriptedDialogs dialogs;
        // The window still opens on the unusable file; the error is shown only when 登陆 is pressed.
        open(garbage);
        attempt(QStringLiteral("admin"), QStringLiteral("secret"));
        QCOMPARE(dialogs->messages(), QStringList{expected});
        // No name or password could be checked, so the attempt does not use up one of the ten.
        QCOMPARE(m_login->loginFailures(), 0);
        QVERIFY(!loggedIn());
        QVERIFY(!dialogs->endedWith);
        QVERIFY(m_login->isVisible());
        QVERIFY(button("IsBOK")->isEnabled());

        // The window stays usable: the next press says the same and does not count either.
        dialogs->clear();
        attempt(QStringLiteral("admin"), QStringLiteral("secret"));
        QCOMPARE(dialogs->messages(), QStringList{expected});
        QCOMPARE(m_login->loginFailures(), 0);
        QVERIFY(!dialogs->endedWith);
    }

    void cancelEndsTheProgram() {
        TestFolder folder;
        WriteIni(QStringLiteral("UserName"), QStringLiteral("remembered"));
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        // Differs from the remembered name, so that storing it on 取消 would show in the settings
        // file.
        user()->setText(QStringLiteral("admin"));
        QTest::mouseClick(button("IsBCancel"), Qt::LeftButton);
        QVERIFY(!m_login->isVisible());
        QCOMPARE(dialogs->endedWith, std::optional<int>(0));
        QVERIFY(!MainWindow());
        QVERIFY(folder.iniText().contains(QStringLiteral("UserName=remembered\n")));
    }

    // Escape in either box is 取消: the window goes, the program ends, nothing is stored.
    void escapeIsCancel_data() {
        QTest::addColumn<bool>("inPassword");
        QTest::newRow("user name box") << false;
        QTest::newRow("password box") << true;
    }
    void escapeIsCancel() {
        QFETCH(bool, inPassword);
        TestFolder folder;
        WriteIni(QStringLiteral("UserName"), QStringLiteral("remembered"));
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        user()->setText(QStringLiteral("admin"));
        // The cast gives both branches the common type QWidget*. For the name it is the inner box
        // that receives the keys.
        QWidget* box = inPassword ? static_cast<QWidget*>(pws()) : user()->inner();
        box->setFocus();
        // The focus change may need a turn of the event loop, so it is waited for before the key
        // is sent.
        QTRY_COMPARE(QApplication::focusWidget(), box);
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!m_login->isVisible());
        QCOMPARE(dialogs->endedWith, std::optional<int>(0));
        QVERIFY(!MainWindow());
        QVERIFY(dialogs->messages().isEmpty());
        QVERIFY(folder.iniText().contains(QStringLiteral("UserName=remembered\n")));
    }

    void closingBeforeLoginOpensNothing() {
        TestFolder folder;
        ScopedScriptedDialogs dialogs;
        open(folder.dbPath());
        // With this attribute Qt counts the window among those whose closing ends the application,
        // so close() needs no explicit end.
        QVERIFY(m_login->testAttribute(Qt::WA_QuitOnClose));
        QVERIFY(m_login->close());
        QVERIFY(!MainWindow());
        QVERIFY(!loggedIn());
        // Not even an end is recorded, in contrast to 取消 and Escape, which end the program with
        // code 0.
        QVERIFY(dialogs->shown.empty());
    }
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
