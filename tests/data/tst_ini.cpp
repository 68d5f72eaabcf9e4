// The program folder, the settings file and the search for the database file.
#include "data/ini.h"
#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const QString kPrompt = QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!");

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class TstIni : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_ini;

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        SetAppDirForTesting(m_dir->path());
        m_ini = m_dir->filePath("UserDefault.ini");
    }
    void cleanup() { SetAppDirForTesting(QString()); }

    void appDir() {
        SetAppDirForTesting(QString());
        QCOMPARE(AppDir(), QCoreApplication::applicationDirPath() + "/");
        SetAppDirForTesting("/opt/orlevan");
        QCOMPARE(AppDir(), "/opt/orlevan/");
        SetAppDirForTesting("/opt/orlevan/");
        QCOMPARE(AppDir(), "/opt/orlevan/");
        SetAppDirForTesting("/"); // a root keeps its one separator
        QCOMPARE(AppDir(), "/");
    }

    void missingFileReadsEmpty() {
        QCOMPARE(ReadIni("UserName"), QString());
        QCOMPARE(ReadIni("UserName", QString(), m_dir->filePath("other.ini")), QString());
        QVERIFY(!QFile::exists(m_ini)); // reading never creates it
    }

    void defaultWrittenBack() {
        QCOMPARE(ReadIni("UserName", "admin"), "admin");
        QCOMPARE(readAll(m_ini), QByteArray("[UserDefault]\nUserName=admin\n"));
        QCOMPARE(ReadIni("UserName"), "admin");

        // An empty value counts as absent.
        writeAll(m_ini, "[UserDefault]\nUserName=\nDataBaseFilePath=/x\n");
        QCOMPARE(ReadIni("UserName", "admin"), "admin");
        QCOMPARE(readAll(m_ini),
                 QByteArray("[UserDefault]\nUserName=admin\nDataBaseFilePath=/x\n"));

        // A stored name is returned and the file left as it was.
        writeAll(m_ini, "[UserDefault]\r\nUserName=张三\r\n");
        QCOMPARE(ReadIni("UserName", "admin"), "张三");
        QCOMPARE(readAll(m_ini), QByteArray("[UserDefault]\r\nUserName=张三\r\n"));

        // With a file given the default is not used.
        const QString other = m_dir->filePath("other.ini");
        QCOMPARE(ReadIni("UserName", "admin", other), QString());
        QVERIFY(!QFile::exists(other));
    }

    void cutAt78Bytes_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("read");
        const QString a77(77, 'a'), a76(76, 'a'), a75(75, 'a'), a78(78, 'a');
        QTest::newRow("78 bytes whole") << a78 << a78;
        QTest::newRow("longer ascii cut") << a78 + "bcdef" << a78;
        QTest::newRow("character across the cut (77+3)") << a77 + "中文" << a77;
        QTest::newRow("character across the cut (76+3)") << a76 + "中文" << a76;
        QTest::newRow("character ending at the cut (75+3)") << a75 + "中文" << a75 + "中";
        QTest::newRow("all chinese") << QString(30, QChar(0x4E2D)) << QString(26, QChar(0x4E2D));
        QTest::newRow("four-byte character (76+4)")
            << a76 + QString::fromUtf8("\xF0\x9F\x98\x80") << a76;
        QTest::newRow("short") << "short value"
                               << "short value";
    }
    void cutAt78Bytes() {
        QFETCH(QString, stored);
        QFETCH(QString, read);
        WriteIni("DataBaseFilePath", stored);
        QVERIFY(readAll(m_ini).contains(stored.toUtf8())); // written whole
        QCOMPARE(ReadIni("DataBaseFilePath"), read);
        QVERIFY(read.toUtf8().size() <= 78);
    }

    void writeKeepsOtherKeysAndSections() {
        const QByteArray before = "; settings\n[Other]\nUserName=elsewhere\n\n[UserDefault]\n"
                                  "UserName=old\nDataBaseFilePath=/data/Data.db\n\n[Third]\nk=v\n";
        writeAll(m_ini, before);
        WriteIni("UserName", "new");
        QByteArray expected = before;
        expected.replace("UserName=old", "UserName=new");
        QCOMPARE(readAll(m_ini), expected);
        QCOMPARE(ReadIni("UserName"), "new");
        QCOMPARE(ReadIni("DataBaseFilePath"), "/data/Data.db");

        // A new key goes at the end of its section, before the blank line.
        WriteIni("Extra", "1");
        expected.replace("DataBaseFilePath=/data/Data.db\n",
                         "DataBaseFilePath=/data/Data.db\nExtra=1\n");
        QCOMPARE(readAll(m_ini), expected);
    }

    void sectionMissingIsAppended() {
        writeAll(m_ini, "[Other]\r\na=1\r\n");
        WriteIni("UserName", "u");
        QCOMPARE(readAll(m_ini), QByteArray("[Other]\r\na=1\r\n[UserDefault]\r\nUserName=u\r\n"));
        QCOMPARE(ReadIni("UserName"), "u");
        QCOMPARE(ReadIni("a"), QString()); // another section's key is not ours
    }

    void profileReading() {
        writeAll(m_ini, "\xEF\xBB\xBF[userdefault]\n  username =  spaced  \nq=\"quoted \"\n"
                        "dup=first\ndup=second\n[UserDefault]\nlater=no\n");
        QCOMPARE(ReadIni("UserName"), "spaced");
        QCOMPARE(ReadIni("q"), "quoted ");
        QCOMPARE(ReadIni("dup"), "first");
        QCOMPARE(ReadIni("later"), QString()); // only the first section of the name counts
        WriteIni("UserName", "x");
        QVERIFY(readAll(m_ini).startsWith("\xEF\xBB\xBF[userdefault]\nUserName=x\n"));
    }

    void writeFailuresAreSilent() {
        WriteIni("UserName", "x", m_dir->filePath("no/such/folder/UserDefault.ini"));
        QVERIFY(!QFile::exists(m_dir->filePath("no")));
        // A folder in the settings file's place: reads give the default, writes do nothing.
        QVERIFY(QDir(m_dir->path()).mkdir("UserDefault.ini"));
        WriteIni("UserName", "x");
        QCOMPARE(ReadIni("UserName", "dflt"), "dflt");
        QVERIFY(QFileInfo(m_ini).isDir());
        QVERIFY(QDir(m_dir->path()).rmdir("UserDefault.ini"));
        if (::geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        writeAll(m_ini, "[UserDefault]\nUserName=kept\n");
        QFile::setPermissions(m_ini, QFile::ReadOwner);
        WriteIni("UserName", "changed");
        QCOMPARE(ReadIni("UserName"), "kept");
        QCOMPARE(ReadIni("Other", "dflt"), "dflt");
        QCOMPARE(readAll(m_ini), QByteArray("[UserDefault]\nUserName=kept\n"));
    }

    void dbInProgramFolderWins() {
        ScopedScriptedDialogs dialogs;
        writeAll(m_dir->filePath("Data.db"), "x");
        writeAll(m_dir->filePath("elsewhere.db"), "x");
        const QByteArray ini =
            "[UserDefault]\nDataBaseFilePath=" + m_dir->filePath("elsewhere.db").toUtf8() + "\n";
        writeAll(m_ini, ini);
        QCOMPARE(GetDbPath(), m_dir->filePath("Data.db"));
        QCOMPARE(readAll(m_ini), ini);
        QVERIFY(dialogs->shown.empty());
    }

    void rememberedPathUsed() {
        ScopedScriptedDialogs dialogs;
        const QString db = m_dir->filePath("数据/库.db");
        QDir(m_dir->path()).mkdir("数据");
        writeAll(db, "x");
        WriteIni("DataBaseFilePath", db);
        const QByteArray ini = readAll(m_ini);
        QCOMPARE(GetDbPath(), db);
        QCOMPARE(readAll(m_ini), ini);
        QVERIFY(dialogs->shown.empty());
    }

    void questionLoop() {
        ScopedScriptedDialogs dialogs;
        WriteIni("DataBaseFilePath", m_dir->filePath("gone.db")); // no longer there
        const QString db = m_dir->filePath("real.db");
        writeAll(db, "x");
        dialogs->inputAnswers = {QString("  /no/such/Data.db  "), m_dir->path() + " ",
                                 "\t " + db + "  "};
        QCOMPARE(GetDbPath(), db);
        QCOMPARE(int(dialogs->shown.size()), 3);
        const QStringList proposed{"/mnt/share/Data.db", "/no/such/Data.db", m_dir->path()};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(dialogs->shown[size_t(i)].kind, "input");
            QCOMPARE(dialogs->shown[size_t(i)].text, kPrompt);
            QCOMPARE(dialogs->shown[size_t(i)].title, MsgTitle);
            QCOMPARE(dialogs->shown[size_t(i)].proposed, proposed[i]);
        }
        QCOMPARE(ReadIni("DataBaseFilePath"), db);
        QVERIFY(!dialogs->endedWith);
    }

    void longRememberedPathIsAskedAgain() {
        ScopedScriptedDialogs dialogs;
        QString folder = m_dir->path();
        while (folder.toUtf8().size() < 90)
            folder += "/长路径目录";
        QVERIFY(QDir().mkpath(folder));
        const QString db = folder + "/Data.db";
        writeAll(db, "x");
        WriteIni("DataBaseFilePath", db);
        QCOMPARE(GetDbPath(), QString()); // the cut path is not found; the question is cancelled
        QCOMPARE(dialogs->shown.front().proposed, "/mnt/share/Data.db");
    }

    void emptyAnswerEndsTheProgram_data() {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::newRow("cancel") << std::optional<QString>();
        QTest::newRow("cleared") << std::optional<QString>(QString());
        QTest::newRow("blanks") << std::optional<QString>(QString("   "));
    }
    void emptyAnswerEndsTheProgram() {
        QFETCH(std::optional<QString>, answer);
        ScopedScriptedDialogs dialogs;
        dialogs->inputAnswers = {QString("/no/such.db"), answer};
        QCOMPARE(GetDbPath(), QString());
        QCOMPARE(dialogs->endedWith, std::optional<int>(0));
        QCOMPARE(int(dialogs->shown.size()), 3); // two questions, then the end; no message
        QCOMPARE(dialogs->shown.back().kind, "end");
        QVERIFY(!QFile::exists(m_ini));
    }
};

QTEST_GUILESS_MAIN(TstIni)
#include "tst_ini.moc"
