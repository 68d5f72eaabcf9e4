// BulkTable on a real SQLite file: what a whole-table read gives for every kind of stored
// value, in row order and in blocks, and writes that are part of the caller's
// transaction.

#include "data/bulktable.h"
#include "data/transaction.h"
#include "platform/dberror.h"
#include "support/errorof.h"
#include "support/schemadb.h"

#include <QtTest>
#include <cmath>

namespace {

// A table whose name holds a double quote and whose columns have no type, a yes/no
// type, text and real.
void CreateTable(const SchemaDb& t) {
    // ID is INTEGER PRIMARY KEY and therefore another name for the rowid. The declared types
    // decide how SQLite converts values when they are stored: the untyped column keeps them as
    // given, BOOLEAN turns text that looks like a number into one, TEXT turns numbers into text,
    // and REAL turns integers into real numbers.
    t.exec(QStringLiteral("CREATE TABLE \"t\"\"x\" (\"ID\" INTEGER PRIMARY KEY, \"B-1\", "
                          "\"旗\" BOOLEAN, \"类别\" TEXT, \"级\" REAL)"));
}

// Rows 1..n, each given by the SQL expression columns = expressions of i.
void AddRows(const SchemaDb& t, qint64 n, const QString& columns, const QString& expressions) {
    // The recursive query counts i from 1 to n; it starts with the row 1 unconditionally, so n
    // must be at least 1. The columns and expressions are filled in by one arg call, so a percent
    // sign in the first text is not taken as a place marker for the second.
    t.exec(QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k "
                          "WHERE i < %1) INSERT INTO \"t\"\"x\" (%2) SELECT %3 FROM k")
               .arg(n)
               .arg(columns, expressions));
}

