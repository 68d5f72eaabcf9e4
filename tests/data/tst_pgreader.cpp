// Reading a statement through libpq on a server connection gives what Qt's PostgreSQL
// driver gives (a yes/no as the recordset keeps it, 1 or 0; every bigint as qlonglong):
// the same field names, the same values of the same types, nulls alike; with the same
// parameters bound; read whole or row by row with a progress. A read stopped by its
// progress is cancelled on the server and leaves the connection ready.

#include "data/pgreader.h"
#include "platform/progress.h"
#include "support/errorof.h"
#include "support/schemadb.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

class TestPgReader : public QObject {
    Q_OBJECT

private slots:
    void sameAsQt_data();
    void sameAsQt();
    void keyColumnApart();
    void placeholdersOutsideQuotes_data();
    void placeholdersOutsideQuotes();
    void refusals();
    void cancelledEarly_data();
    void cancelledEarly();
};

namespace {

void FillKinds(const SchemaDb& t) {
    t.exec(QStringLiteral(
        "CREATE TABLE \"t\" (\"ID\" integer PRIMARY KEY, \"a\" integer, \"b\" double precision, "
        "\"c\" text, \"d\" bytea, \"e\" boolean, \"f\" bigint, \"g\" smallint, \"h\" real, "
        "\"i\" varchar(20))"));
    t.exec(QStringLiteral(
        "INSERT INTO \"t\" VALUES (1, 7, 2.5, '府绸', '\\x00ff', true, 9007199254740993, -3, 0.1, "
        "'经向'), (2, NULL, '-0', '', '\\x', false, -9223372036854775808, NULL, NULL, NULL), "
        "(3, -2147483648, 1e300, ' 3 ', NULL, NULL, NULL, 32767, 3.4028235e38, ''), "
        "(4, 0, 0.30000000000000004, NULL, NULL, true, 0, 0, -0, 'x'), "
        "(5, 1, 'Infinity', 'a\tb\nc', NULL, NULL, NULL, NULL, 'NaN', NULL)"));
}

// Qt's driver gives a yes/no as bool, which the recordset keeps as 1 or 0, and a bigint
// at or above zero as qulonglong, which the reader gives as qlonglong like any other.
QVariant AsKept(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool && !v.isNull())
        return QVariant(qlonglong(v.toBool() ? 1 : 0));
    if (v.typeId() == QMetaType::ULongLong && !v.isNull())
        return QVariant(qlonglong(v.toULongLong()));
    return v;
}

bool Same(const QVariant& a, const QVariant& b) {
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double && !a.isNull() &&
        !b.isNull()) {
        const double x = a.toDouble(), y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
    }
    return a == b;
}

// Hears how far a read got; stops it (WorkCancelled) once stop says so.
struct Watcher : WorkProgress {
    std::function<bool(qint64 rows, int calls)> stop;
    qint64 last = -1;
    int calls = 0;
    int stages = 0;
    void stage(WorkStage s, qint64) override {
        QCOMPARE(s, WorkStage::Reading);
        ++stages;
    }
    void advance(qint64 done) override {
        if (done < last)
            qFatal("the rows read went back from %lld to %lld", last, done);
        last = done;
        ++calls;
        if (stop && stop(done, calls))
            throw WorkCancelled();
    }
};

} // namespace

void TestPgReader::sameAsQt_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::newRow("every kind of value")
        << QStringLiteral("SELECT * FROM \"t\" ORDER BY \"ID\"") << QVariantList{};
    QTest::newRow("names with quotes, expressions")
        << QStringLiteral("SELECT \"a\" AS \"x\"\"y\", 1 + 1, \"c\" || 'z', NULL::text FROM \"t\" "
                          "ORDER BY \"ID\"")
        << QVariantList{};
    QTest::newRow("parameters of every bound kind")
        << QStringLiteral("SELECT ?::integer AS p1, ?::bigint AS p2, ?::double precision AS p3, "
                          "?::boolean AS p4, ?::text AS p5, ?::bytea AS p6, ?::text AS p7, "
                          "?::double precision AS p8 FROM \"t\" WHERE \"ID\" = ?")
        << QVariantList{
               QVariant(3),    QVariant(qlonglong(1) << 40),     QVariant(0.30000000000000004),
               QVariant(true), QVariant(QStringLiteral("面料")), QVariant(QByteArray("\0b", 2)),
               QVariant(),     QVariant(1.7976931348623157e308), QVariant(2)};
    QTest::newRow("no rows") << QStringLiteral("SELECT \"a\", \"b\" FROM \"t\" WHERE false")
                             << QVariantList{};
}

