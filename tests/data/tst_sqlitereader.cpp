// Reading a statement through SQLite's own interface gives what Qt's SQLite driver
// gives: the same values of the same types, nulls alike, with the same parameters bound;
// the field names are SQLite's, with the quotes that Qt's driver drops. A progress hears
// the rows and may stop the read.

#include "data/sqlitereader.h"
#include "platform/progress.h"
#include "support/errorof.h"
#include "support/schemadb.h"

#include <QSqlRecord>
#include <QtTest>

class TestSqliteReader : public QObject {
    Q_OBJECT

private slots:
    void sameAsQt_data();
    void sameAsQt();
    void keyColumnApart();
    void refusals();
    void stoppedByItsProgress();
};

void TestSqliteReader::sameAsQt_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QStringList>("names");
    const QString all = QStringLiteral("SELECT * FROM \"t\"");
    QTest::newRow("every kind of value")
        << all << QVariantList{} << QStringList{"ID", "a", "b", "c", "d", "e", "f\"g"};
    QTest::newRow("names with quotes, expressions")
        << QStringLiteral("SELECT \"a\" AS \"x\"\"y\", 1 + 1, \"e\" || 'z', NULL FROM \"t\"")
        << QVariantList{} << QStringList{"x\"y", "1 + 1", "\"e\" || 'z'", "NULL"};
    QTest::newRow("parameters of every bound kind")
        << QStringLiteral("SELECT ? AS p1, ? AS p2, ? AS p3, ? AS p4, ? AS p5, ? AS p6, ? AS p7, "
                          "? AS p8 FROM \"t\" WHERE \"ID\" = ?")
        << QVariantList{QVariant(3),
                        QVariant(qlonglong(1) << 40),
                        QVariant(2.5),
                        QVariant(true),
                        QVariant(QStringLiteral("面料")),
                        QVariant(QByteArray("\0b", 2)),
                        QVariant(),
                        QVariant(QMetaType::fromType<QString>()),
                        QVariant(2)}
        << QStringList{"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"};
    QTest::newRow("no rows") << QStringLiteral("SELECT \"a\", \"b\" FROM \"t\" WHERE 0")
                             << QVariantList{} << QStringList{"a", "b"};
}

void TestSqliteReader::sameAsQt() {
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(QStringList, names);
    SchemaDb t;
    t.exec(QStringLiteral("CREATE TABLE \"t\" (\"ID\" INTEGER PRIMARY KEY, \"a\" INTEGER, "
                          "\"b\" REAL, \"c\" TEXT, \"d\" BLOB, \"e\", \"f\"\"g\" TEXT)"));
    t.exec(QStringLiteral("INSERT INTO \"t\" VALUES (1, 7, 2.5, '府绸', x'00ff', NULL, 'q'), "
                          "(2, NULL, -0.0, '', x'', 'mixed', NULL), (3, 9007199254740993, 1e300, "
                          "' 3 ', NULL, 4.5, ''), "
                          // texts around the length kept inside a cell, and texts opened by
                          // byte-order marks, which Qt's decoding would drop
                          "(4, NULL, NULL, '府', NULL, 'abcdefg', '\"'), (5, 1, 2.0, 'abcdefgh', "
                          "NULL, char(65279) || '布', NULL), (6, 2, 3.0, char(65279, 65279) || "
                          "'x', NULL, '纱线', NULL)"));
    QStringList qtNames;
    const QList<QVariantList> expected = t.rows(sql, params, &qtNames);
    const std::optional<SqliteRows> got = ReadSqliteRows(t.db(), sql, params, false);
    QVERIFY(got);
    QCOMPARE(got->names, names);
    // Qt's names are the same but for the quotes it drops.
    QStringList unquoted = names;
    for (QString& n : unquoted)
        n.remove(u'"');
    QCOMPARE(qtNames, unquoted);
    QCOMPARE(got->cells.rows(), qint64(expected.size()));
    for (int r = 0; r < expected.size(); ++r) {
        for (int c = 0; c < expected[r].size(); ++c) {
            const QVariant want = expected[r][c];
            const QVariant have = got->cells.get(r, c);
            const QByteArray where = QByteArray::number(r) + "," + QByteArray::number(c);
            QVERIFY2(have.metaType() == want.metaType(), where + " " + have.typeName());
            QVERIFY2(have.isNull() == want.isNull(), where);
            QVERIFY2(have == want, where);
        }
    }
}

