// The first start: when no database is found, the offer before the login (open an
// existing file, create an empty or a demo database in the data folder with a password
// asked twice, type the location, cancel), driven through the real windows.

#include "app/frmfirststart.h"
#include "app/frmlogin.h"
#include "app/mdifrm.h"
#include "data/currentdb.h"
#include "data/datafolder.h"
#include "data/ini.h"
#include "data/password.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "data/session.h"
#include "platform/dberror.h"
#include "setup/newdatabase.h"
#include "support/apptest.h"
#include "support/pgtest.h"
#include "support/scripteddialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

namespace {

const QString Mismatch = QStringLiteral("两次输入的密码不一致,请重新输入!");
const QString Empty = QStringLiteral("密码不能为空,请输入密码!");

// Acts on the modal windows as they come up: each step waits until the active modal
// window has its object name, then acts on it with the mouse and the keyboard.
class ModalScript {
public:
    using Action = std::function<void(QWidget*)>;

    void then(const QString& window, Action action) { m_steps.push_back({window, action}); }
    void start() {
        QTimer::singleShot(0, [this] { poll(); });
    }
    bool finished() const { return m_steps.empty(); }

    static void click(QWidget* window, const char* button) {
        auto* b = window->findChild<QPushButton*>(QString::fromLatin1(button));
        QVERIFY2(b, button);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void type(QWidget* window, const char* box, const QString& text) {
        auto* edit = window->findChild<QLineEdit*>(QString::fromLatin1(box));
        QVERIFY2(edit, box);
        edit->setFocus();
        edit->clear();
        // Key by key, as typed; a character with no key of its own comes as its text.
        for (const QChar c : text) {
            if (c.unicode() < 128) {
                QTest::keyClick(edit, c.toLatin1());
            } else {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(edit, &press);
            }
        }
    }

private:
    struct Step {
        QString window;
        Action action;
    };
    void poll() {
        if (m_steps.empty())
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != m_steps.front().window || !modal->isVisible()) {
            QTimer::singleShot(10, [this] { poll(); });
            return;
        }
        const Step step = m_steps.front();
        m_steps.pop_front();
        // The next step is looked for after this one's action: it may open a window.
        QTimer::singleShot(0, [this] { poll(); });
        step.action(modal);
    }
    std::deque<Step> m_steps;
};

void setPasswords(ModalScript& script, const QString& first, const QString& second) {
    script.then(QStringLiteral("frmNewAdmin"), [first, second](QWidget* w) {
        ModalScript::type(w, "txtPassword", first);
        ModalScript::type(w, "txtPasswordAgain", second);
        // Never shown: one "*" for each character typed.
        QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("txtPassword"))->displayText(),
                 QString(first.size(), QLatin1Char('*')));
        ModalScript::click(w, "cmdOK");
    });
}

void choose(ModalScript& script, const char* button) {
    script.then(QStringLiteral("frmFirstStart"),
                [button](QWidget* w) { ModalScript::click(w, button); });
}

int count(const QString& table) {
    QSqlQuery q(CurrentDb().database());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)) || !q.next())
        return -1;
    return q.value(0).toInt();
}

