// Windows that fit: on a 1920×1080 screen at the scales a desktop offers (1, 1.25, 1.5, 2),
// the main window and every window of its own lie within the screen's available area, and
// no button of the record windows and of fabric entry lies under another control (the
// navigation bar, a frame, a box). Each scale needs an application of its own: the test
// runs itself once per scale and reads what that run measured.

#include "app/frmabout.h"
#include "app/frmfirststart.h"
#include "app/frmlogin.h"
#include "app/mdifrm.h"
#include "catalogue/frmproduct.h"
#include "data/currentdb.h"
#include "data/ini.h"
#include "data/schema.h"
#include "data/workspace.h"
#include "forms/windowsupport.h"
#include "platform/dialogs.h"
#include "tables/frmcalc.h"
#include "tables/frmtblseam.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>

namespace {

// Gives position then size for the fault lines: a 300 by 40 rectangle at 10,20 reads "10,20
// 300x40".
QString rectText(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Controls with different parents have positions that can't be compared directly, so each is
// mapped to the window both sit in. For a form inside the main window that is the main window
// itself.
QRect inWindow(const QWidget* w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// What one run reports: a line per fault.
QStringList g_faults;

// Measures the frame, so the title bar and borders must fit too, not just the contents. A fault is
// noted instead of ending the run, and later windows are still measured.
void checkOnScreen(QWidget* window, const QString& name) {
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    if (!area.contains(frame))
        g_faults << QStringLiteral("%1 at %2 is not within the available area %3")
                        .arg(name, rectText(frame), rectText(area));
}

// Only these kinds count as covering a button; a plain label lying under one is not reported.
// picStatBox is taken by object name, whatever its type.
bool overlapMatters(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QGroupBox*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTableView*>(w) ||
           w->objectName() == QLatin1String("picStatBox");
}

// No visible button of the form overlaps another visible control that is not its own
// container or part.
void checkNoButtonCovered(QWidget* form, const QString& name) {
    const QList<QWidget*> all = form->findChildren<QWidget*>();
    for (QWidget* b : all) {
        if (!qobject_cast<QAbstractButton*>(b) || !b->isVisibleTo(form) ||
            b->inherits("QMdiSubWindow"))
            continue;
        // The arrow buttons of combo boxes and scroll bars are parts of those controls and lie on
        // them by design.
        if (qobject_cast<QComboBox*>(b->parentWidget()) ||
            b->parentWidget()->inherits("QScrollBar"))
            continue;
        for (QWidget* other : all) {
            // A button may lie on its own group box, hence the ancestor tests. The inner parts of
            // combo boxes, tables and scroll areas are skipped because the outer control is
            // compared in their place.
            if (other == b || !other->isVisibleTo(form) || !overlapMatters(other) ||
                other->isAncestorOf(b) || b->isAncestorOf(other) ||
                other->parentWidget()->inherits("QComboBox") ||
                qobject_cast<QTableView*>(other->parentWidget()) ||
                other->parentWidget()->inherits("QAbstractScrollArea"))
                continue;
            // Touching edges are no overlap: a button 10 wide at x 0 covers 0 to 9, and a
            // neighbour starting at 10 passes. Two overlapping buttons are reported twice, once
            // from each side.
            if (inWindow(b).intersects(inWindow(other)))
                g_faults << QStringLiteral("%1: %2 %3 overlaps %4 %5")
                                .arg(name, b->objectName(), rectText(inWindow(b)),
                                     other->objectName(), rectText(inWindow(other)));
        }
    }
}

// Searches the whole application, since the wanted form may be a window of its own or sit inside
// the main window. Hidden widgets are passed over, and the result is null when nothing visible
// matches both name and type.
template <class W> W* find(const QString& objectName) {
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == objectName && w->isVisible())
            if (auto* t = qobject_cast<W*>(w))
                return t;
    return nullptr;
}

void settle(QWidget* w) {
    if (!QTest::qWaitForWindowExposed(w))
        g_faults << QStringLiteral("%1 was not shown").arg(w->objectName());
    // Exposure alone is not enough to measure by: these 50 ms let the event loop run layout and
    // moves still queued.
    QTest::qWait(50);
}

// One run at the scale its environment sets: prints the faults, one a line.
int measure(int argc, char** argv) {
    // Qt reads the platform and scale factor from the environment here, so the parent run must set
    // them before this process starts.
    QApplication app(argc, argv);
    SetDialogs(nullptr);
    KeepWindowsOnScreen();
    // Declared before the workspace and therefore destroyed after it, so the folder with the
    // database outlives the object using it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Data.db"));
    DatabaseOptions options;
    options.referenceData = true;
    options.adminPassword = QStringLiteral("pw");
    CreateDatabase(path, options);
    SetAppDirForTesting(dir.path());
    Workspace workspace(std::make_unique<clsCurrentDb>(path), QStringLiteral("admin"),
                        UserLevel::SuperAdministrator);

    {
        FrmLogin login(std::make_unique<clsCurrentDb>(path));
        login.show();
        settle(&login);
        checkOnScreen(&login, QStringLiteral("the login window"));
        FrmFirstStart offer;
        offer.show();
        settle(&offer);
        checkOnScreen(&offer, QStringLiteral("the first-start offer"));
    }

    auto* main = new MdiFrm(workspace);
    main->show();
    settle(main);
    checkOnScreen(main, QStringLiteral("the main window"));

    // Windows of their own.
    for (const auto& [command, name] :
         {std::pair{"mnuMlgg", "frmtbl面料规格"}, std::pair{"tblfygy", "frmtbl缝纫工艺"}}) {
        main->runCommand(QString::fromLatin1(command));
        QWidget* w = find<QWidget>(QString::fromUtf8(name));
        if (!w) {
            // Without this line a command that opens nothing would go unmeasured and the run would
            // look like a success.
            g_faults << QStringLiteral("%1 did not open").arg(QString::fromUtf8(name));
            continue;
        }
        settle(w);
        checkOnScreen(w, w->objectName());
        checkNoButtonCovered(w, w->objectName());
        w->close();
    }
    {
        // On the stack with the main window as parent, so this block must end before main is
        // deleted. calc, declared later and given seam, goes first.
        FrmTblSeam seam(workspace, main);
        seam.show();
        settle(&seam);
        checkOnScreen(&seam, seam.objectName());
        checkNoButtonCovered(&seam, seam.objectName());
        FrmCalc calc(workspace.imageDir(), false, QString(), nullptr, &seam);
        calc.show();
        settle(&calc);
        checkOnScreen(&calc, QStringLiteral("主观"));
        calc.close();
        seam.close();
    }
    {
        FrmAbout about(main);
        about.show();
        settle(&about);
        checkOnScreen(&about, QStringLiteral("关于"));
        about.close();
    }
    // Windows inside the main window.
    for (const auto& [command, name] :
         {std::pair{"tblZWXN", "frmtbl织物性能"}, std::pair{"mnu_AddFolder", "frmProduct"}}) {
        main->runCommand(QString::fromLatin1(command));
        QWidget* w = find<QWidget>(QString::fromUtf8(name));
        if (!w) {
            g_faults << QStringLiteral("%1 did not open").arg(QString::fromUtf8(name));
            continue;
        }
        // These forms lie inside the main window, so that is the window waited for, and only their
        // buttons are checked, not their place on the screen.
        settle(main);
        checkNoButtonCovered(w, w->objectName());
    }
    main->close();
    // Deleted by hand while the workspace it was built on still exists.
    delete main;
    SetCurrentDb(nullptr);
    for (const QString& fault : g_faults)
        std::printf("FAULT %s\n", fault.toUtf8().constData());
    // Printed last, as proof that the run got to its end. The exit code is 0 even with faults; the
    // parent finds those by the FAULT lines.
    std::printf("measured at scale %s\n", qgetenv("QT_SCALE_FACTOR").constData());
    return 0;
}

} // namespace

class TestScreenFit : public QObject {
    Q_OBJECT

private slots:
    void everythingFitsAtEveryScale_data() {
        QTest::addColumn<QString>("scale");
        // Kept as text because the same string goes into the environment and is looked for in the
        // child's output.
        for (const char* s : {"1", "1.25", "1.5", "2"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }
    void everythingFitsAtEveryScale() {
        QFETCH(QString, scale);
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("screen.json"));
        QFile f(config);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The screen's own ratio stays 1, so the scale factor alone shrinks the room: at 1.5
        // windows have 1280 by 720 to fit in, at 2 only 960 by 540.
        f.write(R"({"screens": [{"name": "fullhd", "x": 0, "y": 0, "width": 1920,
                    "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        // Closing flushes the file, which the child reads as it starts.
        f.close();
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   QStringLiteral("offscreen:configfile=") + config);
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        run.setProcessEnvironment(env);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure")});
        // Also false when the child could not be started, not only after two minutes.
        QVERIFY(run.waitForFinished(120000));
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0,
                 qPrintable(out + QString::fromUtf8(run.readAllStandardError())));
        QVERIFY2(out.contains(QStringLiteral("measured at scale ") + scale), qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("FAULT")), qPrintable(out));
    }