void TestSqliteReader::keyColumnApart() {
    SchemaDb t;
    t.exec(QStringLiteral("CREATE TABLE \"k\" (\"v\" TEXT)"));
    t.exec(QStringLiteral("INSERT INTO \"k\" (rowid, \"v\") VALUES (5, 'a'), (2, 'b')"));
    const auto got = ReadSqliteRows(
        t.db(), QStringLiteral("SELECT rowid, * FROM \"k\" ORDER BY rowid"), {}, true);
    QVERIFY(got);
    QCOMPARE(got->names, QStringList{QStringLiteral("v")});
    // The last argument, true, moves the first column into keys. The rows go in as 5, 2 and come
    // back ordered by rowid, so cell (0, 0) belongs to key 2.
    QCOMPARE(got->keys, (std::vector<qint64>{2, 5}));
    QCOMPARE(got->cells.get(0, 0), QVariant(QStringLiteral("b")));
}

void TestSqliteReader::refusals() {
    SchemaDb t;
    // A kind of parameter it does not bind: the caller reads through Qt instead.
    QVERIFY(
        !ReadSqliteRows(t.db(), QStringLiteral("SELECT ?"), {QVariant(QDate(2020, 1, 2))}, false));
    // Two statements at once are refused, as Qt refuses them; nothing runs.
    t.exec(QStringLiteral("CREATE TABLE \"z\" (\"a\")"));
    QCOMPARE(ErrorOf([&] {
                 ReadSqliteRows(t.db(), QStringLiteral("SELECT 1; DROP TABLE \"z\""), {}, false);
             }),
             QStringLiteral("一次只能执行一条语句"));
    QVERIFY(t.db().tables().contains(QStringLiteral("z")));
    // A database error carries its explanation.
    const QString missing =
        ErrorOf([&] { ReadSqliteRows(t.db(), QStringLiteral("SELECT * FROM \"无\""), {}, false); });
    QVERIFY2(missing.startsWith(QStringLiteral("数据库中缺少所需的数据表。")), qPrintable(missing));
}

void TestSqliteReader::stoppedByItsProgress() {
    SchemaDb t;
    t.exec(QStringLiteral("CREATE TABLE \"n\" (\"v\" integer)"));
    t.exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE "
                          "x < 5000) INSERT INTO \"n\" SELECT x FROM c"));
    struct Stopping : WorkProgress {
        qint64 stopAt = 0;
        QList<qint64> heard;
        void stage(WorkStage, qint64) override {}
        void advance(qint64 done) override {
            heard << done;
            if (stopAt > 0 && done >= stopAt)
                throw WorkCancelled();
        }
    };
    const QString sql = QStringLiteral("SELECT \"v\" FROM \"n\"");
    Stopping all;
    const auto read = ReadSqliteRows(t.db(), sql, {}, false, &all);
    QVERIFY(read);
    QCOMPARE(all.heard, (QList<qint64>{1024, 2048, 3072, 4096, 5000}));
    Stopping early;
    early.stopAt = 2048;
    QVERIFY_THROWS_EXCEPTION(WorkCancelled, ReadSqliteRows(t.db(), sql, {}, false, &early));
    QCOMPARE(early.heard, (QList<qint64>{1024, 2048}));
    // The statement is let go of: the table can be dropped at once.
    t.exec(QStringLiteral("DROP TABLE \"n\""));
}

QTEST_GUILESS_MAIN(TestSqliteReader)
#include "tst_sqlitereader.moc"
