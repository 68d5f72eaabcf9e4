// The program folder and the settings file.
#include "data/ini.h"
#include "data/profilefile.h"
#include "support/files.h"
#include "support/scripteddialogs.h"
#include "support/unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

// Records the settings files reported as unwritable while it lives.
struct UnwritableRecorder {
    QStringList paths;
    UnwritableRecorder() {
        SetUnwritableSettingsReporter([this](const QString& path) { paths << path; });
    }
    ~UnwritableRecorder() { SetUnwritableSettingsReporter(nullptr); }
    UnwritableRecorder(const UnwritableRecorder&) = delete;
    UnwritableRecorder& operator=(const UnwritableRecorder&) = delete;
};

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
        QCOMPARE(ReadAllBytes(m_ini), QByteArray("[UserDefault]\nUserName=admin\n"));
        QCOMPARE(ReadIni("UserName"), "admin");

        // An empty value counts as absent.
        WriteAllBytes(m_ini, "[UserDefault]\nUserName=\nDataBaseFilePath=/x\n");
        QCOMPARE(ReadIni("UserName", "admin"), "admin");
        QCOMPARE(ReadAllBytes(m_ini),
                 QByteArray("[UserDefault]\nUserName=admin\nDataBaseFilePath=/x\n"));

        // A stored name is returned and the file left as it was.
        WriteAllBytes(m_ini, "[UserDefault]\r\nUserName=张三\r\n");
        QCOMPARE(ReadIni("UserName", "admin"), "张三");
        QCOMPARE(ReadAllBytes(m_ini), QByteArray("[UserDefault]\r\nUserName=张三\r\n"));

        // With a file given the default is not used.
        const QString other = m_dir->filePath("other.ini");
        QCOMPARE(ReadIni("UserName", "admin", other), QString());
        QVERIFY(!QFile::exists(other));
    }

    void valuesReadBackWhole_data() {
        QTest::addColumn<QString>("stored");
        const QString a78(78, 'a');
        QTest::newRow("79 ascii bytes") << a78 + "b";
        QTest::newRow("character across byte 78") << QString(77, 'a') + "中文";
        QTest::newRow("60 chinese characters") << QString(60, QChar(0x4E2D));
        QTest::newRow("four-byte character") << a78 + QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("long chinese path")
            << "/home/张三/服装工程部二零二六年度面料性能测试资料汇总/数据库备份/Data.db";
        QTest::newRow("short") << "short value";
    }
    void valuesReadBackWhole() {
        QFETCH(QString, stored);
        QVERIFY(WriteIni("DataBaseFilePath", stored));
        QCOMPARE(ReadAllBytes(m_ini), "[UserDefault]\nDataBaseFilePath=" + stored.toUtf8() + "\n");
        QCOMPARE(ReadIni("DataBaseFilePath"), stored);
        // A file of an older version, written by hand or by that version, reads the same.
        WriteAllBytes(m_ini, "[UserDefault]\r\nUserName=admin\r\nDataBaseFilePath=" +
                                 stored.toUtf8() + "\r\n");
        QCOMPARE(ReadIni("DataBaseFilePath"), stored);
    }

    // A value that would span lines is never written: a user name such as
    // "bob⏎DataBaseFilePath=/other" must not send later starts to another database.
    void multiLineValuesAreRefused_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("line feed") << "bob\nDataBaseFilePath=/other/Data.db";
        QTest::newRow("carriage return") << "bob\rDataBaseFilePath=/other/Data.db";
        QTest::newRow("cr lf") << "bob\r\n[UserDefault]";
        QTest::newRow("line separator") << QString("bob") + QChar(0x2028) + "x=y";
        QTest::newRow("nul") << QString("bob") + QChar(0) + "x";
        QTest::newRow("vertical tab") << "bob\vx";
    }
    void multiLineValuesAreRefused() {
        QFETCH(QString, value);
        ScopedScriptedDialogs dialogs;
        const QByteArray before = "[UserDefault]\nUserName=alice\nDataBaseFilePath=/mine.db\n";
        WriteAllBytes(m_ini, before);
        QVERIFY(!WriteIni("UserName", value));
        QCOMPARE(ReadAllBytes(m_ini), before);
        QCOMPARE(ReadIni("DataBaseFilePath"), "/mine.db");
        QVERIFY(dialogs->shown.empty());
        QVERIFY(WriteIni("UserName", "tab\tinside")); // a tab stays on its line
        QCOMPARE(ReadIni("UserName"), "tab\tinside");
    }

    void writeKeepsOtherKeysAndSections() {
        const QByteArray before = "; settings\n[Other]\nUserName=elsewhere\n\n[UserDefault]\n"
                                  "UserName=old\nDataBaseFilePath=/data/Data.db\n\n[Third]\nk=v\n";
        WriteAllBytes(m_ini, before);
        WriteIni("UserName", "new");
        QByteArray expected = before;
        expected.replace("UserName=old", "UserName=new");
        QCOMPARE(ReadAllBytes(m_ini), expected);
        QCOMPARE(ReadIni("UserName"), "new");
        QCOMPARE(ReadIni("DataBaseFilePath"), "/data/Data.db");

        // A new key goes at the end of its section, before the blank line.
        WriteIni("Extra", "1");
        expected.replace("DataBaseFilePath=/data/Data.db\n",
                         "DataBaseFilePath=/data/Data.db\nExtra=1\n");
        QCOMPARE(ReadAllBytes(m_ini), expected);
    }

    void sectionMissingIsAppended() {
        WriteAllBytes(m_ini, "[Other]\r\na=1\r\n");
        WriteIni("UserName", "u");
        QCOMPARE(ReadAllBytes(m_ini),
                 QByteArray("[Other]\r\na=1\r\n[UserDefault]\r\nUserName=u\r\n"));
        QCOMPARE(ReadIni("UserName"), "u");
        QCOMPARE(ReadIni("a"), QString()); // another section's key is not ours
    }

    void profileReading() {
        WriteAllBytes(m_ini, "\xEF\xBB\xBF[userdefault]\n  username =  spaced  \nq=\"quoted \"\n"
                             "dup=first\ndup=second\n[UserDefault]\nlater=no\n");
        QCOMPARE(ReadIni("UserName"), "spaced");
        QCOMPARE(ReadIni("q"), "quoted ");
        QCOMPARE(ReadIni("dup"), "first");
        QCOMPARE(ReadIni("later"), QString()); // only the first section of the name counts
        WriteIni("UserName", "x");
        QVERIFY(ReadAllBytes(m_ini).startsWith("\xEF\xBB\xBF[userdefault]\nUserName=x\n"));
    }

    void writeFailuresAreReportedOnce() {
        ScopedScriptedDialogs dialogs;
        const QString nowhere = m_dir->filePath("no/such/folder/UserDefault.ini");
        QVERIFY(!WriteIni("UserName", "w", nowhere)); // no reporter yet: nothing is told
        const UnwritableRecorder told;
        QVERIFY(!WriteIni("UserName", "x", nowhere));
        QVERIFY(!WriteIni("UserName", "y", nowhere));
        QVERIFY(!QFile::exists(m_dir->filePath("no")));
        QCOMPARE(told.paths, QStringList{nowhere}); // once per run, not at every write

        // A folder in the settings file's place: reads give the default, writes do nothing.
        QVERIFY(QDir(m_dir->path()).mkdir("UserDefault.ini"));
        QVERIFY(!WriteIni("UserName", "x"));
        QCOMPARE(ReadIni("UserName", "dflt"), "dflt");
        QVERIFY(QFileInfo(m_ini).isDir());
        QCOMPARE(told.paths, (QStringList{nowhere, m_ini})); // another file, told once as well
        QVERIFY(QDir(m_dir->path()).rmdir("UserDefault.ini"));
        QVERIFY(dialogs->shown.empty()); // the data layer itself shows nothing
    }

    // A settings file that may be written in a folder that may not: the file is rewritten
    // in place. A file that may not be written either is left as it is, and said so.
    void folderNotWritable() {
        const UnwritableRecorder told;
        const QString folder = m_dir->filePath("locked");
        QVERIFY(QDir().mkdir(folder));
        const QString ini = folder + "/UserDefault.ini";
        WriteAllBytes(ini, "[UserDefault]\nUserName=old\n");
        QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther |
                                               QFile::WriteOther));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
        QFile::setPermissions(m_dir->path(), QFile::permissions(m_dir->path()) | QFile::ExeOther |
                                                 QFile::ReadOther);
        {
            const Unprivileged asUser;
            if (!asUser.bound())
                QSKIP("running as the superuser, who cannot take an ordinary user's rights");
            QFile probe(folder + "/probe");
            QVERIFY(!probe.open(QIODevice::WriteOnly)); // the folder takes no new file
            QVERIFY(WriteIni("UserName", "new", ini));
            QVERIFY(WriteIni("DataBaseFilePath", "/data/库.db", ini));
            QCOMPARE(ReadIni("UserName", QString(), ini), "new");
            QVERIFY(told.paths.isEmpty());
        }
        QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadOther));
        {
            const Unprivileged asUser;
            QVERIFY(!WriteIni("UserName", "refused", ini));
            QVERIFY(!WriteIni("UserName", "again", ini));
        }
        QCOMPARE(ReadAllBytes(ini), QByteArray("[UserDefault]\nUserName=new\nDataBaseFilePath="
                                               "/data/库.db\n"));
        QCOMPARE(told.paths, QStringList{ini});
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
    }

    // A file of an old installation in the Chinese ANSI code page: read as such, and only
    // the line that changes is rewritten; every other byte stays, undecodable ones too.
    void chineseCodePageFile() {
        const QByteArray zhangSan = "\xD5\xC5\xC8\xFD";           // 张三 in GBK
        const QByteArray path = "D:\\\xCA\xFD\xBE\xDD\\Data.mdb"; // D:\数据\Data.mdb
        const QByteArray note = "; \xBE\xC9\xB0\xE6\xC9\xE8\xD6\xC3 \xFF\x80\r\n"; // 旧版设置
        const QByteArray other = "[\xC6\xE4\xCB\xFC]\r\n\xCB\xB5\xC3\xF7=\xB1\xA3\xC1\xF4\r\n";
        const QByteArray before = note + "[UserDefault]\r\nUserName=" + zhangSan +
                                  "\r\nDataBaseFilePath=" + path + "\r\n" + other;
        WriteAllBytes(m_ini, before);
        QCOMPARE(ReadIni("UserName"), "张三");
        QCOMPARE(ReadIni("DataBaseFilePath"), "D:\\数据\\Data.mdb");

        QVERIFY(WriteIni("UserName", "李四"));
        QByteArray expected = before;
        expected.replace("UserName=" + zhangSan, "UserName=\xC0\xEE\xCB\xC4"); // 李四
        QCOMPARE(ReadAllBytes(m_ini), expected);
        QCOMPARE(ReadIni("UserName"), "李四");

        // A new key goes in the file's own encoding and line ends.
        QVERIFY(WriteIni("Extra", "中文"));
        expected.replace(path + "\r\n", path + "\r\nExtra=\xD6\xD0\xCE\xC4\r\n");
        QCOMPARE(ReadAllBytes(m_ini), expected);
        QCOMPARE(ReadIni("Extra"), "中文");
    }

    void lastLineWithoutLineEnd() {
        WriteAllBytes(m_ini, "[UserDefault]\r\nUserName=a");
        QVERIFY(WriteIni("DataBaseFilePath", "/d.db"));
        QCOMPARE(ReadAllBytes(m_ini),
                 QByteArray("[UserDefault]\r\nUserName=a\r\nDataBaseFilePath=/d.db\r\n"));
        WriteAllBytes(m_ini, "[Other]\nk=v");
        QVERIFY(WriteIni("UserName", "u"));
        QCOMPARE(ReadAllBytes(m_ini), QByteArray("[Other]\nk=v\n[UserDefault]\nUserName=u\n"));
    }

    // Qt's converter and the C library's agree, so a Qt without the converter reads the
    // same files.
    void codePageConverters_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << "UserName=admin";
        QTest::newRow("chinese") << "D:\\服装数据\\面料.mdb";
        QTest::newRow("beyond gbk") << QString::fromUtf8("\xF0\x9F\x98\x80 \xE2\x82\xAC");
        QTest::newRow("empty") << "";
    }
    void codePageConverters() {
        QFETCH(QString, text);
        const QByteArray bytes = EncodeGb18030(text);
        QCOMPARE(EncodeGb18030ByIconv(text), bytes);
        QCOMPARE(DecodeGb18030(bytes), std::optional<QString>(text));
        QCOMPARE(DecodeGb18030ByIconv(bytes), std::optional<QString>(text));
        QCOMPARE(DecodeGb18030ByIconv("\x81"), std::optional<QString>()); // cut lead byte
    }
};

QTEST_GUILESS_MAIN(TstIni)
#include "tst_ini.moc"
