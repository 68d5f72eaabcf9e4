// A record window's grid read by assistive technology: accessibility switched on, every
// cell of the grid walked through its accessibility interface, then the window closed.
// (How long the walk and the close take is measured by bench_accessibleclose.)

#include "tablesfixture.h"

#include "tables/frmtblperformance.h"

#include <QAccessible>
#include <QPointer>
#include <QSet>

class TestAccessibleGrid : public QObject {
    Q_OBJECT

private slots:
    // A screen reader reads each cell's value; once the window is closed every cell it
    // held is released. No two cells crowd one place in the hash that holds them: with
    // Qt's hash of a model index (16 * row + column + the index's own number) a table
    // of more than 16 columns did, which made each cell held cost time in proportion to
    // all the others, and a walk over a large table, and its close, take minutes.
    void walkedCellsReadTheirValuesAndGoWithTheWindow() {
        TablesDb db;
        for (int i = 0; i < 300; ++i)
            db.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\", \"F-1\") VALUES (?, ?)"),
                    {QStringLiteral("面料%1").arg(i), i});
        ScopedScriptedDialogs dialogs;
        QAccessible::setActive(true);
        QPointer<FrmTblPerformance> w = new FrmTblPerformance(db.workspace());
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.data()));
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(w->grdDataGrid());
        QVERIFY(grid && grid->tableInterface());
        QAccessibleTableInterface* table = grid->tableInterface();
        QCOMPARE(table->rowCount(), 300);
        QVERIFY(table->columnCount() > 16);

        const int nameColumn = w->recordset()->fieldIndex(QStringLiteral("名称"));
        std::vector<QAccessible::Id> held;
        QSet<size_t> hashes;
        for (int r = 0; r < table->rowCount(); ++r)
            for (int c = 0; c < table->columnCount(); ++c) {
                QAccessibleInterface* cell = table->cellAt(r, c);
                QVERIFY(cell);
                if (c == nameColumn)
                    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("面料%1").arg(r));
                held.push_back(QAccessible::uniqueId(cell));
                hashes.insert(qHash(w->grdDataGrid()->model()->index(r, c)));
            }
        QCOMPARE(qsizetype(hashes.size()), qsizetype(held.size()));

        w->close();
        delete w.data();
        QVERIFY(!w);
        for (QAccessible::Id id : held)
            QVERIFY(!QAccessible::accessibleInterface(id));
        QAccessible::setActive(false);
    }
};

QTEST_MAIN(TestAccessibleGrid)
#include "tst_accessiblegrid.moc"
