// The program starts with only what its login window needs: the reports (Qt Charts with
// its OpenGL libraries, libxlsxwriter, the report module) come into the process with the
// first chart, and a program without its report module says so in words; libsodium comes
// with the first password checked, minizip with the first workbook read, libpq only with
// a server.

#include "tables/tablesfixture.h"

#include "analysis/fabricfigures.h"
#include "app/frmlogin.h"
#include "forms/formhelpers.h"
#include "sheetfile/sheetfile.h"
#include "support/adminprocess.h"
#include "support/apptest.h"
#include "support/mappedfiles.h"
#include "support/parts.h"
#include "tables/frmtblperformance.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class TestQuickStart : public QObject {
    Q_OBJECT

private slots:
    void keyPictureIsTheShippedPng();
    void programIconIsTheInstalledOne();
    void programPaintsItsLoginWithoutThem();
    void librariesLoadWithTheirFirstUse();
    void missingModuleIsTold();
    void reportsLoadWithTheFirstChart();
};

namespace {

// What the login window does without: the reports' libraries, libpq, libsodium, minizip.
const char* const Later[] = {
    "libQt6Charts.so", "libQt6OpenGLWidgets.so", "libxlsxwriter.so", "liborlevan-reports.so",
    "libpq.so",        "libsodium.so",           "libminizip.so"};

// Which of names (file names up to ".so") the files mapped name, sorted.
QStringList Named(const QStringList& mapped, std::initializer_list<const char*> names) {
    QStringList found;
    for (const QString& path : mapped) {
        const QString file = path.mid(path.lastIndexOf(u'/') + 1);
        for (const char* name : names)
            if (file.startsWith(QLatin1String(name)) && (file.size() == qsizetype(qstrlen(name)) ||
                                                         file.at(qsizetype(qstrlen(name))) == u'.'))
                found << QString::fromLatin1(name);
    }
    found.removeDuplicates();
    found.sort();
    return found;
}

QStringList MappedLater() {
    return Named(MappedFiles(),
                 {Later[0], Later[1], Later[2], Later[3], Later[4], Later[5], Later[6]});
}

// The report libraries and libpq mapped into this process now, by file name.
QStringList MappedReports() {
    return Named(MappedFiles(), {Later[0], Later[1], Later[2], Later[3], Later[4]});
}

// The run in a copy of this program, in a folder with no report module beside it.
const char ChildVariable[] = "ORLEVAN_TEST_WITHOUT_REPORTS";
// The run of this program in a process of its own, on the database of that folder.
const char FreshVariable[] = "ORLEVAN_TEST_FRESH_FOLDER";

// Runs this program's test function in a child process with variable set to value; its
// output when it failed.
QByteArray FailureOfChild(const QString& program, const char* function, const char* variable,
                          const QString& value) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, {QString::fromLatin1(function)});
    if (!child.waitForFinished(120000))
        return "the child did not finish";
    const QByteArray output = child.readAll();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
        !output.contains("PASS   : TestQuickStart::" + QByteArray(function)))
        return output.isEmpty() ? QByteArray("the child failed") : output;
    return {};
}

} // namespace

// The login window's key is decoded when the program is built: the same pixels as the
// shipped PNG read by Qt's PNG reader, its alpha included.
void TestQuickStart::keyPictureIsTheShippedPng() {
    Q_INIT_RESOURCE(resources);
    QImageReader reader(QStringLiteral(":/images/key.png"), "png");
    reader.setAutoDetectImageFormat(false);
    const QImage read = reader.read();
    QVERIFY2(!read.isNull(), qPrintable(reader.errorString()));
    QVERIFY(read.hasAlphaChannel());
    const QImage shown = ShippedPng(QStringLiteral(":/images/key.png")).toImage();
    QCOMPARE(shown.size(), read.size());
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32),
             QPixmap::fromImage(read).toImage().convertToFormat(QImage::Format_ARGB32));
    // Asked again, the same picture.
    QCOMPARE(ShippedPng(QStringLiteral(":/images/key.png")).cacheKey(),
             ShippedPng(QStringLiteral(":/images/key.png")).cacheKey());
}

