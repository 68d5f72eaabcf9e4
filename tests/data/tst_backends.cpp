// The data layer over both back ends: the program's layout on a SQLite file and on a
// database of the test PostgreSQL server, two connections (two desktops) at once.
#include "analysis/classify.h"
#include "analysis/grading.h"
#include "data/bulktable.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "data/transaction.h"
#include "platform/dberror.h"
#include "support/backends.h"
#include "support/errorof.h"
#include "support/shortlockwait.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Ends the whole run through qFatal when a statement cannot be prepared or executed, so callers
// use the result without checking it. The query comes back placed before its first row: a caller
// that wants data has to call next() first.
QSqlQuery run(QSqlDatabase db, const QString& sql, const QVariantList& params = {}) {
    QSqlQuery q(db);
    if (!q.prepare(sql))
        qFatal("prepare: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    // Values are bound by position, so params must be in the order of the ? marks in the
    // statement.
    for (const QVariant& p : params)
        q.addBindValue(p);
    if (!q.exec())
        qFatal("exec: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return q;
}

// Reads by row index from 0 through valueAt(), so the helper needs no move of the recordset's
// current row. Values are compared as text, which lets one helper serve numeric and text fields on
// both back ends.
QStringList column(Recordset& rs, const QString& name) {
    QStringList out;
    for (int row = 0; row < rs.RecordCount(); ++row)
        out << rs.valueAt(row, rs.fieldIndex(name)).toString();
    return out;
}

} // namespace

// Each test function runs once for every back end row, and init() gives each run a new database
// with two open connections. Tests therefore rely on empty work tables, on automatic numbers that
// start at 1 and on the 42 standard rows. Most of them write through one connection and read
// through the other, so that only what really reached the database counts.
class TstBackends : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // What NewTestDatabase() returned for the current back end; both connections are opened from
    // this same string, which is what makes them share one database.
    QString m_location;
    std::unique_ptr<clsCurrentDb> m_one; // a desktop
    std::unique_ptr<clsCurrentDb> m_two; // another desktop on the same database

private slots:
    void initTestCase() { UseShortLockWait(); }
    // These are global data rows: Qt Test repeats all test functions for each of them, and
    // QFETCH_GLOBAL picks the current back end out of the row.
    void initTestCase_data() { AddBackendRows(); }

    void init() {
        QFETCH_GLOBAL(Backend, backend);
        m_dir = std::make_unique<QTemporaryDir>();
        m_location = NewTestDatabase(backend, m_dir->path(), {});
        m_one = std::make_unique<clsCurrentDb>(m_location);
        m_two = std::make_unique<clsCurrentDb>(m_location);
        // When the connection did not open, the text that database() reports becomes the failure
        // message, so the cause shows in the test log.
        QVERIFY2(m_one->isOpen(), qPrintable(ErrorOf([&] { m_one->database(); })));
        QVERIFY(m_two->isOpen());
    }

    void cleanup() {
        // The connections close before the directory goes: QTemporaryDir deletes its contents when
        // destroyed, and Windows does not delete a SQLite file that is still open.
        m_one.reset();
        m_two.reset();
        m_dir.reset();
    }

    void layoutHasEveryTableAndView() {
        QSqlDatabase db = m_one->database();
        // The names are put in double quotes because PostgreSQL would otherwise fold their
        // capitals to lower case and not find the table.
        for (const QString& t : SchemaTableNames() + SchemaViewNames()) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(t)),
                     qPrintable(t + ": " + q.lastError().text()));
        }
        QCOMPARE(SchemaVersionOf(db), SchemaVersion);
        QCOMPARE(run(db, QStringLiteral("SELECT count(*) FROM \"xls标准面料性能\"")).next(), true);
        // The views compute from the grade tables: one row of six numbers.
        auto rs = m_one->OpenXMl(QStringLiteral("select * from viw单缝"));
        QCOMPARE(rs->RecordCount(), 1);
        QCOMPARE(rs->fieldCount(), 6);
        QVERIFY(!rs->isUpdatable());
        bool ok = false;
        rs->value(0).toString().toDouble(&ok);
        QVERIFY(ok);
    }

    // init() has already created the layout, so a second CreateDatabase() on the same location
    // must fail. The back ends notice it differently: SQLite reports that the database already
    // exists, the server names the table tblUser it found.
    void createRefusesADatabaseThatHoldsTheLayout() {
        QFETCH_GLOBAL(Backend, backend);
        if (backend == Backend::SQLite)
            QVERIFY(ErrorOf([&] {
                        CreateDatabase(m_location, {});
                    }).contains(QStringLiteral("已经存在")));
        else
            QVERIFY(ErrorOf([&] {
                        CreateDatabase(m_location, {});
                    }).contains(QStringLiteral("已经有 tblUser")));
        // The refusal must come before anything is changed: the standard rows are still all there.
        QCOMPARE(m_one->OpenXMl(QStringLiteral("xls标准面料性能"))->RecordCount(), 42);
    }

    // Rows come in key order, stay in it after edits, and added rows come last.
    void rowOrderIsStableAcrossEditsAndReadings() {
        auto rs = m_one->OpenXMl(QStringLiteral("tblClass"));
        QCOMPARE(rs->RecordCount(), 0);
        for (const char* name : {"棉", "麻", "丝", "毛"}) {
            rs->AddNew();
            // RecordCount() already includes the row that AddNew() has just begun, so the first
            // row gets id 1 and the fourth id 4, as checked below.
            rs->setValue(QStringLiteral("id"), rs->RecordCount());
            rs->setValue(QStringLiteral("原料名称"), QString::fromUtf8(name));
            rs->Update();
        }
        // Positions count from 1, unlike the row index of valueAt(): position 2 is 麻, which
        // column() returns at index 1.
        rs->setAbsolutePosition(2);
        rs->setValue(QStringLiteral("原料名称"), QStringLiteral("亚麻"));
        rs->Update();
        const QStringList expected{"棉", "亚麻", "丝", "毛"};
        QCOMPARE(column(*rs, QStringLiteral("原料名称")), expected);
        // The statement has no ORDER BY. PostgreSQL tends to return a changed row after the
        // untouched ones, so the edit of the second row is what would reveal a recordset that does
        // not order by key itself.
        auto again = m_two->OpenXMl(QStringLiteral("select * from tblClass"));
        QCOMPARE(column(*again, QStringLiteral("原料名称")), expected);
        QCOMPARE(column(*again, QStringLiteral("id")), (QStringList{"1", "2", "3", "4"}));
        // The hidden key of a server table is never a field.
        QCOMPARE(again->fieldNames(), (QStringList{"id", "原料名称"}));
        again->Requery();
        QCOMPARE(column(*again, QStringLiteral("原料名称")), expected);
    }

    void autoNumberAndTypesRoundTrip() {
        auto rs = m_one->OpenXMl(QStringLiteral("tbl线缝"));
        rs->AddNew();
        rs->setValue(QStringLiteral("文件"), QStringLiteral("a.jpg"));
        // The yes/no field accepts the text 是 here and a plain bool in the next row; the first
        // must read back as true. The number below is likewise given as text and read back as
        // 7.25.
        rs->setValue(QStringLiteral("双线缝"), QStringLiteral("是"));
        rs->setValue(QStringLiteral("图像熵"), QStringLiteral("7.25"));
        rs->Update();
        rs->AddNew();
        rs->setValue(QStringLiteral("文件"), QStringLiteral("b.jpg"));
        rs->setValue(QStringLiteral("双线缝"), false);
        rs->Update();
        // The number was never set by the test: the database assigns it, and Update() has to bring
        // it back into the current row.
        QCOMPARE(rs->value(QStringLiteral("ID")).toInt(), 2);
        auto back = m_two->OpenXMl(QStringLiteral("select * from tbl线缝 where 文件 = ?"),
                                   {QStringLiteral("a.jpg")});
        QCOMPARE(back->RecordCount(), 1);
        QCOMPARE(back->value(QStringLiteral("ID")).toInt(), 1);
        QCOMPARE(back->value(QStringLiteral("双线缝")).toBool(), true);
        QCOMPARE(back->value(QStringLiteral("图像熵")).toDouble(), 7.25);
        // A fraction read and written back unchanged passes the optimistic check.
        back->setValue(QStringLiteral("客观类别"), 1.0 / 3.0);
        back->Update();
        // The save that follows compares the stored value with the one held in the recordset. One
        // third has no finite decimal form, so a digit lost on the way to the database or back
        // would make that save look like a conflict.
        back->setValue(QStringLiteral("客观类别"), 2.5);
        back->Update();
        QCOMPARE(back->value(QStringLiteral("客观类别")).toDouble(), 2.5);
        // Delete() takes effect at once, with no Update() after it; the other connection then
        // finds only b.jpg.
        back->Delete();
        auto left = m_one->OpenXMl(QStringLiteral("tbl线缝"));
        QCOMPARE(column(*left, QStringLiteral("文件")), QStringList{"b.jpg"});
    }

    // Two desktops read the same row; the second save is refused and loses nothing.
    void secondSaveOfTheSameRowIsRefused() {
        run(m_one->database(),
            QStringLiteral("INSERT INTO \"tblSubject\" (\"id\", \"组织\") VALUES (1, '平纹')"));
        auto first = m_one->OpenXMl(QStringLiteral("tblSubject"));
        // Both recordsets must be read before the first save. Opened later, this one would already
        // hold 斜纹 and its save would rightly succeed.
        auto second = m_two->OpenXMl(QStringLiteral("tblSubject"));
        first->setValue(QStringLiteral("组织"), QStringLiteral("斜纹"));
        first->Update();
        second->setValue(QStringLiteral("组织"), QStringLiteral("缎纹"));
        QCOMPARE(ErrorOf([&] { second->Update(); }), Recordset::ConflictText);
        // The refused edit is still there to look at, the first one is stored.
        QCOMPARE(second->value(QStringLiteral("组织")).toString(), QStringLiteral("缎纹"));
        QCOMPARE(m_one->OpenXMl(QStringLiteral("tblSubject"))->value(QStringLiteral("组织")),
                 QVariant(QStringLiteral("斜纹")));
        // After reading again, the second desktop saves over the new value.
        second->CancelUpdate();
        // Requery() fetches 斜纹 as the new value to compare against. With the old 平纹 still held,
        // the next Update() would be refused again.
        second->Requery();
        second->setValue(QStringLiteral("组织"), QStringLiteral("缎纹"));
        second->Update();
        QCOMPARE(m_one->OpenXMl(QStringLiteral("tblSubject"))->value(QStringLiteral("组织")),
                 QVariant(QStringLiteral("缎纹")));
    }

    void deletedByTheOtherDesktopIsAConflict() {
        run(m_one->database(),
            QStringLiteral("INSERT INTO \"tblSubject\" (\"id\", \"组织\") VALUES (1, '平纹')"));
        auto first = m_one->OpenXMl(QStringLiteral("tblSubject"));
        auto second = m_two->OpenXMl(QStringLiteral("tblSubject"));
        first->Delete();
        second->setValue(QStringLiteral("组织"), QStringLiteral("缎纹"));
        // An update that finds its row gone is reported with the same text as a changed row; the
        // count of 0 below shows that the row was not inserted again.
        QCOMPARE(ErrorOf([&] { second->Update(); }), Recordset::ConflictText);
        QCOMPARE(m_one->OpenXMl(QStringLiteral("tblSubject"))->RecordCount(), 0);
    }

    // One desktop holds a write open; the other waits a bounded time, then is told.
    void aLockHeldByTheOtherDesktopWaitsThenReports() {
        run(m_one->database(),
            QStringLiteral("INSERT INTO \"tblSubject\" (\"id\", \"组织\") VALUES (1, '平纹')"));
        auto second = m_two->OpenXMl(QStringLiteral("tblSubject"));
        QString error;
        QElapsedTimer clock;
        {
            // The uncommitted UPDATE keeps its lock until this block ends. SQLite locks the whole
            // database against other writers, PostgreSQL only the changed rows, and the single row
            // here is the one the other desktop wants to save.
            Transaction holding(m_one->database());
            run(m_one->database(), QStringLiteral("UPDATE \"tblSubject\" SET \"组织\" = '斜纹'"));
            second->setValue(QStringLiteral("组织"), QStringLiteral("缎纹"));
            clock.start();
            // The error is kept in a variable and checked after the block, so the lock is released
            // before any check can leave the function.
            error = ErrorOf([&] { second->Update(); });
        } // rolled back
        // Only a lower bound, with a fifth allowed for timers that fire early: a configured wait
        // of 1000 ms would pass from 800 ms on. A save that failed at once, without waiting, is
        // caught here.
        QVERIFY2(clock.elapsed() >= TestLockWaitMs * 4 / 5,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(error.startsWith(QStringLiteral("数据库正被其他程序使用")) ||
                     error.startsWith(QStringLiteral("所需的数据正被其他用户锁定")),
                 qPrintable(error));
        // Nothing was lost: the typed value is still pending and saves now.
        QCOMPARE(second->value(QStringLiteral("组织")).toString(), QStringLiteral("缎纹"));
        // This works without a Requery() because the rollback restored 平纹, the value this
        // recordset read, so the optimistic check still matches.
        second->Update();
        QCOMPARE(m_one->OpenXMl(QStringLiteral("tblSubject"))->value(QStringLiteral("组织")),
                 QVariant(QStringLiteral("缎纹")));
    }

    // A Transaction destroyed without commit() undoes its work. The second block inserts the same
    // id 1 again, and the other connection must see 0 rows after the first block and 1 after the
    // second.
    void transactionRollsBackOnBothBackEnds() {
        {
            Transaction tx(m_one->database());
            m_one->ExeSql(
                QStringLiteral("INSERT INTO \"tblClass\" (\"id\", \"原料名称\") VALUES (?, ?)"),
                {1, QStringLiteral("棉")});
        }
        QCOMPARE(m_two->OpenXMl(QStringLiteral("tblClass"))->RecordCount(), 0);
        {
            Transaction tx(m_one->database());
            m_one->ExeSql(
                QStringLiteral("INSERT INTO \"tblClass\" (\"id\", \"原料名称\") VALUES (?, ?)"),
                {1, QStringLiteral("棉")});
            tx.commit();
        }
        QCOMPARE(m_two->OpenXMl(QStringLiteral("tblClass"))->RecordCount(), 1);
    }

    // The standard fabrics measured again: each gets the class of its own standard row.
    void classificationWritesBothTables() {
        const QString performanceColumns = QStringLiteral(
            "\"名称\", \"F-1\", \"F-2\", \"B-1\", \"B-2\", \"C-1\", \"C-2\", \"E100-1\", "
            "\"E100-2\", \"E20-1\", \"E20-2\", \"E5-1\", \"E5-2\", \"EB5\", \"G\", \"ST\", "
            "\"W\", \"类别\"");
        // ID is left out of the column list, so the copies get new numbers, in descending order of
        // the originals: the last standard fabric becomes the first row. A class matched by row
        // number instead of by measurements would land on the wrong fabric.
        m_one->ExeSql(QStringLiteral("INSERT INTO \"tbl织物性能\" (%1) SELECT %1 FROM "
                                     "\"xls标准面料性能\" ORDER BY \"ID\" DESC")
                          .arg(performanceColumns));
        const ClassifyReport report = ClassifyFabrics(m_two->database());
        QCOMPARE(report.standardRows, 42);
        QCOMPARE(report.fabrics, 42);
        auto standard = m_one->OpenXMl(QStringLiteral("xls标准面料性能"));
        auto fabrics = m_one->OpenXMl(QStringLiteral("tbl织物性能"));
        QStringList expected = column(*standard, QStringLiteral("类别"));
        // Fabrics are read in their own key order, which is the standard order backwards, so the
        // expected classes are turned round too.
        std::reverse(expected.begin(), expected.end());
        QCOMPARE(column(*fabrics, QStringLiteral("类别")), expected);
        // Seven different classes must occur, so the comparison above cannot pass on one class
        // repeated 42 times.
        QCOMPARE(QSet<QString>(expected.begin(), expected.end()).size(), 7);
    }

    void gradingWritesEverySeam() {
        // The seams differ in two measurements (1.5, 2.5, 3.5 and 20, 21, 22), and only the middle
        // one is a double seam, so both kinds go through the grading. 客观类别 is left out of the
        // insert for the grading to fill.
        for (int i = 0; i < 3; ++i)
            m_one->ExeSql(
                QStringLiteral(
                    "INSERT INTO \"tbl线缝\" (\"第4分析尺度水平细节系数标准差\", "
                    "\"第5分析尺度水平对角系数标准差\", \"第5分析尺度水平细节系数标准差\", "
                    "\"双线缝\", \"图像灰度标准差\", \"图像熵\", \"小波能量\", \"文件\") "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {1.5 + i, 2.0, 3.0, i == 1, 20.0 + i, 7.0, 4.0, QStringLiteral("s%1.jpg").arg(i)});
        QCOMPARE(GradeAllSeams(m_two->database()), 3);
        auto seams = m_one->OpenXMl(QStringLiteral("tbl线缝"));
        for (int row = 0; row < 3; ++row) {
            bool ok = false;
            // Going through text makes an ungraded seam fail: a null gives empty text, which is
            // not a number.
            seams->valueAt(row, seams->fieldIndex(QStringLiteral("客观类别")))
                .toString()
                .toDouble(&ok);
            QVERIFY(ok);
        }
    }

    // The bulk path: every row in key order, written back inside a transaction only, and a
    // reader that stops in the middle leaves the connection ready for the next statement.
    void bulkReadsAndWritesInKeyOrder() {
        auto bulk = BulkTable::For(m_one->database());
        QCOMPARE(bulk->rowCount(QStringLiteral("xls标准面料性能")), 42);
        const BulkColumns read = bulk->readAll(QStringLiteral("xls标准面料性能"),
                                               {{QStringLiteral("B-1")}, {QStringLiteral("类别")}});
        QCOMPARE(read.rows(), 42);
        QVERIFY(std::is_sorted(read.keys.begin(), read.keys.end()));
        auto standard = m_one->OpenXMl(QStringLiteral("xls标准面料性能"));
        for (int row = 0; row < 42; ++row) {
            // Field 4 is B-1, counted from 0 after ID, 名称, F-1 and F-2; field 18 below is 类别, the
            // last one. Equal values row by row show that the bulk path and the recordset agree on
            // the order.
            QCOMPARE(read.columns[0][size_t(row)], standard->valueAt(row, 4).toDouble());
            QCOMPARE(read.columns[1][size_t(row)],
                     standard->valueAt(row, 18).toString().toDouble());
        }
        // One value for each key, matched by position: values[n] goes to the row with
        // read.keys[n]. The number 7 is to be stored as text.
        std::vector<BulkValue> values(read.keys.size(), BulkValue{7, BulkStore::Text});
        QCOMPARE(ErrorOf([&] {
                     bulk->write(QStringLiteral("xls标准面料性能"), QStringLiteral("类别"),
                                 read.keys, values);
                 }),
                 QStringLiteral("批量写入必须在事务中进行"));
        // The error thrown by the callback must leave read() with its text unchanged. The write
        // that follows uses the same connection, so it would fail if the interrupted reader still
        // held it.
        QString stopped = ErrorOf([&] {
            bulk->read(QStringLiteral("xls标准面料性能"), {{QStringLiteral("G")}},
                       [](const BulkBlock&) { throw DbError(QStringLiteral("停")); });
        });
        QCOMPARE(stopped, QStringLiteral("停"));
        {
            Transaction tx(m_one->database());
            // The same call that was refused above now succeeds, the open transaction being the
            // only difference.
            bulk->write(QStringLiteral("xls标准面料性能"), QStringLiteral("类别"), read.keys,
                        values);
            tx.commit();
        }
        auto after = m_two->OpenXMl(QStringLiteral("xls标准面料性能"));
        // The text must be exactly 7 in all 42 rows; a number formatted as 7.0 would fail.
        QCOMPARE(column(*after, QStringLiteral("类别")), QStringList(42, QStringLiteral("7")));
        QCOMPARE(
            bulk->value(QStringLiteral("xls标准面料性能"), QStringLiteral("类别"), read.keys[0])
                .toString(),
            QStringLiteral("7"));
    }
};

QTEST_GUILESS_MAIN(TstBackends)
#include "tst_backends.moc"