void TestPgReader::sameAsQt() {
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    SchemaDb t(Backend::PostgreSQL);
    FillKinds(t);
    QStringList qtNames;
    const QList<QVariantList> expected = t.rows(sql, params, &qtNames);
    // Whole, and row by row with a progress, which hears every row in the end.
    Watcher watcher;
    const std::optional<SqliteRows> stepped = ReadPgRows(t.db(), sql, params, false, &watcher);
    QVERIFY(stepped);
    QCOMPARE(watcher.stages, 1);
    QCOMPARE(watcher.last, qint64(expected.size()));
    const std::optional<SqliteRows> whole = ReadPgRows(t.db(), sql, params, false);
    for (const std::optional<SqliteRows>* got : {&whole, &stepped}) {
        QVERIFY(*got);
        QCOMPARE((*got)->names, qtNames);
        QCOMPARE((*got)->cells.rows(), qint64(expected.size()));
        for (int r = 0; r < expected.size(); ++r) {
            for (int c = 0; c < expected[r].size(); ++c) {
                const QVariant want = AsKept(expected[r][c]);
                const QVariant have = (*got)->cells.get(r, c);
                const QByteArray where = QByteArray::number(r) + "," + QByteArray::number(c) + " " +
                                         have.toString().toUtf8() + " / " +
                                         want.toString().toUtf8();
                QVERIFY2(have.metaType() == want.metaType(),
                         where + " " + have.typeName() + " want " + want.typeName());
                QVERIFY2(have.isNull() == want.isNull(), where);
                QVERIFY2(Same(have, want), where);
            }
        }
    }
}

void TestPgReader::keyColumnApart() {
    SchemaDb t(Backend::PostgreSQL);
    FillKinds(t);
    const auto got = ReadPgRows(
        t.db(), QStringLiteral("SELECT \"ID\", \"c\" FROM \"t\" ORDER BY \"ID\" DESC"), {}, true);
    QVERIFY(got);
    QCOMPARE(got->names, QStringList{QStringLiteral("c")});
    QCOMPARE(got->keys, (std::vector<qint64>{5, 4, 3, 2, 1}));
    QCOMPARE(got->cells.get(4, 0), QVariant(QStringLiteral("府绸")));
}

void TestPgReader::placeholdersOutsideQuotes_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("numbered");
    QTest::addColumn<int>("count");
    QTest::newRow("plain") << "SELECT ? , ?"
                           << "SELECT $1 , $2" << 2;
    QTest::newRow("in a literal") << "SELECT '?', ?"
                                  << "SELECT '?', $1" << 1;
    QTest::newRow("doubled quote") << "SELECT 'it''s ?', ?"
                                   << "SELECT 'it''s ?', $1" << 1;
    QTest::newRow("in an identifier") << "SELECT \"a?b\" FROM x WHERE y = ?"
                                      << "SELECT \"a?b\" FROM x WHERE y = $1" << 1;
    QTest::newRow("in a comment") << "SELECT ? -- why?\n, ?"
                                  << "SELECT $1 -- why?\n, $2" << 2;
    QTest::newRow("none") << "SELECT 1"
                          << "SELECT 1" << 0;
}

void TestPgReader::placeholdersOutsideQuotes() {
    QFETCH(QString, sql);
    QFETCH(QString, numbered);
    QFETCH(int, count);
    int n = -1;
    QCOMPARE(QString::fromUtf8(NumberedPlaceholders(sql, &n)), numbered);
    QCOMPARE(n, count);
}