    // The placement itself: a window larger than the area takes the area, one standing
    // out is moved in, one within is left alone.
    void keepOnScreenPlacesWithinTheArea() {
        QWidget w;
        w.setWindowTitle(QStringLiteral("big"));
        const QRect area = w.screen()->availableGeometry();
        w.resize(area.width() + 300, area.height() + 300);
        // Too large by 300 and shifted by 200 each way, so both size and position have to be
        // corrected.
        w.move(area.topLeft() + QPoint(200, 200));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        KeepOnScreen(&w);
        // Retried, as the window system may apply the new geometry a little later.
        QTRY_VERIFY2(area.contains(w.frameGeometry()), qPrintable(rectText(w.frameGeometry())));
        QWidget small;
        small.resize(200, 100);
        small.move(area.topLeft() + QPoint(50, 60));
        small.show();
        QVERIFY(QTest::qWaitForWindowExposed(&small));
        const QRect before = small.frameGeometry();
        KeepOnScreen(&small);
        QCOMPARE(small.frameGeometry(), before);
    }
};

int main(int argc, char** argv) {
    // Decided before any application object exists: measure creates its own and a process can hold
    // only one. The test runner would not know the argument either.
    if (argc >= 2 && qstrcmp(argv[1], "--measure") == 0)
        return measure(argc, argv);
    QApplication app(argc, argv);
    TestScreenFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
