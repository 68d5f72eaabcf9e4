// The grid model over a recordset, checked with QAbstractItemModelTester throughout.
#include "data/recordset.h"
#include "data/recordsetmodel.h"
#include "platform/dberror.h"
#include "platform/dialogs.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Runs a RecordsetModel over recordsets on a SQLite file and checks its rows, values, signals and
// cell edits. Two connections share that file: m_db carries the recordsets and the direct SQL
// checks, while m_other writes behind the recordset's back. init rebuilds table t before each
// test, so a test may change rows freely. The model tester attached in each test keeps checking
// the model's signals and indexes while the recordset moves, grows and shrinks.
class TstRecordsetModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QSqlDatabase m_db;
    QSqlDatabase m_other;

    // QVERIFY2 returns from this helper only: a failed statement marks the test as failed, but the
    // calling test runs on.
    void exec(QSqlDatabase db, const QString& sql) {
        QSqlQuery q(db);
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
    }
    QString scalar(const QString& sql) {
        QSqlQuery q(m_db);
        if (!q.exec(sql) || !q.next())
            return "<none>";
        return q.value(0).toString();
    }

private slots:
    void initTestCase() {
        // The two connection names must differ, because adding a second connection under the same
        // name would replace the first.
        m_db = QSqlDatabase::addDatabase("QSQLITE", "model-a");
        m_db.setDatabaseName(m_dir.filePath("m.db"));
        QVERIFY(m_db.open());
        m_other = QSqlDatabase::addDatabase("QSQLITE", "model-b");
        m_other.setDatabaseName(m_dir.filePath("m.db"));
        QVERIFY(m_other.open());
    }

    void init() {
        exec(m_db, "DROP TABLE IF EXISTS t");
        exec(m_db, "CREATE TABLE t (ID INTEGER PRIMARY KEY, name TEXT, w DOUBLE)");
        // SQLite numbers the rows 1, 2, 3, so grid row n holds ID n + 1. The NULL in row b serves
        // the empty cell check.
        exec(m_db, "INSERT INTO t (name, w) VALUES ('a', 1), ('b', NULL), ('c', 3)");
    }

    void shapeAndValues() {
        Recordset rs(m_db, "t");
        RecordsetModel model(&rs);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), "ID");
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), "w");
        QCOMPARE(model.data(model.index(0, 1)).toString(), "a");
        QCOMPARE(model.data(model.index(2, 2), Qt::EditRole).toDouble(), 3.0);
        QVERIFY(!model.data(model.index(1, 2)).isValid()); // null: empty cell
        QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
        QCOMPARE(model.currentRow(), 0);
    }

    void followsTheRecordset() {
        Recordset rs(m_db, "t");
        RecordsetModel model(&rs);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy current(&model, &RecordsetModel::currentRowChanged);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        // The move goes from row 0 to row 2 and must be announced exactly once, with the new row
        // as argument.
        rs.MoveLast();
        QCOMPARE(current.count(), 1);
        QCOMPARE(current.last().at(0).toInt(), 2);
        rs.setValue("name", "C!");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.data(model.index(2, 1)).toString(), "C!"); // the pending value

        // The new row appears at the end before it is saved: 3 rows become 4 and row 3 is current.
        // Its ID stays null until Update.
        rs.AddNew();
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.currentRow(), 3);
        QVERIFY(!model.data(model.index(3, 0)).isValid());
        rs.setValue("name", "d");
        rs.Update();
        QCOMPARE(model.data(model.index(3, 0)).toLongLong(), 4); // auto number shown
        // Cancelling takes the unsaved row out again, so the count is back at 4.
        rs.AddNew();
        rs.CancelUpdate();
        QCOMPARE(model.rowCount(), 4);

        rs.MoveFirst();
        // After a delete no row is current, hence -1. Row b has moved up to index 0, and the next
        // MoveNext lands on it instead of skipping it.
        rs.Delete();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.currentRow(), -1);
        QCOMPARE(model.data(model.index(0, 1)).toString(), "b");
        rs.MoveNext();
        QCOMPARE(model.currentRow(), 0);

        // Rows b, c and d remain, so two more make 5 after Requery. The reload is reported as one
        // model reset.
        exec(m_other, "INSERT INTO t (name) VALUES ('e'), ('f')");
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        rs.Requery();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.data(model.index(4, 1)).toString(), "f");
    }

    void editingACellMovesFirst() {
        ScopedScriptedDialogs dialogs;
        Recordset rs(m_db, "t");
        RecordsetModel model(&rs);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy refused(&model, &RecordsetModel::editRefused);
        // Hands over the refusals since the last call and clears the spy, so each check sees only
        // its own step.
        const auto reasons = [&] {
            QStringList out;
            for (const auto& args : std::as_const(refused))
                out << args.at(0).toString();
            refused.clear();
            return out;
        };
        // Leaves a pending value on row 0, so that editing a cell in row 2 has to save it before
        // moving.
        rs.setValue("name", "A!");
        QVERIFY(model.setData(model.index(2, 2), "7.5"));
        // The row left was saved, the edited row is current and holds a pending value.
        QCOMPARE(scalar("select name from t where ID = 1"), "A!");
        QCOMPARE(model.currentRow(), 2);
        QCOMPARE(rs.value("w").toDouble(), 7.5);
        // The 7.5 is still pending, so the table keeps 3.
        QCOMPARE(scalar("select w from t where ID = 3"), "3");
        QCOMPARE(reasons(), QStringList());

        // A refused value: announced with its reason, the cell keeps its value.
        QVERIFY(!model.setData(model.index(2, 2), "heavy"));
        QCOMPARE(reasons(), QStringList{"字段“w”只能输入数字"});
        QCOMPARE(model.data(model.index(2, 2)).toDouble(), 7.5);

        // The save on leave fails: no move, the error announced.
        exec(m_other, "UPDATE t SET w = 30 WHERE ID = 3");
        QVERIFY(!model.setData(model.index(0, 1), "x"));
        QCOMPARE(reasons(), QStringList{Recordset::ConflictText});
        QCOMPARE(model.currentRow(), 2);
        QCOMPARE(scalar("select name from t where ID = 1"), "A!");
        // The model itself shows nothing: the window that holds the grid does.
        QVERIFY(dialogs->shown.empty());
    }

    void readOnlyGrid() {
        // A grouped query yields one row per name, 3 in all, and cannot be edited. setData is
        // tried as well, since flags only inform the view and do not block a direct call.
        Recordset rs(m_db, "select name, count(*) as n from t group by name");
        RecordsetModel model(&rs);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(!model.setData(model.index(0, 0), "x"));
    }

    void recordsetGoneOrReplaced() {
        // Held by pointer so that the recordset can be destroyed while the model still lives.
        auto rs = std::make_unique<Recordset>(m_db, "t");
        RecordsetModel model(rs.get());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        Recordset other(m_db, "select * from t where ID = 2");
        model.setRecordset(&other);
        QCOMPARE(model.rowCount(), 1);
        rs->AddNew(); // the old recordset no longer reaches the model
        QCOMPARE(model.rowCount(), 1);
        model.setRecordset(rs.get());
        // The 3 stored rows plus the one added while the model was looking at the other recordset.
        QCOMPARE(model.rowCount(), 4);
        // The model must notice the destruction and turn empty, with no current row, rather than
        // read from a recordset that is gone.
        rs.reset();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.currentRow(), -1);
        QVERIFY(!model.data(model.index(0, 0)).isValid());
    }
};

// Starts a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TstRecordsetModel)
#include "tst_recordsetmodel.moc"