// Reads the first result column through a plain query, so what BulkTable wrote is checked without
// BulkTable. Null becomes an empty string, which is why a statement that cares about nulls has to
// spell them out itself.
QStringList Column(const SchemaDb& t, const QString& sql) {
    QSqlQuery q(t.db());
    if (!q.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// This is the bare name with a single quote character. BulkTable has to quote it, whereas the
// statements written out in these tests contain the doubled form.
const QString Table = QStringLiteral("t\"x");

} // namespace

// Every test builds its own database and fills it with plain SQL, so row keys and contents are
// known exactly and no test depends on another. Reads are compared with those known values; writes
// are read back with Column().
class TestBulkTable : public QObject {
    Q_OBJECT

private slots:
    void readsEveryKindOfValue_data();
    void readsEveryKindOfValue();
    void readsInRowOrderAndBlocks();
    void stopsWhenTheReaderThrows();
    void writesInsideTheCallersTransaction();
    void tickCanStopAWrite();
    void valueNamesARow();
    void errorsCarryTheDatabaseText();
};

// Each row gives one SQL literal and what the two ways of reading must make of it. The two answers
// are independent: a word is missing as a number but set as a flag.
void TestBulkTable::readsEveryKindOfValue_data() {
    QTest::addColumn<QString>("stored"); // an SQL literal
    QTest::addColumn<double>("number");  // NaN: missing
    QTest::addColumn<double>("flag");

    const double nan = std::nan("");
    QTest::newRow("real") << QStringLiteral("2.5") << 2.5 << 1.0;
    QTest::newRow("integer") << QStringLiteral("7") << 7.0 << 1.0;
    QTest::newRow("zero") << QStringLiteral("0") << 0.0 << 0.0;
    QTest::newRow("null") << QStringLiteral("NULL") << nan << 0.0;
    // Blanks around a number in text are ignored, so this is 3.25 and not a missing value.
    QTest::newRow("text number with blanks") << QStringLiteral("' 3.25 '") << 3.25 << 1.0;
    QTest::newRow("text exponent") << QStringLiteral("'1e-05'") << 1e-05 << 1.0;
    QTest::newRow("text word") << QStringLiteral("'abc'") << nan << 1.0;
    // Empty text is treated like null in both readings: no number, and a flag that is not set.
    QTest::newRow("empty text") << QStringLiteral("''") << nan << 0.0;
    QTest::newRow("text zero") << QStringLiteral("'0'") << 0.0 << 0.0;
    QTest::newRow("text false") << QStringLiteral("'False'") << nan << 0.0;
    QTest::newRow("text true") << QStringLiteral("'true'") << nan << 1.0;
    // 9e999 is beyond the range of a double, so SQLite stores infinity. As a number this counts as
    // missing, but the flag is set because the value is not zero.
    QTest::newRow("infinite real") << QStringLiteral("9e999") << nan << 1.0;
    QTest::newRow("infinite text") << QStringLiteral("'inf'") << nan << 1.0;
    // The blob holds the single byte of the character 1. It is not parsed as text, so it yields no
    // number, yet it counts as set.
    QTest::newRow("blob") << QStringLiteral("x'31'") << nan << 1.0;
}

void TestBulkTable::readsEveryKindOfValue() {
    QFETCH(QString, stored);
    QFETCH(double, number);
    QFETCH(double, flag);
    SchemaDb t;
    CreateTable(t);
    // The same literal goes into both columns, but the yes/no column may convert it on storing:
    // '0' becomes the integer 0 there and stays text in the untyped column.
    t.exec(QStringLiteral("INSERT INTO \"t\"\"x\" (\"B-1\", \"旗\") VALUES (%1, %1)").arg(stored));
    const BulkColumns got = BulkTable::For(t.db())->readAll(
        Table, {{QStringLiteral("B-1"), BulkRead::Number}, {QStringLiteral("旗"), BulkRead::Flag}});
    QCOMPARE(got.rows(), 1);
    QCOMPARE(got.keys[0], 1);
    // NaN is unequal to itself under ==, so a missing value is asked for with isnan.
    if (std::isnan(number))
        QVERIFY2(std::isnan(got.columns[0][0]), qPrintable(QString::number(got.columns[0][0])));
    else
        QCOMPARE(got.columns[0][0], number);
    QCOMPARE(got.columns[1][0], flag);
}

// The identities are i * 7919 modulo the prime 100003, so they do not repeat for i below 100003
// but jump about: row 1 gets 7919, row 13 gets 102947 - 100003 = 2944. Insertion order, B-1 order
// and key order therefore all differ, and only a read that sorts by key passes.
void TestBulkTable::readsInRowOrderAndBlocks() {
    // More rows than a block, inserted with identities out of order; an index on the
    // column must not change the order either.
    SchemaDb t;
    CreateTable(t);
    // Two full blocks and five rows more, so the reader must be called three times and the last
    // block is a short one.
    const qint64 n = 2 * BulkTable::BlockRows + 5;
    t.exec(QStringLiteral("CREATE INDEX backwards ON \"t\"\"x\" (\"B-1\" DESC)"));
    AddRows(t, n, QStringLiteral("\"ID\", \"B-1\""), QStringLiteral("(i * 7919) % 100003, i"));
    const std::unique_ptr<BulkTable> bulk = BulkTable::For(t.db());
    QCOMPARE(bulk->rowCount(Table), n);

    std::vector<qint64> firsts;
    RowKey last = -1;
    qint64 seen = 0;
    // Columns are numbered in the order of the request: 0 is B-1, 1 is ID. A failed check in here
    // normally returns from the lambda only, so the read continues with the next block although
    // the test is already marked as failed.
    bulk->read(Table, {{QStringLiteral("B-1")}, {QStringLiteral("ID")}}, [&](const BulkBlock& b) {
        firsts.push_back(b.firstRow());
        QCOMPARE(b.firstRow(), seen);
        for (qint64 i = 0; i < b.rows(); ++i) {
            QVERIFY(b.keys()[i] > last);
            last = b.keys()[i];
            QCOMPARE(b.column(1)[i], double(b.keys()[i])); // the ID is the rowid
            // Repeats the formula of the insert on the value read. It holds only if the value and
            // the key come from the same row, so it would reveal columns shifted against the keys.
            QCOMPARE(qint64(b.column(0)[i]) * 7919 % 100003, b.keys()[i]);
        }
        seen += b.rows();
    });
    QCOMPARE(seen, n);
    // The first rows continue across the blocks, with no gap and no overlap.
    QCOMPARE(firsts, (std::vector<qint64>{0, BulkTable::BlockRows, 2 * BulkTable::BlockRows}));

    // An empty table calls nobody.
    t.exec(QStringLiteral("DELETE FROM \"t\"\"x\""));
    int calls = 0;
    bulk->read(Table, {{QStringLiteral("B-1")}}, [&](const BulkBlock&) { ++calls; });
    QCOMPARE(calls, 0);
}

void TestBulkTable::stopsWhenTheReaderThrows() {
    SchemaDb t;
    CreateTable(t);
    // More rows than one block holds, so the single call counted below means that the read really
    // stopped and did not just run out of rows.
    AddRows(t, 10000, QStringLiteral("\"B-1\""), QStringLiteral("i"));
    const std::unique_ptr<BulkTable> bulk = BulkTable::For(t.db());
    int calls = 0;
    const QString error = ErrorOf([&] {
        bulk->read(Table, {{QStringLiteral("B-1")}}, [&](const BulkBlock&) {
            ++calls;
            throw DbError(QStringLiteral("stopped"));
        });
    });
    QCOMPARE(error, QStringLiteral("stopped"));
    QCOMPARE(calls, 1);
    // No statement is left running: a transaction commits at once.
    Transaction tx(t.db());
    t.exec(QStringLiteral("UPDATE \"t\"\"x\" SET \"B-1\" = 0"));
    tx.commit();
}

// Follows one set of keys and values through a refused write, a rolled back one and a committed
// one, into a text column and a real column.
void TestBulkTable::writesInsideTheCallersTransaction() {
    SchemaDb t;
    CreateTable(t);
    t.exec(QStringLiteral("INSERT INTO \"t\"\"x\" (\"ID\") VALUES (3), (5), (8)"));
    const std::unique_ptr<BulkTable> bulk = BulkTable::For(t.db());
    // The keys are deliberately not in ascending order. Values belong to keys by index: row 8 gets
    // 4, row 3 gets 2.5 and row 5 gets 6.
    const std::vector<RowKey> keys{8, 3, 5, 99}; // 99 names no row
    const std::vector<BulkValue> values{{4, BulkStore::Text},
                                        {2.5, BulkStore::Real},
                                        {6, BulkStore::Integer},
                                        {1, BulkStore::Integer}};

    QCOMPARE(ErrorOf([&] { bulk->write(Table, QStringLiteral("类别"), keys, values); }),
             QStringLiteral("批量写入必须在事务中进行"));
    {
        // Both writes join this one transaction, so leaving the block without commit() must undo
        // the two columns together.
        Transaction tx(t.db());
        bulk->write(Table, QStringLiteral("类别"), keys, values);
        bulk->write(Table, QStringLiteral("级"), keys, values);
        // Not committed: both columns go back.
    }
    // Shows the value and the storage class of both columns, since 4 as text and 4.0 as real would
    // otherwise be hard to tell apart. coalesce is needed because joining a null with || would
    // make the whole line null.
    const QString dump = QStringLiteral(
        "SELECT coalesce(\"类别\", 'null') || ':' || typeof(\"类别\") || ' ' || "
        "coalesce(\"级\", 'null') || ':' || typeof(\"级\") FROM \"t\"\"x\" ORDER BY rowid");
    QCOMPARE(Column(t, dump), QStringList(3, QStringLiteral("null:null null:null")));
    {
        // Key 99 matches nothing and is passed over without an error, and no row is added for it:
        // the result still has three lines, for rows 3, 5 and 8. The column type wins over the
        // requested storage, so the 4 sent as text ends up as 4.0 in the real column.
        Transaction tx(t.db());
        bulk->write(Table, QStringLiteral("类别"), keys, values);
        bulk->write(Table, QStringLiteral("级"), keys, values);
        tx.commit();
    }
    // The column's declared type still applies: a TEXT column keeps numbers as text.
    QCOMPARE(Column(t, dump),
             (QStringList{QStringLiteral("2.5:text 2.5:real"), QStringLiteral("6:text 6.0:real"),
                          QStringLiteral("4:text 4.0:real")}));
}

void TestBulkTable::tickCanStopAWrite() {
    SchemaDb t;
    CreateTable(t);
    AddRows(t, 10000, QStringLiteral("\"ID\""), QStringLiteral("i"));
    const std::unique_ptr<BulkTable> bulk = BulkTable::For(t.db());
    std::vector<RowKey> keys;
    for (RowKey k = 1; k <= 10000; ++k)
        keys.push_back(k);
    const std::vector<BulkValue> values(keys.size(), {1, BulkStore::Integer});

    std::vector<qint64> ticks;
    // The transaction lives inside the lambda, so the exception from the tick destroys it and
    // rolls back before the table is counted.
    const QString error = ErrorOf([&] {
        Transaction tx(t.db());
        bulk->write(Table, QStringLiteral("级"), keys, values, [&](qint64 done) {
            // The tick receives the number of rows done so far. It is recorded before the throw,
            // so the list also contains the call that stopped the write.
            ticks.push_back(done);
            if (ticks.size() == 2)
                throw DbError(QStringLiteral("取消"));
        });
        tx.commit();
    });
    QCOMPARE(error, QStringLiteral("取消"));
    QCOMPARE(ticks, (std::vector<qint64>{BulkTable::BlockRows, 2 * BulkTable::BlockRows}));
    // count of a column skips nulls, so 0 means that even the first block, which had been written
    // completely, is gone.
    QCOMPARE(Column(t, QStringLiteral("SELECT count(\"级\") FROM \"t\"\"x\"")),
             QStringList{QStringLiteral("0")});

    ticks.clear();
    // The same write must succeed on the same connection after the cancelled one, which shows that
    // no transaction or statement was left open.
    Transaction tx(t.db());
    bulk->write(Table, QStringLiteral("级"), keys, values,
                [&](qint64 done) { ticks.push_back(done); });
    tx.commit();
    // The last tick reports the full number of rows, so a progress display can reach its end.
    QCOMPARE(ticks.back(), 10000);
    QCOMPARE(Column(t, QStringLiteral("SELECT count(\"级\") FROM \"t\"\"x\"")),
             QStringList{QStringLiteral("10000")});
}

// A single value comes back with the type it is stored in, a 64-bit integer in the case of ID. A
// stored null (row 9) and a row that does not exist (row 5) both give a null, so a caller cannot
// tell them apart by the result.
void TestBulkTable::valueNamesARow() {
    SchemaDb t;
    CreateTable(t);
    t.exec(QStringLiteral("INSERT INTO \"t\"\"x\" (\"ID\", \"B-1\", \"类别\") VALUES "
                          "(4, 1.5, '甲'), (9, NULL, 7)"));
    const std::unique_ptr<BulkTable> bulk = BulkTable::For(t.db());
    QCOMPARE(bulk->value(Table, QStringLiteral("类别"), 4), QVariant(QStringLiteral("甲")));
    QCOMPARE(bulk->value(Table, QStringLiteral("B-1"), 4), QVariant(1.5));
    QCOMPARE(bulk->value(Table, QStringLiteral("ID"), 9), QVariant(qlonglong(9)));
    QVERIFY(bulk->value(Table, QStringLiteral("B-1"), 9).isNull());
    QVERIFY(bulk->value(Table, QStringLiteral("B-1"), 5).isNull());
}

// A message begins with a readable sentence for the kind of error, and for a missing table the
// name follows. A text raised by a trigger is passed on exactly as written.
void TestBulkTable::errorsCarryTheDatabaseText() {
    SchemaDb t;
    CreateTable(t);
    const std::unique_ptr<BulkTable> bulk = BulkTable::For(t.db());
    const QString noTable =
        ErrorOf([&] { bulk->readAll(QStringLiteral("缺"), {{QStringLiteral("x")}}); });
    QVERIFY2(noTable.startsWith(QStringLiteral("数据库中缺少所需的数据表。")), qPrintable(noTable));
    QVERIFY2(noTable.contains(QStringLiteral("缺")), qPrintable(noTable));
    const QString noColumn = ErrorOf([&] { bulk->readAll(Table, {{QStringLiteral("无此列")}}); });
    QVERIFY2(noColumn.startsWith(QStringLiteral("数据库中缺少所需的字段。")), qPrintable(noColumn));

    // A write refused by the database (a trigger) carries its text.
    t.exec(QStringLiteral("INSERT INTO \"t\"\"x\" (\"ID\") VALUES (1)"));
    t.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"t\"\"x\" "
                          "BEGIN SELECT RAISE(ABORT, 'refused by test'); END"));
    const std::vector<RowKey> keys{1};
    const std::vector<BulkValue> values{{1, BulkStore::Integer}};
    // The row with ID 1 must exist, because the trigger fires for a row being updated and not for
    // a statement that finds none. The transaction is inside the lambda and is rolled back by the
    // exception.
    const QString refused = ErrorOf([&] {
        Transaction tx(t.db());
        bulk->write(Table, QStringLiteral("级"), keys, values);
    });
    QCOMPARE(refused, QStringLiteral("refused by test"));

    // The connection is added but never opened, so For() itself must refuse it, before any table
    // is touched.
    QSqlDatabase closed = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("c"));
    QCOMPARE(ErrorOf([&] { BulkTable::For(closed); }), QStringLiteral("数据库没有打开"));
    // removeDatabase expects that no handle to the connection is left, so the local one is
    // replaced by an empty one first.
    closed = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("c"));
}

QTEST_GUILESS_MAIN(TestBulkTable)
#include "tst_bulktable.moc"
