// Closing the fabric performance window over a large table after assistive technology
// has walked the grid's cells, against the same window closed without that walk, in the
// same run. Prints its figures.
//
//   bench_accessibleclose [rows] [walked]   (defaults 200000 rows, 20000 rows walked;
//                                            runs offscreen unless told otherwise)
//
// The walk asks the grid's accessibility interface for every cell of the rows walked,
// as a screen reader reading down the table does; accessibility is switched on first.

#include "performancedb.h"

#include "data/currentdb.h"
#include "data/ini.h"
#include "data/schema.h"
#include "data/transaction.h"
#include "data/workspace.h"
#include "support/scripteddialogs.h"
#include "tables/frmtblperformance.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Opens the window, walks `walked` rows of its grid's cells (none: no walk), closes it.
// Returns the milliseconds of the close and of the walk.
std::pair<double, double> openWalkClose(Workspace& workspace, int walked) {
    auto* window = new FrmTblPerformance(workspace);
    window->resize(1100, 800);
    window->show();
    QApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    qint64 cells = 0;
    if (walked > 0) {
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(window->grdDataGrid());
        QAccessibleTableInterface* table = grid ? grid->tableInterface() : nullptr;
        if (!table)
            qFatal("the grid has no accessible table");
        const int rows = std::min(walked, table->rowCount());
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < table->columnCount(); ++c)
                if (QAccessibleInterface* cell = table->cellAt(r, c)) {
                    (void)cell->text(QAccessible::Name);
                    ++cells;
                }
    }
    const double walkMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    window->close();
    delete window;
    QApplication::processEvents();
    const double closeMs = clock.nsecsElapsed() / 1e6;
    std::printf("  walked %lld cells in %.0f ms\n", static_cast<long long>(cells), walkMs);
    return {closeMs, walkMs};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int walked = argc > 2 ? std::atoi(argv[2]) : 20000;
    SetDialogs(std::make_unique<ScriptedDialogs>());

    const bench::PerformanceDb db(rows);
    db.workspace->session().logIn(QStringLiteral("admin"), UserLevel::SuperAdministrator);

    std::printf("performance window over %d rows\n", rows);
    const double plain = openWalkClose(*db.workspace, 0).first;
    std::printf("close without assistive technology: %.0f ms\n", plain);
    QAccessible::setActive(true);
    const double walkedClose = openWalkClose(*db.workspace, walked).first;
    std::printf("close after %d rows walked with accessibility on: %.0f ms (%.1fx)\n", walked,
                walkedClose, plain > 0 ? walkedClose / plain : 0.0);
    return 0;
}