void TestPgReader::refusals() {
    SchemaDb t(Backend::PostgreSQL);
    // A kind of parameter or of result it does not decode: the caller reads through Qt.
    QVERIFY(!ReadPgRows(t.db(), QStringLiteral("SELECT ?::date"), {QVariant(QDate(2020, 1, 2))},
                        false));
    QVERIFY(!ReadPgRows(t.db(), QStringLiteral("SELECT 1.5::numeric"), {}, false));
    QVERIFY(!ReadPgRows(t.db(), QStringLiteral("SELECT ?"), {}, false)); // a value missing
    // Found out row by row: the rest is not read, and the connection serves the next.
    Watcher watcher;
    QVERIFY(!ReadPgRows(t.db(),
                        QStringLiteral("SELECT g::numeric FROM generate_series(1, 100000) g"), {},
                        false, &watcher));
    // Two statements at once are refused; nothing runs.
    t.exec(QStringLiteral("CREATE TABLE \"z\" (\"a\" integer)"));
    const QString two = ErrorOf(
        [&] { ReadPgRows(t.db(), QStringLiteral("SELECT 1; DROP TABLE \"z\""), {}, false); });
    QVERIFY(!two.isEmpty());
    QVERIFY(t.db().tables().contains(QStringLiteral("z")));
    // A database error carries its explanation, as through Qt.
    const QString missing =
        ErrorOf([&] { ReadPgRows(t.db(), QStringLiteral("SELECT * FROM \"无\""), {}, false); });
    QVERIFY2(missing.startsWith(QStringLiteral("数据库中缺少所需的数据表。")), qPrintable(missing));
    const QString stepped = ErrorOf(
        [&] { ReadPgRows(t.db(), QStringLiteral("SELECT * FROM \"无\""), {}, false, &watcher); });
    QCOMPARE(stepped, missing);
    const auto after = ReadPgRows(t.db(), QStringLiteral("SELECT 7"), {}, false, &watcher);
    QVERIFY(after);
    QCOMPARE(after->cells.get(0, 0), QVariant(7));
}

void TestPgReader::cancelledEarly_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<qint64>("stopAt"); // rows
    // The server sleeps an hour (no statement timeout here): only a cancel request ends
    // the statement, the read would wait for it otherwise.
    QTest::newRow("before the first row")
        << QStringLiteral("SELECT pg_sleep(3600)::text") << qint64(0);
    QTest::newRow("in the middle of the rows")
        << QStringLiteral("SELECT repeat('经', 100 + g % 7) FROM generate_series(1, 300000) g "
                          "UNION ALL SELECT pg_sleep(3600)::text")
        << qint64(1024);
}

void TestPgReader::cancelledEarly() {
    QFETCH(QString, sql);
    QFETCH(qint64, stopAt);
    SchemaDb t(Backend::PostgreSQL);
    QSqlQuery(t.db()).exec(QStringLiteral("SET statement_timeout = 0"));
    Watcher watcher;
    watcher.stop = [&](qint64 rows, int calls) { return rows >= stopAt && calls >= 3; };
    bool cancelled = false;
    try {
        ReadPgRows(t.db(), sql, {}, false, &watcher);
    } catch (const WorkCancelled&) {
        cancelled = true;
    }
    QVERIFY(cancelled);
    QVERIFY(watcher.last >= stopAt);
    QVERIFY(watcher.last < 300000);
    // The connection is ready: for the reader, and for Qt's driver on the same handle.
    const auto next = ReadPgRows(t.db(), QStringLiteral("SELECT 'after'"), {}, false);
    QVERIFY(next);
    QCOMPARE(next->cells.get(0, 0), QVariant(QStringLiteral("after")));
    QSqlQuery q(t.db());
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE "
                                  "query LIKE '%pg_sleep(3600)%' AND pid <> pg_backend_pid() "
                                  "AND datname = current_database()")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

QTEST_GUILESS_MAIN(TestPgReader)
#include "tst_pgreader.moc"