// The program's icon is the menu entry's, read from where it is installed beside the
// program (the build draws it there), in every size; without it, the key.
void TestQuickStart::programIconIsTheInstalledOne() {
    const QString bin = QCoreApplication::applicationDirPath(); // build/tests, beside build/share
    const QDir hicolor(bin + QStringLiteral("/../share/icons/hicolor"));
    QList<QSize> installed;
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QVERIFY(QFileInfo::exists(
            hicolor.filePath(QStringLiteral("%1x%1/apps/org.orlevan.Orlevan.png").arg(side))));
        installed << QSize(side, side);
    }
    const QIcon key(ShippedPng(QStringLiteral(":/images/key.png")));
    const QIcon icon = InstalledProgramIcon(bin, key);
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(),
              [](const QSize& a, const QSize& b) { return a.width() < b.width(); });
    QCOMPARE(sizes, installed);
    QCOMPARE(icon.pixmap(48).toImage().convertToFormat(QImage::Format_ARGB32),
             QImage(hicolor.filePath(QStringLiteral("48x48/apps/org.orlevan.Orlevan.png")))
                 .convertToFormat(QImage::Format_ARGB32));

    // A program folder with nothing installed beside it (and one whose icon folder holds
    // other things only) shows the key.
    QTemporaryDir elsewhere;
    QVERIFY(QDir(elsewhere.path()).mkpath(QStringLiteral("bin")));
    QVERIFY(QDir(elsewhere.path()).mkpath(QStringLiteral("share/icons/hicolor/scalable/apps")));
    QVERIFY(QDir(elsewhere.path()).mkpath(QStringLiteral("share/icons/hicolor/48x48/apps")));
    QCOMPARE(InstalledProgramIcon(elsewhere.filePath(QStringLiteral("bin")), key).cacheKey(),
             key.cacheKey());
}

void TestQuickStart::programPaintsItsLoginWithoutThem() {
    // The program as installed programs find their database: a copy with a new database
    // beside it, made by orlevan-admin.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("bin")));
    const QString program = dir.filePath(QStringLiteral("bin/orlevan"));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/orlevan"),
                        program));
    const QString passwordFile = dir.filePath(QStringLiteral("pw.txt"));
    {
        QFile pw(passwordFile);
        QVERIFY(pw.open(QIODevice::WriteOnly));
        pw.write("secret\n");
    }
    const AdminRun made =
        RunAdmin({QStringLiteral("init"), dir.filePath(QStringLiteral("bin/Data.db")),
                  QStringLiteral("--admin-password-file"), passwordFile});
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));

    // It stops itself once its login window is painted (as for the start-up benchmark).
    const QByteArray path = QFile::encodeName(program);
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        setenv("ORLEVAN_STOP_AT_FIRST_PAINT", "1", 1);
        execl(path.constData(), path.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    pid_t seen = 0;
    while ((seen = waitpid(pid, &status, WUNTRACED | WNOHANG)) == 0 && waited.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (seen != pid || !WIFSTOPPED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        QFAIL("the program did not stop at its painted login window");
    }
    QStringList mapped;
    {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        for (const QByteArray& line : maps.readAll().split('\n'))
            if (const qsizetype slash = line.indexOf('/'); slash >= 0)
                mapped << QString::fromLocal8Bit(line.mid(slash));
    }
    kill(pid, SIGCONT);
    QCOMPARE(waitpid(pid, &status, 0), pid);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Read while it showed its window: the window's own libraries are there.
    QCOMPARE(Named(mapped, {"libQt6Widgets.so"}), QStringList{QStringLiteral("libQt6Widgets.so")});
    QCOMPARE(Named(mapped, {Later[0], Later[1], Later[2], Later[3], Later[4], Later[5], Later[6]}),
             QStringList());
}

void TestQuickStart::librariesLoadWithTheirFirstUse() {
    if (const QString folder = qEnvironmentVariable(FreshVariable); !folder.isEmpty()) {
        // A process that has done nothing yet but start (the folder's database and its
        // password hash were made by the parent).
        SetAppDirForTesting(folder);
        ScopedScriptedDialogs dialogs;
        auto* login = new FrmLogin(
            std::make_unique<clsCurrentDb>(QDir(folder).filePath(QStringLiteral("Data.db"))));
        login->setAttribute(Qt::WA_DeleteOnClose);
        login->show();
        QVERIFY(QTest::qWaitForWindowExposed(login));
        QCoreApplication::processEvents(); // painted
        QCOMPARE(MappedLater(), QStringList());

        // 登陆 checks the password: libsodium now, nothing else.
        PartOf<QLineEdit>(login, "txtPws")->setText(QStringLiteral("secret"));
        QTest::mouseClick(PartOf<QPushButton>(login, "IsBOK"), Qt::LeftButton);
        QCOMPARE(dialogs->messages(), QStringList());
        QVERIFY(MainWindow() && MainWindow()->workspace().session().loggedIn());
        QCOMPARE(MappedLater(), QStringList{QStringLiteral("libsodium.so")});

        // The first workbook opened brings minizip, and its refusal reads as before.
        const QString workbook = QDir(folder).filePath(QStringLiteral("不是工作簿.xlsx"));
        {
            QFile f(workbook);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("名称,类别\n");
        }
        try {
            ReadXlsxFile(workbook);
            QFAIL("a text file read as a workbook");
        } catch (const DbError& e) {
            QCOMPARE(e.text(), QStringLiteral("文件“不是工作簿.xlsx”不是 XLSX 工作簿,无法打开"));
        }
        QCOMPARE(MappedLater(),
                 (QStringList{QStringLiteral("libminizip.so"), QStringLiteral("libsodium.so")}));
        DeleteMainWindow();
        SetAppDirForTesting(QString());
        return;
    }
    TestFolder folder(QStringLiteral("secret"));
    const QByteArray failure =
        FailureOfChild(QCoreApplication::applicationFilePath(), "librariesLoadWithTheirFirstUse",
                       FreshVariable, folder.folder());
    QVERIFY2(failure.isEmpty(), failure.constData());
}

void TestQuickStart::missingModuleIsTold() {
    if (qEnvironmentVariableIsSet(ChildVariable)) {
        TablesDb db(true);
        ScopedScriptedDialogs dialogs;
        auto w = openShown<FrmTblPerformance>(db.workspace());
        // Asked twice: the program goes on, and says it again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QTest::mouseClick(PartOf<QPushButton>(w, "cmdClassMap"), Qt::LeftButton);
            QCOMPARE(dialogs->messages().size(), attempt + 1);
            const QString message = dialogs->messages().back();
            QVERIFY2(message.startsWith(QStringLiteral("无法载入报表模块 ")), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("liborlevan-reports.so")),
                     qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("请重新安装本程序")), qPrintable(message));
            QVERIFY(!w->classMapWindow());
        }
        QCOMPARE(MappedReports(), QStringList());
        return;
    }
    // The copy sits one folder down, as the tests do, with no library folder beside it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("tests")));
    const QString copy = dir.filePath(
        QStringLiteral("tests/") + QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    const QByteArray failure =
        FailureOfChild(copy, "missingModuleIsTold", ChildVariable, QStringLiteral("1"));
    QVERIFY2(failure.isEmpty(), failure.constData());
}

