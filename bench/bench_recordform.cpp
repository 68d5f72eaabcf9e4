// Opening the fabric performance window over 100,000 rows and moving through them,
// against a bare read of the same rows in SQLite's C interface in the same run. Prints
// its figures.
//
//   bench_recordform [rows]      (default 100000; runs offscreen unless told otherwise)
//
// Peak memory is measured in child runs of this program, one per subject, since a
// process's peak never comes down: "--peak window" opens only the window, "--peak bare"
// only reads and keeps the rows, "--peak none" only fills the database.

#include "benchsupport.h"
#include "data/currentdb.h"
#include "data/ini.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/session.h"
#include "data/transaction.h"
#include "performancedb.h"
#include "support/parts.h"
#include "support/scripteddialogs.h"
#include "tables/frmtblperformance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace {

// The peak resident memory of this program, in KiB. VmHWM rather than getrusage's
// ru_maxrss: after fork and exec, ru_maxrss starts from the parent's size.
long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// What any program must do at least, in the leanest C: run the query on a connection of
// its own and read every value; kept, every value is held in flat arrays, as a program that
// shows the rows must.
double bareRead(QSqlDatabase db, bool keep, qint64* cells) {
    bench::LeanRows rows;
    return bench::LeanRead(db.databaseName(), "SELECT rowid, * FROM \"tbl织物性能\" ORDER BY rowid",
                           keep ? &rows : nullptr, cells);
}

bool waitExposed(QWidget* w) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000) {
        QApplication::processEvents();
        if (w->windowHandle() && w->windowHandle()->isExposed())
            return true;
    }
    return false;
}

void pressKey(QWidget* w, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

int peakRun(const QString& subject, int rows) {
    bench::PerformanceDb db(rows);
    qint64 cells = 0;
    if (subject == u"bare") {
        bareRead(CurrentDb().database(), true, &cells);
    } else if (subject == u"window") {
        FrmTblPerformance window(*db.workspace);
        window.resize(1100, 800);
        window.show();
        if (!waitExposed(&window))
            return 1;
        PartOf<QPushButton>(&window, "cmdLast")->click();
        PartOf<QPushButton>(&window, "cmdFirst")->click();
    }
    std::printf("%ld\n", peakKiB());
    return 0;
}

double childPeakMiB(const char* self, const QString& subject, int rows) {
    QProcess child;
    child.start(QString::fromLocal8Bit(self),
                {QStringLiteral("--peak"), subject, QString::number(rows)});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toLong() / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetDialogs(std::make_unique<ScriptedDialogs>()); // beeps and messages recorded, nothing blocks
    const QStringList args = QApplication::arguments();
    if (args.size() >= 4 && args[1] == u"--peak")
        return peakRun(args[2], args[3].toInt());
    const int rows = args.size() > 1 ? args[1].toInt() : 100000;

    QElapsedTimer fillClock;
    fillClock.start();
    bench::PerformanceDb db(rows);
    std::printf("rows: %d (filled in %.0f ms)\n", rows, fillClock.nsecsElapsed() / 1e6);

    // Warm the file cache, then alternate the measurements.
    qint64 cells = 0;
    bareRead(CurrentDb().database(), false, &cells);

    constexpr int Runs = 5;
    std::vector<double> bare, bareKeep, open, openShown;
    for (int run = 0; run < Runs; ++run) {
        bare.push_back(bareRead(CurrentDb().database(), false, &cells));
        bareKeep.push_back(bareRead(CurrentDb().database(), true, &cells));

        QElapsedTimer clock;
        clock.start();
        {
            FrmTblPerformance window(*db.workspace);
            window.load();
            open.push_back(clock.nsecsElapsed() / 1e6);
            window.show();
            if (!waitExposed(&window))
                qFatal("window not shown");
            openShown.push_back(clock.nsecsElapsed() / 1e6);
            if (window.recordset()->RecordCount() != rows)
                qFatal("the window holds %d rows", window.recordset()->RecordCount());
        }
    }
    std::printf("bare SQLite C read of every value: median %.1f ms (%lld cells)\n", median(bare),
                cells);
    std::printf("bare C read, values kept in memory: median %.1f ms\n", median(bareKeep));
    std::printf("performance window load (query, rows, model, binding): median %.1f ms\n",
                median(open));
    std::printf("performance window loaded, shown and painted: median %.1f ms\n",
                median(openShown));
    std::printf("ratio load / bare read: %.2f   (load / bare read kept: %.2f)\n",
                median(open) / median(bare), median(open) / median(bareKeep));

    // Moves: the navigation button's whole path (recordset, boxes, grid, status label,
    // the window's own step) and the key's.
    {
        FrmTblPerformance window(*db.workspace);
        window.resize(1100, 800);
        window.show();
        if (!waitExposed(&window))
            qFatal("window not shown");
        const int moves = std::min(rows - 1, 20000);
        QPushButton* next = PartOf<QPushButton>(&window, "cmdNext");
        QPushButton* last = PartOf<QPushButton>(&window, "cmdLast");
        QPushButton* first = PartOf<QPushButton>(&window, "cmdFirst");
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < moves; ++i)
            next->click();
        const double nextMs = clock.nsecsElapsed() / 1e6;
        if (window.recordset()->AbsolutePosition() != moves + 1)
            qFatal("moved to %d", window.recordset()->AbsolutePosition());
        clock.restart();
        for (int i = 0; i < moves; ++i)
            pressKey(window.txtFields(2), Qt::Key_Up);
        const double keyMs = clock.nsecsElapsed() / 1e6;
        clock.restart();
        constexpr int Jumps = 200;
        for (int i = 0; i < Jumps; ++i) {
            last->click();
            first->click();
        }
        const double jumpMs = clock.nsecsElapsed() / 1e6;
        std::printf("move by the cmdNext button: %.1f us per move (%d moves)\n",
                    nextMs * 1000 / moves, moves);
        std::printf("move by the Up key: %.1f us per move\n", keyMs * 1000 / moves);
        std::printf("first/last jumps: %.1f us per move\n", jumpMs * 1000 / (2 * Jumps));
    }

    const double base = childPeakMiB(argv[0], QStringLiteral("none"), rows);
    const double bareRows = childPeakMiB(argv[0], QStringLiteral("bare"), rows);
    const double windowPeak = childPeakMiB(argv[0], QStringLiteral("window"), rows);
    std::printf("peak memory (separate runs): database filled only %.1f MiB; + rows read and "
                "kept by a bare C read %.1f MiB; + performance window open %.1f MiB\n",
                base, bareRows, windowPeak);
    return 0;
}
