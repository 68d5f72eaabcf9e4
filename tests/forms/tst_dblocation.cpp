// The question for the database's location: a database found is opened without asking,
// else the question comes until a file or a server that lets us in is named (its password
// asked once, kept in memory, never written); an empty answer ends the program.
#include "data/currentdb.h"
#include "data/ini.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "forms/dblocation.h"
#include "support/files.h"
#include "support/pgtest.h"
#include "support/scripteddialogs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString kPrompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");

} // namespace

// QTest keeps column values in a QVariant, so the optional type must be known to the metatype
// system before addColumn and QFETCH use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)

class TstDbLocation : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Full path of the settings file that WriteIni and ReadIni use by default once init has moved
    // the program folder. Tests read it directly to compare its bytes.
    QString m_ini;
    QString m_location; // a server database with the layout, reached without a password

    // The same database as the role that must give a password.
    QString passwordLocation() const { return AsPasswordRole(m_location); }
    // The server cases make their database first.
    void makeServerDatabase() {
        // Each call makes another database, so no server case sees the rows of an earlier one.
        // CreateDatabase then gives it the layout.
        m_location = TestServer().createDatabase();
        CreateDatabase(m_location, {});
    }

private slots:
    // Runs once, before the first init. Every location that passwordLocation returns relies on
    // this role being there.
    void initTestCase() { MakePasswordRole(); }

    // Each test starts with an empty program folder: no Data.db, no settings file and no password
    // remembered. The folder must be set before any call to GetDbPath, ReadIni or WriteIni, since
    // all of them look there.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        SetAppDirForTesting(m_dir->path());
        m_ini = m_dir->filePath("UserDefault.ini");
        ForgetServerPasswords();
    }

    // QTest runs this after a failed test too, so the process-wide state (current database,
    // program folder, passwords) does not reach the next one.
    void cleanup() {
        SetCurrentDb(nullptr);
        SetAppDirForTesting(QString());
        ForgetServerPasswords();
    }

    // Both files exist, so only the order of preference decides. The content "x" is no database:
    // GetDbPath goes by the file being there and does not open it.
    void dbInProgramFolderWins() {
        ScopedScriptedDialogs dialogs;
        WriteAllBytes(m_dir->filePath("Data.db"), "x");
        WriteAllBytes(m_dir->filePath("elsewhere.db"), "x");
        const QByteArray ini =
            "[UserDefault]\nDataBaseFilePath=" + m_dir->filePath("elsewhere.db").toUtf8() + "\n";
        WriteAllBytes(m_ini, ini);
        QCOMPARE(GetDbPath(), m_dir->filePath("Data.db"));
        // Byte for byte the same: finding Data.db must not replace the location the user had
        // remembered.
        QCOMPARE(ReadAllBytes(m_ini), ini);
        QVERIFY(dialogs->shown.empty());
    }

    void rememberedPathUsed() {
        ScopedScriptedDialogs dialogs;
        // Folder and file name are both outside ASCII, so the path has to survive being written to
        // the settings and read back.
        const QString db = m_dir->filePath("数据/库.db");
        QDir(m_dir->path()).mkdir("数据");
        WriteAllBytes(db, "x");
        WriteIni("DataBaseFilePath", db);
        // Taken after WriteIni, so a difference later could only come from GetDbPath rewriting the
        // file.
        const QByteArray ini = ReadAllBytes(m_ini);
        QCOMPARE(GetDbPath(), db);
        QCOMPARE(ReadAllBytes(m_ini), ini);
        QVERIFY(dialogs->shown.empty());
    }

    void questionLoop() {
        ScopedScriptedDialogs dialogs;
        WriteIni("DataBaseFilePath", m_dir->filePath("gone.db")); // no longer there
        const QString db = m_dir->filePath("real.db");
        WriteAllBytes(db, "x");
        // Three rounds: a file that does not exist, a folder that exists but is no file, then the
        // real file. Each has blanks or a tab around it, which must be trimmed before the check.
        dialogs->inputAnswers = {QString("  /no/such/Data.db  "), m_dir->path() + " ",
                                 "\t " + db + "  "};
        QCOMPARE(GetDbPath(), db);
        QCOMPARE(int(dialogs->shown.size()), 3);
        // The first question proposes a fixed path, not the vanished gone.db. Each later one
        // proposes the previous answer, already trimmed, so that it can be corrected.
        const QStringList proposed{"/mnt/share/Data.db", "/no/such/Data.db", m_dir->path()};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(dialogs->shown[size_t(i)].kind, "input");
            QCOMPARE(dialogs->shown[size_t(i)].text, kPrompt);
            QCOMPARE(dialogs->shown[size_t(i)].title, MsgTitle);
            QCOMPARE(dialogs->shown[size_t(i)].proposed, proposed[i]);
        }
        // The settings receive the accepted answer without its tab and blanks; otherwise the next
        // start would not find the file.
        QCOMPARE(ReadIni("DataBaseFilePath"), db);
        QVERIFY(!dialogs->endedWith);
    }

    void longRememberedPathIsFound() {
        ScopedScriptedDialogs dialogs;
        QString folder = m_dir->path();
        // Counted in UTF-8 bytes, not characters: each round adds 16 bytes (a slash and five
        // characters of three). The whole path passes 200 while each single folder name stays
        // short.
        while (folder.toUtf8().size() < 200)
            folder += "/长路径目录";
        QVERIFY(QDir().mkpath(folder));
        const QString db = folder + "/Data.db";
        WriteAllBytes(db, "x");
        WriteIni("DataBaseFilePath", db);
        QCOMPARE(GetDbPath(), db);
        QVERIFY(dialogs->shown.empty());
    }

    // Three ways to give no location: the box cancelled (no value), a null string, and blanks that
    // trimming leaves empty.
    void emptyAnswerEndsTheProgram_data() {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::newRow("cancel") << std::optional<QString>();
        QTest::newRow("cleared") << std::optional<QString>(QString());
        QTest::newRow("blanks") << std::optional<QString>(QString("   "));
    }
    void emptyAnswerEndsTheProgram() {
        QFETCH(std::optional<QString>, answer);
        ScopedScriptedDialogs dialogs;
        // The wrong path comes first, so the empty answer is met in the second round of the loop.
        dialogs->inputAnswers = {QString("/no/such.db"), answer};
        QCOMPARE(GetDbPath(), QString());
        QCOMPARE(dialogs->endedWith, std::optional<int>(0));
        QCOMPARE(int(dialogs->shown.size()), 3); // two questions, then the end; no message
        QCOMPARE(dialogs->shown.back().kind, "end");
        // The refused /no/such.db was not remembered either: a location is stored only once it is
        // accepted.
        QVERIFY(!QFile::exists(m_ini));
    }

    void questionAcceptsAServerAndRemembersIt() {
        makeServerDatabase();
        ScopedScriptedDialogs dialogs;
        dialogs->inputAnswers = {m_location};
        QCOMPARE(GetDbPath(), m_location);
        QCOMPARE(ReadIni(QStringLiteral("DataBaseFilePath")), m_location);
        // The next start opens it without asking.
        dialogs->clear();
        QCOMPARE(GetDbPath(), m_location);
        QVERIFY(dialogs->shown.empty());
        SetCurrentDb(std::make_unique<clsCurrentDb>(GetDbPath()));
        // The test adds no rows itself; the seven come with the layout. Reading them shows that
        // the returned location opens as a working database.
        QCOMPARE(CurrentDb().OpenXMl(QStringLiteral("xls标准缝纫工艺表"))->RecordCount(), 7);
    }

    // A wrong password is said and asked again; the right one works for the whole run
    // and is written nowhere.
    void passwordAskedOnceKeptInMemoryOnly() {
        makeServerDatabase();
        ScopedScriptedDialogs dialogs;
        dialogs->inputAnswers = {passwordLocation()};
        dialogs->passwordAnswers = {QStringLiteral("wrong"), PasswordRolePassword};
        // The location comes back just as it was typed, without the password in it.
        QCOMPARE(GetDbPath(), passwordLocation());
        QStringList kinds;
        for (const auto& s : dialogs->shown)
            kinds << s.kind;
        // After "wrong" only the password is asked again; the location is not, because the server
        // itself was reached.
        QCOMPARE(kinds, (QStringList{"input", "password", "message", "password"}));
        QVERIFY(dialogs->shown[1].text.contains(QStringLiteral("orlevan_pw")));
        QVERIFY(dialogs->shown[2].text.startsWith(QStringLiteral("密码错误")));
        // This second GetDbPath finds the location in the settings and the password in memory.
        // Opening the database uses that password too, so the count of dialogs stays at four.
        SetCurrentDb(std::make_unique<clsCurrentDb>(GetDbPath()));
        QVERIFY(CurrentDb().isOpen());
        QCOMPARE(dialogs->shown.size(), size_t(4)); // not asked again
        QVERIFY(!ReadAllBytes(m_dir->filePath(QStringLiteral("UserDefault.ini")))
                     .contains(PasswordRolePassword.toUtf8()));
    }

    void cancelledPasswordAsksForTheLocationAgain() {
        makeServerDatabase();
        ScopedScriptedDialogs dialogs;
        // The second, missing answer ends the loop; without it the location would be asked for
        // again.
        dialogs->inputAnswers = {passwordLocation(), std::nullopt};
        dialogs->passwordAnswers = {std::nullopt};
        QCOMPARE(GetDbPath(), QString());
        QCOMPARE(dialogs->shown.size(), size_t(4)); // question, password, question, end
        QCOMPARE(dialogs->shown[2].kind, QStringLiteral("input"));
        // The location is proposed again, so a user who cancelled by mistake need only confirm it.
        QCOMPARE(dialogs->shown[2].proposed, passwordLocation());
        QVERIFY(dialogs->endedWith.has_value());
    }

    void unreachableServerIsSaidAndAskedAgain() {
        makeServerDatabase();
        ScopedScriptedDialogs dialogs;
        // A host that begins with a slash is a folder for a local socket. This one does not exist,
        // so connecting fails without any network.
        const QString nowhere =
            QStringLiteral("postgresql:///x?host=%1/none&user=postgres").arg(m_dir->path());
        // The failing location comes from the settings, so the message appears before the first
        // question. A remembered file that is gone, as in questionLoop, brings the question alone.
        WriteIni(QStringLiteral("DataBaseFilePath"), nowhere);
        dialogs->inputAnswers = {m_location};
        QCOMPARE(GetDbPath(), m_location);
        QCOMPARE(dialogs->shown.size(), size_t(2));
        QCOMPARE(dialogs->shown[0].kind, QStringLiteral("message"));
        QVERIFY2(dialogs->shown[0].text.startsWith(QStringLiteral("无法连接数据库服务器")),
                 qPrintable(dialogs->shown[0].text));
        QCOMPARE(dialogs->shown[1].proposed, nowhere); // offered again to correct
    }
};

// No widget is created here: the scripted dialogs answer in place of real ones, so an application
// object without a GUI is enough.
QTEST_GUILESS_MAIN(TstDbLocation)
#include "tst_dblocation.moc"