void TestQuickStart::reportsLoadWithTheFirstChart() {
    TablesDb db(true);
    // One measured fabric, as the first of the standard set.
    QStringList columns;
    for (const QString& name : ProfileMeasurementNames())
        columns << QLatin1Char('"') + name + QLatin1Char('"');
    db.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\", \"类别\", %1) SELECT '样布', "
                           "\"类别\", %1 FROM \"xls标准面料性能\" ORDER BY rowid LIMIT 1")
                .arg(columns.join(u',')));
    ScopedScriptedDialogs dialogs;
    {
        FrmLogin login(std::make_unique<clsCurrentDb>(db.path()));
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QCoreApplication::processEvents(); // painted
        QCOMPARE(MappedReports(), QStringList());
    }
    // A record window shows without them too.
    auto w = openShown<FrmTblPerformance>(db.workspace());
    QCOMPARE(MappedReports(), QStringList());
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdClassMap"), Qt::LeftButton);
    QCOMPARE(dialogs->messages(), QStringList());
    QDialog* map = w->classMapWindow();
    QVERIFY(map);
    QVERIFY(QTest::qWaitForWindowExposed(map));
    QCOMPARE(map->windowTitle(), QStringLiteral("类别分布图"));
    QCOMPARE(
        MappedReports(),
        (QStringList{QStringLiteral("libQt6Charts.so"), QStringLiteral("libQt6OpenGLWidgets.so"),
                     QStringLiteral("liborlevan-reports.so"), QStringLiteral("libxlsxwriter.so")}));
    // The loaded module serves the next command from the same window.
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdFingerprint"), Qt::LeftButton);
    QCOMPARE(dialogs->messages(), QStringList());
    QVERIFY(w->fingerprintWindow());
    QCOMPARE(w->fingerprintWindow()->windowTitle(), QStringLiteral("性能指纹图"));
}

QTEST_MAIN(TestQuickStart)
#include "tst_quickstart.moc"
