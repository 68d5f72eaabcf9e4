// The program starts with only what its login window needs: the reports (Qt Charts with
// its OpenGL libraries, libxlsxwriter, the report module) come into the process with the
// first chart, and a program without its report module says so in words; libpq comes
// only with a server.

#include "tables/tablesfixture.h"

#include "analysis/fabricfigures.h"
#include "app/frmlogin.h"
#include "support/mappedfiles.h"
#include "support/parts.h"
#include "tables/frmtblperformance.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>

class TestQuickStart : public QObject {
    Q_OBJECT

private slots:
    void missingModuleIsTold();
    void reportsLoadWithTheFirstChart();
};

namespace {

// The report libraries and libpq mapped into this process now, by file name.
QStringList MappedReports() {
    QStringList found;
    for (const QString& path : MappedFiles()) {
        const QString file = path.mid(path.lastIndexOf(u'/') + 1);
        for (const char* name : {"libQt6Charts.so", "libQt6OpenGLWidgets.so", "libxlsxwriter.so",
                                 "liborlevan-reports.so", "libpq.so"})
            if (file.startsWith(QLatin1String(name)))
                found << QString::fromLatin1(name);
    }
    found.removeDuplicates();
    found.sort();
    return found;
}

// The run in a copy of this program, in a folder with no report module beside it.
const char ChildVariable[] = "ORLEVAN_TEST_WITHOUT_REPORTS";

} // namespace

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
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(copy, {QStringLiteral("missingModuleIsTold")});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
    QVERIFY2(output.contains("PASS   : TestQuickStart::missingModuleIsTold"), output.constData());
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
