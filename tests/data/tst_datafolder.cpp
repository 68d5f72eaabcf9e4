// Where the program keeps its data (the program folder, or the user's data folder where
// the program folder is read-only or installed), where a database's images are, and
// where the shipped files are found.
#include "data/currentdb.h"
#include "data/datafolder.h"
#include "data/ini.h"
#include "data/schema.h"
#include "platform/dberror.h"
#include "support/unprivileged.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace {

void touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                  QDir::Name);
}

constexpr auto ReadOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther;
constexpr auto Writable = ReadOnly | QFile::WriteOwner;

} // namespace

class TstDataFolder : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_program; // the program folder
    std::unique_ptr<QTemporaryDir> m_home;    // XDG_DATA_HOME
    QByteArray m_oldDataHome;

    QString userFolder() const { return m_home->filePath(QStringLiteral("Orlevan")) + '/'; }

private slots:
    void initTestCase() {
        QCoreApplication::setApplicationName(QStringLiteral("Orlevan"));
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
    }
    void init() {
        m_program = std::make_unique<QTemporaryDir>();
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->path()));
        SetAppDirForTesting(m_program->path());
    }
    void cleanup() {
        QFile::setPermissions(m_program->path(), Writable);
        SetCurrentDb(nullptr);
        SetAppDirForTesting(QString());
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    // A build folder or a copy on a share: everything stays beside the program.
    void writableProgramFolderKeepsEverything() {
        QVERIFY(ProgramFolderKeepsData());
        QCOMPARE(DataDir(), AppDir());
        WriteIni(QStringLiteral("UserName"), QStringLiteral("张三"));
        QVERIFY(QFileInfo::exists(m_program->filePath(QStringLiteral("UserDefault.ini"))));
        touch(m_program->filePath(QStringLiteral("Data.db")));
        QCOMPARE(FindDbPath(), AppDir() + QStringLiteral("Data.db"));
        QCOMPARE(entries(m_home->path()), QStringList{}); // the user folder is not made
    }

    // An installed program: settings and the database live in the user's data folder,
    // nothing is written beside the program.
    void readOnlyProgramFolderUsesTheUserFolder() {
        QVERIFY(QFile::setPermissions(m_program->path(), ReadOnly));
        QVERIFY(!ProgramFolderKeepsData()); // even for root: no one may write it
        QCOMPARE(DataDir(), userFolder());

        WriteIni(QStringLiteral("UserName"), QStringLiteral("张三"));
        QCOMPARE(ReadIni(QStringLiteral("UserName")), QStringLiteral("张三"));
        QVERIFY(QFileInfo::exists(userFolder() + QStringLiteral("UserDefault.ini")));
        QCOMPARE(entries(m_program->path()), QStringList{});

        QCOMPARE(FindDbPath(), QString());
        touch(userFolder() + QStringLiteral("Data.db"));
        QCOMPARE(FindDbPath(), userFolder() + QStringLiteral("Data.db"));
        QCOMPARE(ImageDirFor(FindDbPath()), userFolder() + QStringLiteral("tu/"));
    }

    // A copy of the program on a read-only share, its database and settings beside it: they
    // are read while the user's own folder holds none; what the user changes is written
    // into the user's folder, never beside the program.
    void readOnlyProgramFolderIsReadWhereTheUserHasNothing() {
        const QString shared = AppDir();
        QFile ini(shared + QStringLiteral("UserDefault.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[UserDefault]\nUserName=alice\n");
        ini.close();
        touch(shared + QStringLiteral("Data.db"));
        QVERIFY(QFile::setPermissions(shared, ReadOnly));
        QVERIFY(!ProgramFolderKeepsData());
        QCOMPARE(DataDir(), userFolder());

        QCOMPARE(FindDbPath(), shared + QStringLiteral("Data.db"));
        QCOMPARE(ReadIni(QStringLiteral("UserName"), QStringLiteral("admin")),
                 QStringLiteral("alice"));
        QVERIFY(!QFileInfo::exists(userFolder() + QStringLiteral("UserDefault.ini")));
        QVERIFY(WriteIni(QStringLiteral("UserName"), QStringLiteral("bob")));
        QCOMPARE(ReadIni(QStringLiteral("UserName")), QStringLiteral("bob"));
        QVERIFY(QFileInfo::exists(userFolder() + QStringLiteral("UserDefault.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), QByteArray("[UserDefault]\nUserName=alice\n"));
        ini.close();

        // The user's own database comes first.
        touch(userFolder() + QStringLiteral("Data.db"));
        QCOMPARE(FindDbPath(), userFolder() + QStringLiteral("Data.db"));
    }

    // The share's settings may name the database elsewhere: that is found too, after the
    // user's own remembered database.
    void readOnlyProgramFolderRemembersADatabaseElsewhere() {
        QTemporaryDir lab;
        const QString elsewhere = lab.filePath(QStringLiteral("Data.db"));
        touch(elsewhere);
        QFile ini(AppDir() + QStringLiteral("UserDefault.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(("[UserDefault]\nDataBaseFilePath=" + elsewhere + "\n").toUtf8());
        ini.close();
        QVERIFY(QFile::setPermissions(AppDir(), ReadOnly));
        QCOMPARE(FindDbPath(), elsewhere);
        QCOMPARE(RememberedDbPath(), elsewhere);

        const QString own = lab.filePath(QStringLiteral("own.db"));
        touch(own);
        WriteIni(QStringLiteral("DataBaseFilePath"), own);
        QCOMPARE(FindDbPath(), own);
    }

    // HOME unset: the data folder is under the home the password database gives, not
    // under the root; as nobody (home /nonexistent) it cannot be made, and that is said.
    // A folder that cannot be made is said as such: a parent that is a file, a read-only
    // parent.
    void dataFolderThatCannotBeMadeIsSaid_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("parent is a file") << "file";
        QTest::newRow("read-only parent") << "readonly";
        QTest::newRow("HOME unset") << "nohome";
    }
    void dataFolderThatCannotBeMadeIsSaid() {
        QFETCH(QString, kind);
        QVERIFY(QFile::setPermissions(m_program->path(), ReadOnly));
        const QByteArray oldHome = qgetenv("HOME");
        QString expected;
        if (kind == u"file") {
            const QString file = m_home->filePath(QStringLiteral("plain"));
            touch(file);
            qputenv("XDG_DATA_HOME", QFile::encodeName(file));
            expected = file + QStringLiteral("/Orlevan");
        } else if (kind == u"readonly") {
            const QString share = m_home->filePath(QStringLiteral("share"));
            QVERIFY(QDir().mkdir(share));
            QVERIFY(QFile::setPermissions(share, ReadOnly));
            QFile::setPermissions(m_home->path(), ReadOnly | QFile::WriteOwner);
            qputenv("XDG_DATA_HOME", QFile::encodeName(share));
            expected = share + QStringLiteral("/Orlevan");
        } else {
            qunsetenv("HOME");
            qunsetenv("XDG_DATA_HOME");
            expected = QStringLiteral("/nonexistent/.local/share/Orlevan");
        }
        QString dir, problem;
        {
            std::optional<Unprivileged> asUser;
            if (kind != u"file") {
                asUser.emplace();
                if (!asUser->bound()) {
                    qputenv("HOME", oldHome);
                    QSKIP("needs the superuser, to run as nobody");
                }
            }
            dir = DataDir();
            problem = DataFolderProblem();
        }
        qputenv("HOME", oldHome);
        QCOMPARE(dir, expected + QLatin1Char('/'));
        QVERIFY2(!dir.startsWith(QStringLiteral("//")), qPrintable(dir));
        QVERIFY2(SentenceOf(problem).startsWith(QStringLiteral("无法创建数据文件夹 ") + expected),
                 qPrintable(problem));
        if (kind != u"file") {
            QVERIFY2(SentenceOf(problem).contains(QStringLiteral("权限")), qPrintable(problem));
            QCOMPARE(EngineWordsOf(problem), QStringLiteral("Permission denied"));
        } else {
            QVERIFY(!EngineWordsOf(problem).isEmpty());
        }
        QVERIFY(!QFileInfo::exists(expected));
    }

    // A data folder that can be made has no problem to tell.
    void usableDataFolderHasNoProblem() {
        QVERIFY(QFile::setPermissions(m_program->path(), ReadOnly));
        QCOMPARE(DataFolderProblem(), QString());
        QVERIFY(QFile::setPermissions(m_program->path(), Writable));
        QCOMPARE(DataFolderProblem(), QString());
    }

    // The first use makes the data folder, with the folders above it.
    void missingDataFolderIsCreated() {
        const QString deep = m_home->filePath(QStringLiteral("not/yet"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(deep));
        QVERIFY(QFile::setPermissions(m_program->path(), ReadOnly));
        QVERIFY(!QFileInfo::exists(deep));
        QCOMPARE(DataDir(), deep + QStringLiteral("/Orlevan/"));
        QVERIFY(QFileInfo(deep + QStringLiteral("/Orlevan")).isDir());
        WriteIni(QStringLiteral("UserName"), QStringLiteral("admin"));
        QVERIFY(QFileInfo::exists(deep + QStringLiteral("/Orlevan/UserDefault.ini")));
    }

    // Root may write /usr/bin: the folder the program is installed into still keeps no
    // data.
    void installedProgramFolderKeepsNoData() {
        const QString installed = InstalledProgramFolder();
        if (!QFileInfo(installed).isDir())
            QSKIP("the install folder does not exist on this machine");
        SetAppDirForTesting(installed);
        QVERIFY(!ProgramFolderKeepsData());
        QCOMPARE(DataDir(), userFolder());
    }

    // Images follow the database: tu beside the database file, wherever it is.
    void imagesFollowTheDatabase() {
        QTemporaryDir elsewhere;
        const QString db = elsewhere.filePath(QStringLiteral("lab/Data.db"));
        QVERIFY(QDir().mkpath(elsewhere.filePath(QStringLiteral("lab"))));
        DatabaseOptions options;
        options.referenceData = false;
        CreateDatabase(db, options);
        QCOMPARE(ImageDirFor(db), elsewhere.filePath(QStringLiteral("lab/tu/")));

        SetCurrentDb(std::make_unique<clsCurrentDb>(db));
        QCOMPARE(ImageDir(), elsewhere.filePath(QStringLiteral("lab/tu/")));

        // A database that is no file of its own keeps its images in the data folder.
        QCOMPARE(ImageDirFor(QString()), DataDir() + QStringLiteral("tu/"));
        QCOMPARE(ImageDirFor(elsewhere.filePath(QStringLiteral("gone.db"))),
                 DataDir() + QStringLiteral("tu/"));
    }

    void shippedFilesBesideTheBinFolder() {
        // A program folder with no share folder beside it: its own folder.
        QCOMPARE(ShippedFilesDir(), AppDir());
        // Laid out as installed: …/bin and …/share/orlevan.
        QVERIFY(QDir(m_program->path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(m_program->path()).mkpath(QStringLiteral("share/orlevan")));
        SetAppDirForTesting(m_program->filePath(QStringLiteral("bin")));
        QCOMPARE(ShippedFilesDir(), m_program->filePath(QStringLiteral("share/orlevan/")));
    }
};

QTEST_GUILESS_MAIN(TstDataFolder)
#include "tst_datafolder.moc"