QVariant storedPassword(const QString& user) {
    QSqlQuery q(CurrentDb().database());
    q.prepare(QStringLiteral("SELECT \"Password\", \"UserLevel\" FROM \"tblUser\" WHERE "
                             "\"UserName\" = ?"));
    q.addBindValue(user);
    if (!q.exec() || !q.next())
        return QVariant();
    return q.value(0);
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

constexpr auto ReadOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class TestFirstStart : public QObject {
    Q_OBJECT

    // An installed program: a read-only program folder, the data folder in the user's
    // XDG_DATA_HOME.
    std::unique_ptr<QTemporaryDir> m_program;
    std::unique_ptr<QTemporaryDir> m_home;
    QByteArray m_oldDataHome;

    QString dataFolder() const { return m_home->filePath(QStringLiteral("Orlevan")); }

    // The start's question; the database it opened becomes the current one.
    bool runOffer(ModalScript& script) {
        script.start();
        std::unique_ptr<clsCurrentDb> db = OpenDatabaseAtStart();
        [&] { QVERIFY2(script.finished(), "every scripted window came up"); }();
        const bool chosen = db != nullptr;
        if (db)
            SetCurrentDb(std::move(db));
        return chosen;
    }

private slots:
    void initTestCase() {
        QApplication::setApplicationName(QStringLiteral("Orlevan"));
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
    }
    void init() {
        m_program = std::make_unique<QTemporaryDir>();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(QFile::setPermissions(m_program->path(), ReadOnly));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path()));
        SetAppDirForTesting(m_program->path());
    }
    void cleanup() {
        DeleteMainWindow();
        SetCurrentDb(nullptr);
        SetAppDirForTesting(QString());
        QFile::setPermissions(m_program->path(), ReadOnly | QFile::WriteOwner);
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    void foundDatabaseShowsNoOffer() {
        QVERIFY(QDir().mkpath(dataFolder()));
        NewDatabase db{dataFolder() + QStringLiteral("/Data.db"), QStringLiteral("pw"), false};
        CreateNewDatabase(db);
        ScopedScriptedDialogs dialogs;
        const std::unique_ptr<clsCurrentDb> opened = OpenDatabaseAtStart();
        QVERIFY(dialogs->shown.empty());
        QVERIFY(opened && opened->isOpen()); // opened here, for the login that follows
        QCOMPARE(opened->path(), db.path);
    }

    // A server the settings remember is reached at start: its password is asked there, once,
    // and the login that follows on that connection asks nothing more.
    void rememberedServerIsAskedForAtStart() {
        MakePasswordRole();
        const QString location = TestServer().createDatabase();
        DatabaseOptions options;
        options.adminPassword = QStringLiteral("pw");
        CreateDatabase(location, options);
        QVERIFY(QDir().mkpath(dataFolder()));
        QVERIFY(WriteIni(QStringLiteral("DataBaseFilePath"), AsPasswordRole(location)));
        ForgetServerPasswords();
        ScopedScriptedDialogs dialogs;
        dialogs->passwordAnswers = {PasswordRolePassword};
        std::unique_ptr<clsCurrentDb> db = OpenDatabaseAtStart();
        QVERIFY(db && db->isOpen());
        QCOMPARE(dialogs->shown.size(), size_t(1));
        QCOMPARE(dialogs->shown.front().kind, QStringLiteral("password"));

        dialogs->clear();
        FrmLogin login(std::move(db));
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        login.findChild<QLineEdit*>(QStringLiteral("txtPws"))->setText(QStringLiteral("pw"));
        QTest::mouseClick(login.findChild<QPushButton*>(QStringLiteral("IsBOK")), Qt::LeftButton);
        QVERIFY(MainWindow() && MainWindow()->workspace().session().loggedIn());
        QVERIFY(dialogs->shown.empty());
        DeleteMainWindow();
        ForgetServerPasswords();
    }

    // Create empty / create demo: the password is asked twice until both agree and are
    // not empty; the database lands in the data folder with its image folder; it is the
    // current database and the login that follows works with the password set.
    void createInTheDataFolder_data() {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<bool>("demo");
        QTest::newRow("empty") << QByteArray("cmdEmpty") << false;
        QTest::newRow("demo") << QByteArray("cmdDemo") << true;
    }
    void createInTheDataFolder() {
        QFETCH(QByteArray, button);
        QFETCH(bool, demo);
        ScopedScriptedDialogs dialogs;
        ModalScript script;
        choose(script, button.constData());
        setPasswords(script, QStringLiteral("布料1"), QStringLiteral("布料2"));
        setPasswords(script, QString(), QString());
        setPasswords(script, QStringLiteral("布料1"), QStringLiteral("布料1"));
        QVERIFY(runOffer(script));

        const QString path = dataFolder() + QStringLiteral("/Data.db");
        QCOMPARE(
            dialogs->messages(),
            (QStringList{Mismatch, Empty,
                         QStringLiteral("已新建数据库 %1。\n请以用户 admin 和刚才设置的密码登陆。")
                             .arg(path)}));
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(CurrentDb().path(), path);
        const QVariant stored = storedPassword(QStringLiteral("admin"));
        QVERIFY(IsPasswordHash(stored.toString()));
        QVERIFY(VerifyPassword(stored, QStringLiteral("布料1")));
        QCOMPARE(count(QStringLiteral("tblUser")), 1);
        QCOMPARE(count(QStringLiteral("tblProduct")) > 0, demo);
        const QStringList images = entries(dataFolder() + QStringLiteral("/tu"));
        QVERIFY(images.contains(QStringLiteral("单线缝标样图像.jpg")));
        QVERIFY(images.contains(QStringLiteral("双线缝标样图像.jpg")));
        QCOMPARE(images.size() > 2, demo);
        QCOMPARE(entries(m_program->path()), QStringList{}); // nothing beside the program

        // The login that follows: admin with the password set, remembered in the user's
        // settings file.
        FrmLogin login(std::make_unique<clsCurrentDb>(CurrentDb().path()));
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        login.findChild<QLineEdit*>(QStringLiteral("txtPws"))->setText(QStringLiteral("布料1"));
        QTest::mouseClick(login.findChild<QPushButton*>(QStringLiteral("IsBOK")), Qt::LeftButton);
        QVERIFY(MainWindow() && MainWindow()->workspace().session().loggedIn());
        QCOMPARE(ReadIni(QStringLiteral("UserName")), QStringLiteral("admin"));
        QVERIFY(QFileInfo::exists(dataFolder() + QStringLiteral("/UserDefault.ini")));
    }

    // 取消 in the password window goes back to the offer; nothing is created.
    void passwordCancelledGoesBack() {
        ScopedScriptedDialogs dialogs;
        ModalScript script;
        choose(script, "cmdDemo");
        script.then(QStringLiteral("frmNewAdmin"), [](QWidget* w) {
            ModalScript::type(w, "txtPassword", QStringLiteral("x"));
            ModalScript::click(w, "cmdCancel");
        });
        choose(script, "cmdCancel");
        QVERIFY(!runOffer(script));
        QCOMPARE(dialogs->endedWith, std::optional<int>(0));
        QVERIFY(!QFileInfo::exists(dataFolder() + QStringLiteral("/Data.db")));
        QVERIFY(!QFileInfo::exists(dataFolder() + QStringLiteral("/tu")));
    }

    // A database file already where the new one would go (a folder of that name here,
    // which FindDbPath does not take for a database) is never replaced.
    void createRefusesAnExistingPath() {
        QVERIFY(QDir().mkpath(dataFolder() + QStringLiteral("/Data.db")));
        ScopedScriptedDialogs dialogs;
        ModalScript script;
        choose(script, "cmdEmpty");
        choose(script, "cmdCancel");
        QVERIFY(!runOffer(script));
        QCOMPARE(dialogs->shown.size(), 2u);
        QCOMPARE(dialogs->shown[0].text,
                 QStringLiteral("%1 已经存在,未做任何改动").arg(dataFolder() + "/Data.db"));
        QCOMPARE(dialogs->shown[1].kind, QStringLiteral("end"));
    }

    // Open: a file chosen in the file dialog becomes the current database and is
    // remembered; one that is not a database of this program is refused and the offer
    // stays; a cancelled file dialog changes nothing.
    void openAnExistingFile() {
        QTemporaryDir elsewhere;
        const QString db = elsewhere.filePath(QStringLiteral("实验室/Data.db"));
        QVERIFY(QDir().mkpath(elsewhere.filePath(QStringLiteral("实验室"))));
        CreateNewDatabase({db, QStringLiteral("pw"), true});
        const QString junk = elsewhere.filePath(QStringLiteral("notes.db"));
        {
            QFile f(junk);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a database at all, just some text that fills a page or two");
        }

        ScopedScriptedDialogs dialogs;
        dialogs->fileAnswers = {QString(), junk, db};
        ModalScript script;
        choose(script, "cmdOpen"); // cancelled
        choose(script, "cmdOpen"); // junk
        choose(script, "cmdOpen"); // the database
        QVERIFY(runOffer(script));
        QCOMPARE(dialogs->shown.size(), 4u); // three file dialogs, one message
        QCOMPARE(dialogs->shown[2].kind, QStringLiteral("message"));
        QCOMPARE(CurrentDb().path(), db);
        QCOMPARE(ReadIni(QStringLiteral("DataBaseFilePath")), db);
        SetCurrentDb(nullptr);
        QCOMPARE(FindDbPath(), db); // the next start finds it without asking
        QVERIFY(!QFileInfo::exists(dataFolder() + QStringLiteral("/Data.db")));
    }

    // A database that cannot be used is tried before the login: the offer names the file
    // and why, without the database's own words in the sentence; creating in its place is
    // refused, another one can be opened; the file itself is never changed.
    void unusableDatabaseIsNamedBeforeTheLogin_data() {
        QTest::addColumn<QString>("where"); // "data folder" or "remembered"
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        const QByteArray garbage(4096, 'x');
        QTest::newRow("garbage in the data folder")
            << "data folder" << garbage << QStringLiteral("数据库文件已损坏或不是数据库文件。");
        QTest::newRow("another program's database")
            << "data folder" << QByteArray()
            << QStringLiteral("其中没有用户表,不是本程序的数据库。");
        QTest::newRow("remembered file is garbage")
            << "remembered" << garbage << QStringLiteral("数据库文件已损坏或不是数据库文件。");
    }
    void unusableDatabaseIsNamedBeforeTheLogin() {
        QFETCH(QString, where);
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir elsewhere;
        const QString good = elsewhere.filePath(QStringLiteral("good.db"));
        CreateNewDatabase({good, QStringLiteral("pw"), false});
        const bool inDataFolder = where == u"data folder";
        const QString bad = inDataFolder ? dataFolder() + QStringLiteral("/Data.db")
                                         : elsewhere.filePath(QStringLiteral("old.db"));
        QVERIFY(QDir().mkpath(QFileInfo(bad).absolutePath()));
        if (content.isEmpty()) {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "other");
            other.setDatabaseName(bad);
            QVERIFY(other.open());
            QVERIFY(QSqlQuery(other).exec(QStringLiteral("CREATE TABLE notes (t TEXT)")));
            other.close();
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        } else {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        if (!inDataFolder)
            WriteIni(QStringLiteral("DataBaseFilePath"), bad);
        const auto bytes = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = bytes(bad);

        ScopedScriptedDialogs dialogs;
        dialogs->fileAnswers = {good};
        ModalScript script;
        QString intro;
        script.then(QStringLiteral("frmFirstStart"), [&](QWidget* w) {
            intro = w->findChild<QLabel*>(QStringLiteral("lblIntro"))->text();
            ModalScript::click(w, inDataFolder ? "cmdEmpty" : "cmdOpen");
        });
        if (inDataFolder)
            choose(script, "cmdOpen");
        QVERIFY(runOffer(script));

        QVERIFY2(intro.startsWith(QStringLiteral("数据库 %1 无法使用:%2").arg(bad, reason)),
                 qPrintable(intro));
        QVERIFY2(!intro.contains(QStringLiteral("not a database")), qPrintable(intro));
        if (inDataFolder)
            QCOMPARE(dialogs->messages(),
                     QStringList{QStringLiteral("%1 已经存在,未做任何改动").arg(bad)});
        else
            QVERIFY(dialogs->messages().isEmpty());
        QCOMPARE(CurrentDb().path(), good);
        QCOMPARE(bytes(bad), before);
        QVERIFY(!entries(dataFolder()).contains(QStringLiteral("tu"))); // nothing was made
    }

    // The remembered database is gone: the offer says which one.
    void missingRememberedDatabaseIsNamed() {
        QTemporaryDir elsewhere;
        const QString gone = elsewhere.filePath(QStringLiteral("实验室/Data.db"));
        WriteIni(QStringLiteral("DataBaseFilePath"), gone);
        ScopedScriptedDialogs dialogs;
        ModalScript script;
        QString intro;
        script.then(QStringLiteral("frmFirstStart"), [&](QWidget* w) {
            intro = w->findChild<QLabel*>(QStringLiteral("lblIntro"))->text();
            ModalScript::click(w, "cmdCancel");
        });
        QVERIFY(!runOffer(script));
        QVERIFY2(intro.startsWith(QStringLiteral("上次使用的数据库 %1 已不存在").arg(gone)),
                 qPrintable(intro));
        QCOMPARE(ReadIni(QStringLiteral("DataBaseFilePath")), gone); // still remembered
    }

    // A data folder that cannot be made: the offer says so, and 新建 says that rather than
    // that a folder does not exist.
    void dataFolderThatCannotBeMadeIsSaid() {
        const QString file = m_home->filePath(QStringLiteral("plain"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        qputenv("XDG_DATA_HOME", QFile::encodeName(file));
        const QString folder = file + QStringLiteral("/Orlevan");
        ScopedScriptedDialogs dialogs;
        ModalScript script;
        QString intro;
        script.then(QStringLiteral("frmFirstStart"), [&](QWidget* w) {
            intro = w->findChild<QLabel*>(QStringLiteral("lblIntro"))->text();
            ModalScript::click(w, "cmdDemo");
        });
        choose(script, "cmdCancel");
        QVERIFY(!runOffer(script));
        QVERIFY2(intro.contains(QStringLiteral("无法创建数据文件夹 ") + folder), qPrintable(intro));
        QCOMPARE(dialogs->messages().size(), 1);
        const QString said = dialogs->messages().front();
        QVERIFY2(SentenceOf(said).startsWith(QStringLiteral("无法创建数据文件夹 ") + folder),
                 qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("不存在")), qPrintable(said));
    }

    // 取消, closing the window, and the empty answer to the location question all end
    // the program the same way; typing a location works as before.
    void cancelAndTypedLocation_data() {
        QTest::addColumn<QByteArray>("button"); // empty: the window is closed (Esc)
        QTest::addColumn<std::optional<QString>>("typed");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("cancel") << QByteArray("cmdCancel") << std::optional<QString>() << false;
        QTest::newRow("escape") << QByteArray() << std::optional<QString>() << false;
        QTest::newRow("empty answer")
            << QByteArray("cmdType") << std::optional<QString>(QString()) << false;
        QTest::newRow("typed") << QByteArray("cmdType") << std::optional<QString>(QString("*"))
                               << true;
    }
    void cancelAndTypedLocation() {
        QFETCH(QByteArray, button);
        QFETCH(std::optional<QString>, typed);
        QFETCH(bool, chosen);
        QTemporaryDir elsewhere;
        const QString db = elsewhere.filePath(QStringLiteral("Data.db"));
        CreateNewDatabase({db, QStringLiteral("pw"), false});
        if (typed && *typed == QLatin1String("*"))
            typed = db;

        ScopedScriptedDialogs dialogs;
        dialogs->inputAnswers = {typed};
        ModalScript script;
        script.then(QStringLiteral("frmFirstStart"), [button](QWidget* w) {
            if (button.isEmpty())
                QTest::keyClick(w, Qt::Key_Escape);
            else
                ModalScript::click(w, button.constData());
        });
        QCOMPARE(runOffer(script), chosen);
        QCOMPARE(dialogs->endedWith.has_value(), !chosen);
        if (chosen) {
            QCOMPARE(CurrentDb().path(), db);
            QCOMPARE(ReadIni(QStringLiteral("DataBaseFilePath")), db);
        } else {
            QCOMPARE(*dialogs->endedWith, 0);
        }
        QVERIFY(!QFileInfo::exists(dataFolder() + QStringLiteral("/Data.db")));
        QCOMPARE(entries(m_program->path()), QStringList{});
    }
};

QTEST_MAIN(TestFirstStart)
#include "tst_firststart.moc"
