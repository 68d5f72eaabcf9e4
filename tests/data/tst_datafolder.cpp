// Where the program keeps its data (the program folder, or the user's data folder where
// the program folder is read-only or installed), where a database's images are, and
// where the shipped files are found.
#include "data/currentdb.h"
#include "data/datafolder.h"
#include "data/ini.h"
#include "data/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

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
        QCOMPARE(DbLocation(), AppDir() + QStringLiteral("Data.db"));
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
