// The change history on a real SQLite file and on a database of the test server: what
// every kind of write leaves in tbl历史记录 (exact values with their kinds, the user, the
// action), what a cancelled or refused write leaves (nothing), the layout's upgrade of an
// older database, and the backup and restore.

#include "data/backup.h"
#include "data/bulktable.h"
#include "data/dbconnection.h"
#include "data/history.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/transaction.h"
#include "data/users.h"
#include "platform/dberror.h"
#include "support/backends.h"
#include "support/errorof.h"
#include "support/execsql.h"
#include "support/otherprogram.h"
#include "support/schemadb.h"

#include <QtTest>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

const QString Perf = QStringLiteral("tbl织物性能");

// The history as rows of texts: 用户|动作|表名|记录键|记录名称|字段|原值/原值类型|新值/新值类型,
// oldest first; a null shows as "-".
QStringList HistoryRows(const SchemaDb& t, const QString& table = {}) {
    HistoryFilter f;
    f.table = table;
    const QList<HistoryEntry> entries = ReadHistory(t.db(), f);
    QStringList out;
    const auto shown = [](const HistoryValue& v) {
        return v.isNull() ? QStringLiteral("-") : v.text + QLatin1Char('/') + v.kind;
    };
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        out << QStringList{it->user,
                           it->action,
                           it->table,
                           it->key ? QString::number(*it->key) : QStringLiteral("-"),
                           it->name,
                           it->column,
                           shown(it->before),
                           shown(it->after)}
                   .join(u'|');
    return out;
}

qint64 Count(const SchemaDb& t, const QString& sql, const QVariantList& params = {}) {
    return t.rows(sql, params).value(0).value(0).toLongLong();
}

} // namespace

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void init() {
        UseBackendOfThisRow();
        SetChangeUser(QStringLiteral("张工"));
    }

    void valuesKeepTheirKindAndExactness_data();
    void valuesKeepTheirKindAndExactness();
    void recordsetAddEditDelete();
    void cancelledAndRefusedWritesLeaveNoHistory();
    void gradeGivenByTheProgramIsRecordedAsSuch();
    void historyTableIsReadOnlyToRecordsets();
    void passwordsNeverAppear();
    void recordedDeleteKeepsEveryValue();
    void bulkWriteRecordsChangedValuesOnly();
    void bulkWriteRefusedLeavesNeither();
    void bulkWriteHistoryIsTheStoredChange_data();
    void bulkWriteHistoryIsTheStoredChange();
    void bulkWriteRecordsWhatAConcurrentWriterLeft();
    void upgradeAddsHistoryToAnOlderDatabase();
    void backupWhileAnotherConnectionWrites();
    void backupOfAFileAnotherProgramHoldsSaysSo();
    void restoreRefusesATargetWithTheLayout();
    void filters();
};

void TestHistory::valuesKeepTheirKindAndExactness_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind");
    QTest::newRow("null") << QVariant() << QString() << QString();
    QTest::newRow("a tenth") << QVariant(0.1) << "0.1"
                             << "real";
    QTest::newRow("nearly one") << QVariant(std::nextafter(1.0, 0.0)) << "0.9999999999999999"
                                << "real";
    QTest::newRow("huge") << QVariant(1.7976931348623157e308) << "1.7976931348623157e+308"
                          << "real";
    QTest::newRow("whole real") << QVariant(5.0) << "5"
                                << "real";
    QTest::newRow("widest integer")
        << QVariant(std::numeric_limits<qlonglong>::max()) << "9223372036854775807"
        << "integer";
    QTest::newRow("yes") << QVariant(true) << "1"
                         << "integer";
    QTest::newRow("text with lines") << QVariant(QStringLiteral("甲\n乙 ")) << "甲\n乙 "
                                     << "text";
    QTest::newRow("text of a number") << QVariant(QStringLiteral("3")) << "3"
                                      << "text";
    QTest::newRow("blob") << QVariant(QByteArray("\x00\xff", 2)) << "00ff"
                          << "blob";
}

// The history keeps a value so that it reads back as the same value of the same type.
void TestHistory::valuesKeepTheirKindAndExactness() {
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QFETCH(QString, kind);
    const HistoryValue h = ToHistoryValue(value);
    QCOMPARE(h.text, text);
    QCOMPARE(h.kind, kind);
    const QVariant back = FromHistoryValue(h);
    QCOMPARE(back.isNull(), value.isNull());
    if (value.typeId() == QMetaType::Double)
        QCOMPARE(back.toDouble(), value.toDouble()); // bit for bit: QCOMPARE is exact here
    else if (!value.isNull())
        QCOMPARE(ToHistoryValue(back), h);
}

// Every write of a recordset leaves one entry per value it changed, with the values as
// stored (the real column keeps 12.5 as a real though it was typed as text), and a
// delete keeps every value the row held.
void TestHistory::recordsetAddEditDelete() {
    SchemaDb t;
    {
        Recordset rs(t.db(), Perf);
        rs.AddNew();
        rs.setValue(QStringLiteral("名称"), QStringLiteral("府绸"));
        rs.setValue(QStringLiteral("F-1"), QStringLiteral("12.5"));
        rs.Update();
        const qint64 key = rs.RowKey();
        QVERIFY(key > 0);
        rs.setValue(QStringLiteral("F-1"), 0.1);
        rs.setValue(QStringLiteral("类别"), QStringLiteral("3"));
        rs.setValue(QStringLiteral("名称"), QStringLiteral("府绸")); // the same: no entry
        rs.Update();
        rs.Delete();
        const QString k = QString::number(key);
        QCOMPARE(HistoryRows(t), (QStringList{
                                     "张工|新增|tbl织物性能|" + k + "|府绸|ID|-|" + k + "/integer",
                                     "张工|新增|tbl织物性能|" + k + "|府绸|名称|-|府绸/text",
                                     "张工|新增|tbl织物性能|" + k + "|府绸|F-1|-|12.5/real",
                                     "张工|修改|tbl织物性能|" + k + "|府绸|F-1|12.5/real|0.1/real",
                                     "张工|修改|tbl织物性能|" + k + "|府绸|类别|-|3/text",
                                     "张工|删除|tbl织物性能|" + k + "|府绸|ID|" + k + "/integer|-",
                                     "张工|删除|tbl织物性能|" + k + "|府绸|名称|府绸/text|-",
                                     "张工|删除|tbl织物性能|" + k + "|府绸|F-1|0.1/real|-",
                                     "张工|删除|tbl织物性能|" + k + "|府绸|类别|3/text|-",
                                 }));
    }
    // The time is the moment of the write, in UTC.
    const QList<HistoryEntry> all = ReadHistory(t.db(), {});
    QVERIFY(!all.isEmpty());
    QCOMPARE(all.first().time.timeSpec(), Qt::UTC);
    QVERIFY(qAbs(all.first().time.secsTo(QDateTime::currentDateTimeUtc())) < 600);
}

// Nothing written, nothing recorded: a cancelled edit, a save the optimistic check
// refuses, a save a trigger refuses.
void TestHistory::cancelledAndRefusedWritesLeaveNoHistory() {
    SchemaDb t;
    t.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\", \"F-1\") VALUES ('府绸', 1.5)"));
    const qint64 before = Count(t, QStringLiteral("SELECT count(*) FROM \"tbl历史记录\""));
    Recordset rs(t.db(), Perf);
    rs.setValue(QStringLiteral("F-1"), 2.5);
    rs.CancelUpdate();
    rs.Update();
    QCOMPARE(Count(t, QStringLiteral("SELECT count(*) FROM \"tbl历史记录\"")), before);

    // Another writer changed the value since it was read.
    t.exec(QStringLiteral("UPDATE \"tbl织物性能\" SET \"F-1\" = 9"));
    rs.setValue(QStringLiteral("F-1"), 3.5);
    QCOMPARE(ErrorOf([&] { rs.Update(); }), Recordset::ConflictText);
    QCOMPARE(Count(t, QStringLiteral("SELECT count(*) FROM \"tbl历史记录\"")), before);
    rs.CancelUpdate();

    Recordset fresh(t.db(), Perf);
    t.refuseUpdates(Perf);
    fresh.setValue(QStringLiteral("F-1"), 4.5);
    QVERIFY(ErrorOf([&] { fresh.Update(); }).contains(QStringLiteral("refused by test")));
    QCOMPARE(Count(t, QStringLiteral("SELECT count(*) FROM \"tbl历史记录\"")), before);
    QCOMPARE(t.rows(QStringLiteral("SELECT \"F-1\" FROM \"tbl织物性能\"")).at(0).at(0).toDouble(),
             9.0);
    // The connection is left outside any transaction, ready for the next write.
    QVERIFY(!InTransaction(t.db()));
}

void TestHistory::gradeGivenByTheProgramIsRecordedAsSuch() {
    SchemaDb t;
    t.exec(
        QStringLiteral("INSERT INTO \"tbl线缝\" (\"文件\", \"主观类别\") VALUES ('a.jpg', '2')"));
    Recordset rs(t.db(), QStringLiteral("tbl线缝"));
    rs.setValue(QStringLiteral("客观类别"), 4);
    rs.setChangeAction(QStringLiteral("客观类别"), ChangeAction::Graded);
    rs.setValue(QStringLiteral("主观类别"), QStringLiteral("3"));
    rs.setChangeAction(QStringLiteral("主观类别"), ChangeAction::Judged);
    rs.setValue(QStringLiteral("文件"), QStringLiteral("b.jpg"));
    rs.Update();
    const QString k = QString::number(rs.RowKey());
    QCOMPARE(HistoryRows(t), (QStringList{
                                 "张工|修改|tbl线缝|" + k + "|b.jpg|文件|a.jpg/text|b.jpg/text",
                                 "张工|主观判定|tbl线缝|" + k + "|b.jpg|主观类别|2/text|3/text",
                                 "张工|级别判定|tbl线缝|" + k + "|b.jpg|客观类别|-|4/real",
                             }));
}

// Nothing in the program changes the history: a recordset over it cannot be written.
void TestHistory::historyTableIsReadOnlyToRecordsets() {
    SchemaDb t;
    Transaction tx(t.db());
    ChangeLog(t.db()).note(ChangeAction::Imported, Perf, QStringLiteral("x"));
    tx.commit();
    for (const QString& statement : {HistoryTable, QStringLiteral("select * from tbl历史记录"),
                                     QStringLiteral("SELECT * FROM TBL历史记录")}) {
        Recordset rs(t.db(), statement);
        QVERIFY(!rs.isUpdatable());
        QCOMPARE(rs.RecordCount(), 1);
        QCOMPARE(ErrorOf([&] { rs.Delete(); }), Recordset::ReadOnlyText);
    }
}

// A password change is recorded as such; neither the password nor its hash is anywhere.
void TestHistory::passwordsNeverAppear() {
    SchemaDb t;
    QVERIFY(SetUser(t.db(), QStringLiteral("bob"), QStringLiteral("first-secret"), 2));
    QVERIFY(!SetUser(t.db(), QStringLiteral("bob"), QStringLiteral("second-secret"), 3));
    const QString hash =
        t.rows(QStringLiteral("SELECT \"Password\" FROM \"tblUser\"")).at(0).at(0).toString();
    const QStringList rows = HistoryRows(t);
    QVERIFY(rows.contains(QStringLiteral("张工|修改|tblUser|1|bob|Password|-|密码已修改/text")));
    QVERIFY(rows.contains(QStringLiteral("张工|修改|tblUser|1|bob|UserLevel|2/integer|3/integer")));
    QVERIFY(rows.contains(QStringLiteral("张工|新增|tblUser|1|bob|Password|-|密码已修改/text")));
    for (const QString& r : rows) {
        QVERIFY2(!r.contains(QStringLiteral("secret")), qPrintable(r));
        QVERIFY2(!r.contains(hash), qPrintable(r));
    }
    // A deleted user's hash stays out too.
    Recordset users(t.db(), QStringLiteral("tblUser"));
    users.Delete();
    for (const QString& r : HistoryRows(t))
        QVERIFY2(!r.contains(hash) && !r.contains(QStringLiteral("$argon")), qPrintable(r));
    QVERIFY(HistoryRows(t).contains(QStringLiteral("张工|删除|tblUser|1|bob|UserName|bob/text|-")));
}

// The cross delete of the record windows: each row it takes keeps all its values, in the
// same transaction as the delete (rolled back, neither stays).
void TestHistory::recordedDeleteKeepsEveryValue() {
    SchemaDb t;
    t.exec(QStringLiteral(
        "INSERT INTO \"tbl面料规格\" (\"面料名称\", \"幅宽\") VALUES ('府绸', '150'), "
        "('府绸', NULL), ('牛津布', '140')"));
    {
        Transaction tx(t.db());
        QCOMPARE(DeleteRecorded(t.db(), ChangeAction::Deleted, QStringLiteral("tbl面料规格"),
                                QStringLiteral("\"面料名称\" = ?"), {QStringLiteral("府绸")}),
                 2);
        // not committed
    }
    QCOMPARE(Count(t, QStringLiteral("SELECT count(*) FROM \"tbl面料规格\"")), 3);
    QCOMPARE(Count(t, QStringLiteral("SELECT count(*) FROM \"tbl历史记录\"")), 0);
    Transaction tx(t.db());
    DeleteRecorded(t.db(), ChangeAction::Deleted, QStringLiteral("tbl面料规格"),
                   QStringLiteral("\"面料名称\" = ?"), {QStringLiteral("府绸")});
    tx.commit();
    QCOMPARE(HistoryRows(t), (QStringList{
                                 "张工|删除|tbl面料规格|1|府绸|ID|1/integer|-",
                                 "张工|删除|tbl面料规格|1|府绸|幅宽|150/text|-",
                                 "张工|删除|tbl面料规格|1|府绸|面料名称|府绸/text|-",
                                 "张工|删除|tbl面料规格|2|府绸|ID|2/integer|-",
                                 "张工|删除|tbl面料规格|2|府绸|面料名称|府绸/text|-",
                             }));
    // Outside a transaction it refuses rather than write a change apart from its history.
    QVERIFY(ErrorOf([&] {
                DeleteRecorded(t.db(), ChangeAction::Deleted, QStringLiteral("tbl面料规格"), {},
                               {});
            }) != NoError);
    QCOMPARE(Count(t, QStringLiteral("SELECT count(*) FROM \"tbl面料规格\"")), 1);
}

// The bulk path of the classification and the grading: one entry per changed value, old
// and new as stored, none for a row that already holds its value.
void TestHistory::bulkWriteRecordsChangedValuesOnly() {
    SchemaDb t;
    t.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\", \"类别\") VALUES ('a', '1'), "
                          "('b', NULL), ('c', '2'), ('d', '')"));
    t.exec(QStringLiteral("INSERT INTO \"tbl线缝\" (\"文件\", \"客观类别\") VALUES ('s1', 3), "
                          "('s2', NULL), ('s3', 2.5)"));
    const std::unique_ptr<BulkTable> bulk = BulkTable::For(t.db());
    {
        Transaction tx(t.db());
        const std::vector<RowKey> keys{1, 2, 3, 4, 99};
        const std::vector<BulkValue> classes{{1, BulkStore::Text},
                                             {5, BulkStore::Text},
                                             {7, BulkStore::Text},
                                             {2, BulkStore::Text},
                                             {1, BulkStore::Text}};
        bulk->write(Perf, QStringLiteral("类别"), keys, classes, {}, ChangeAction::Classified);
        const std::vector<RowKey> seams{1, 2, 3};
        const std::vector<BulkValue> grades{
            {3, BulkStore::Integer}, {0.1, BulkStore::Real}, {4, BulkStore::Integer}};
        bulk->write(QStringLiteral("tbl线缝"), QStringLiteral("客观类别"), seams, grades, {},
                    ChangeAction::Graded);
        tx.commit();
    }
    QCOMPARE(HistoryRows(t), (QStringList{
                                 "张工|类别判定|tbl织物性能|2|b|类别|-|5/text",
                                 "张工|类别判定|tbl织物性能|3|c|类别|2/text|7/text",
                                 "张工|类别判定|tbl织物性能|4|d|类别|/text|2/text",
                                 "张工|级别判定|tbl线缝|2|s2|客观类别|-|0.1/real",
                                 "张工|级别判定|tbl线缝|3|s3|客观类别|2.5/real|4/real",
                             }));
    QCOMPARE(t.rows(QStringLiteral("SELECT \"客观类别\" FROM \"tbl线缝\" ORDER BY \"ID\""))
                 .at(1)
                 .at(0)
                 .toDouble(),
             0.1);
}

// Each value a bulk write changes, checked against the rows themselves: the entries are
// exactly the values read before and after (kind and exact text, through the driver)
// wherever they differ, with the row's name; nothing else. Rising keys go through the
// block statements, falling ones row by row; both must leave the same entries.
void TestHistory::bulkWriteHistoryIsTheStoredChange_data() {
    QTest::addColumn<bool>("rising");
    QTest::newRow("keys rising (a block at a time)") << true;
    QTest::newRow("keys falling (row by row)") << false;
}

void TestHistory::bulkWriteHistoryIsTheStoredChange() {
    QFETCH(bool, rising);
    SchemaDb t;
    const bool file = !t.onServer();
    // Old values of every kind a column can hold on the back end; new ones of every store.
    struct Case {
        QString old; // SQL of the old value
        BulkValue value;
    };
    QList<Case> texts{{"'1'", {1, BulkStore::Text}},    // the same: no entry
                      {"NULL", {5, BulkStore::Text}},   // from nothing
                      {"'07'", {7, BulkStore::Text}},   // same number, other text
                      {"''", {2, BulkStore::Integer}},  // an integer kept as its text
                      {"'3'", {3, BulkStore::Integer}}, // the same once kept as text
                      {"'甲 '", {4, BulkStore::Text}}};
    QList<Case> reals{{"3", {3, BulkStore::Integer}},   // 3 kept as the real 3: the same
                      {"NULL", {0.1, BulkStore::Real}}, // from nothing
                      {"2.5", {4, BulkStore::Integer}}, // a whole number kept as a real
                      {"0.30000000000000004", {0.3, BulkStore::Real}},
                      {"1.5", {std::numeric_limits<double>::quiet_NaN(), BulkStore::Real}},
                      {"7", {7.0, BulkStore::Real}}};
    if (file) {
        texts.append({"X'3031'", {1, BulkStore::Text}});  // bytes, not the text "01"
        reals.append({"'abc'", {2, BulkStore::Integer}}); // a file's real column holding text
        reals.append({"X'00'", {1.25, BulkStore::Real}});
    }
    const auto fill = [&](const QString& table, const QString& nameColumn, const QString& column,
                          const QList<Case>& cases) {
        for (qsizetype i = 0; i < cases.size(); ++i)
            t.exec(QStringLiteral("INSERT INTO \"%1\" (\"%2\", \"%3\") VALUES ('行%4', %5)")
                       .arg(table, nameColumn, column)
                       .arg(i + 1)
                       .arg(cases[i].old));
    };
    const QString seams = QStringLiteral("tbl线缝");
    fill(Perf, QStringLiteral("名称"), QStringLiteral("类别"), texts);
    fill(seams, QStringLiteral("文件"), QStringLiteral("客观类别"), reals);

    const auto stored = [&](const QString& table, const QString& column) {
        QList<HistoryValue> out;
        for (const QVariantList& row :
             t.rows(QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY \"ID\"").arg(column, table)))
            out << ToHistoryValue(row.at(0));
        return out;
    };
    const QList<HistoryValue> textsBefore = stored(Perf, QStringLiteral("类别"));
    const QList<HistoryValue> realsBefore = stored(seams, QStringLiteral("客观类别"));

    const std::unique_ptr<BulkTable> bulk = BulkTable::For(t.db());
    const auto write = [&](const QString& table, const QString& column, const QList<Case>& cases,
                           ChangeAction action) {
        std::vector<RowKey> keys;
        std::vector<BulkValue> values;
        for (qsizetype i = 0; i < cases.size(); ++i) {
            const qsizetype at = rising ? i : cases.size() - 1 - i;
            keys.push_back(RowKey(at + 1));
            values.push_back(cases[at].value);
        }
        bulk->write(table, column, keys, values, {}, action);
    };
    {
        Transaction tx(t.db());
        write(Perf, QStringLiteral("类别"), texts, ChangeAction::Classified);
        write(seams, QStringLiteral("客观类别"), reals, ChangeAction::Graded);
        tx.commit();
    }

    // What the rows say changed, in the order of the writes.
    const auto shown = [](const HistoryValue& v) {
        return v.isNull() ? QStringLiteral("-") : v.text + QLatin1Char('/') + v.kind;
    };
    QStringList expected;
    const auto expect = [&](const QString& action, const QString& table, const QString& column,
                            const QList<HistoryValue>& before, const QList<HistoryValue>& after) {
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            const qsizetype at = rising ? i : before.size() - 1 - i;
            if (before[at] == after[at])
                continue;
            expected << QStringList{QStringLiteral("张工"),
                                    action,
                                    table,
                                    QString::number(at + 1),
                                    QStringLiteral("行%1").arg(at + 1),
                                    column,
                                    shown(before[at]),
                                    shown(after[at])}
                            .join(u'|');
        }
    };
    expect(QStringLiteral("类别判定"), Perf, QStringLiteral("类别"), textsBefore,
           stored(Perf, QStringLiteral("类别")));
    expect(QStringLiteral("级别判定"), seams, QStringLiteral("客观类别"), realsBefore,
           stored(seams, QStringLiteral("客观类别")));
    QStringList recorded = HistoryRows(t);
    if (!file) {
        // The server records a block in one statement, in no promised order within it.
        const auto byTableAndKey = [](const QString& a, const QString& b) {
            const QStringList x = a.split(u'|'), y = b.split(u'|');
            return std::pair(x[2], x[3].toLongLong()) < std::pair(y[2], y[3].toLongLong());
        };
        std::sort(recorded.begin(), recorded.end(), byTableAndKey);
        std::sort(expected.begin(), expected.end(), byTableAndKey);
    }
    QCOMPARE(recorded, expected);
    // Four rows already held their value as it is kept; each of the others has its entry.
    QCOMPARE(recorded.size(), texts.size() + reals.size() - 4);
}

// A bulk write that fails half-way is undone with its history.
// A row that another desktop changes while a bulk write waits for it: the entry's old
// value is the one the write replaced (the other desktop's), not the one the write's
// statement saw before it waited.
void TestHistory::bulkWriteRecordsWhatAConcurrentWriterLeft() {
    if (BackendInUse() != Backend::PostgreSQL)
        QSKIP("a file has one writer at a time");
    SchemaDb t;
    t.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\", \"类别\") VALUES ('a', '1'), "
                          "('b', '1'), ('c', '1')"));
    const QString database = t.path().section(u'/', 3).section(u'?', 0, 0);
    PGconn* other = PQconnectdb(t.path().toUtf8().constData());
    QCOMPARE(PQstatus(other), CONNECTION_OK);
    const auto run = [other](const char* sql) {
        PGresult* r = PQexec(other, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    };
    QVERIFY(run("BEGIN"));
    QVERIFY(run("UPDATE \"tbl织物性能\" SET \"类别\" = '5' WHERE \"名称\" = 'b'"));
    // The other desktop commits once the bulk write waits for its row (or gives up).
    std::atomic<bool> committed = false;
    std::thread commit([&] {
        const std::function<bool()> waits = TestServer().waitsOnALock(database);
        for (int i = 0; i < 3000 && !waits(); ++i)
            QThread::msleep(10);
        committed = run("COMMIT");
    });
    const QString error = ErrorOf([&] {
        const std::unique_ptr<BulkTable> bulk = BulkTable::For(t.db());
        Transaction tx(t.db());
        const std::vector<RowKey> keys{1, 2, 3};
        const std::vector<BulkValue> classes(3, {2, BulkStore::Text});
        bulk->write(Perf, QStringLiteral("类别"), keys, classes, {}, ChangeAction::Classified);
        tx.commit();
    });
    commit.join();
    PQfinish(other);
    QCOMPARE(error, NoError);
    QVERIFY(committed);
    QCOMPARE(HistoryRows(t), (QStringList{
                                 "张工|类别判定|tbl织物性能|1|a|类别|1/text|2/text",
                                 "张工|类别判定|tbl织物性能|2|b|类别|5/text|2/text",
                                 "张工|类别判定|tbl织物性能|3|c|类别|1/text|2/text",
                             }));
}

void TestHistory::bulkWriteRefusedLeavesNeither() {
    SchemaDb t;
    t.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\", \"类别\") VALUES ('a', '1'), "
                          "('b', '1')"));
    t.refuseUpdates(Perf, QStringLiteral("NEW.\"名称\" = 'b'"));
    const std::unique_ptr<BulkTable> bulk = BulkTable::For(t.db());
    const std::vector<RowKey> keys{1, 2};
    const std::vector<BulkValue> classes{{3, BulkStore::Text}, {3, BulkStore::Text}};
    QVERIFY(ErrorOf([&] {
                Transaction tx(t.db());
                bulk->write(Perf, QStringLiteral("类别"), keys, classes, {},
                            ChangeAction::Classified);
                tx.commit();
            }).contains(QStringLiteral("refused by test")));
    QCOMPARE(Count(t, QStringLiteral("SELECT count(*) FROM \"tbl历史记录\"")), 0);
    QCOMPARE(Count(t, QStringLiteral("SELECT count(*) FROM \"tbl织物性能\" WHERE \"类别\" = '1'")),
             2);
}

// A database of the earlier layout (no history, version 1) gets the history table and the
// new version in one step; its tables and rows stay as they were, so a program of the
// earlier layout works on it as before.
void TestHistory::upgradeAddsHistoryToAnOlderDatabase() {
    SchemaDb t;
    const DbBackend& b = DbBackend::Of(t.db());
    t.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('府绸')"));
    t.exec(QStringLiteral("DROP TABLE \"tbl历史记录\""));
    {
        QSqlDatabase db = t.db();
        b.setSchemaVersion(db, 1);
    }
    QStringList columnsBefore;
    for (const DbColumn& c : b.describe(t.db(), Perf).columns)
        columnsBefore << c.name + QLatin1Char(' ') + c.type;
    QVERIFY(!HasHistory(t.db()));
    QVERIFY(UpgradeSchema(t.db()));
    QVERIFY(HasHistory(t.db()));
    QCOMPARE(SchemaVersionOf(t.db()), SchemaVersion);
    QVERIFY(!UpgradeSchema(t.db())); // once only
    QStringList columnsAfter;
    for (const DbColumn& c : b.describe(t.db(), Perf).columns)
        columnsAfter << c.name + QLatin1Char(' ') + c.type;
    QCOMPARE(columnsAfter, columnsBefore);
    QCOMPARE(Count(t, QStringLiteral("SELECT count(*) FROM \"tbl织物性能\"")), 1);
    // What the earlier program writes (plain statements) still goes in.
    t.exec(QStringLiteral("UPDATE \"tbl织物性能\" SET \"类别\" = '2'"));
    // A database this program did not make is left alone.
    SchemaDb other;
    {
        QSqlDatabase db = other.db();
        DbBackend::Of(db).setSchemaVersion(db, 0);
    }
    QVERIFY(!UpgradeSchema(other.db()));
}

// A backup taken while another connection has written (committed) and is writing (not
// yet committed) opens and holds exactly the committed rows; it refuses to overwrite.
void TestHistory::backupWhileAnotherConnectionWrites() {
    QTemporaryDir dir;
    DatabaseOptions options;
    options.referenceData = false;
    const QString location = NewTestDatabase(dir.path(), options);
    QDir().mkpath(dir.filePath(QStringLiteral("tu")));
    if (BackendInUse() == Backend::SQLite) {
        QFile image(dir.filePath(QStringLiteral("tu/a.jpg")));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write("picture");
    }
    const QString writerName = QStringLiteral("backup-writer");
    QVERIFY(DbBackend::ForLocation(location).open(writerName, location).opened());
    {
        QSqlDatabase writer = QSqlDatabase::database(writerName, false);
        ExecOrFail(writer,
                   QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('committed')"));
        QVERIFY(writer.transaction());
        ExecOrFail(writer,
                   QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('pending')"));

        QTemporaryDir out;
        const QString file = out.filePath(QStringLiteral("backup.db"));
        const BackupReport report = BackupDatabase(location, file);
        QVERIFY(writer.commit());
        if (BackendInUse() == Backend::SQLite) {
            QCOMPARE(report.imagesCopied, 1);
            QVERIFY(QFile::exists(out.filePath(QStringLiteral("tu/a.jpg"))));
        }
        {
            DbConnection copy(file);
            QVERIFY(copy.opened());
            QSqlQuery q(copy.db());
            QVERIFY(q.exec(QStringLiteral("SELECT \"名称\" FROM \"tbl织物性能\"")));
            QStringList names;
            while (q.next())
                names << q.value(0).toString();
            QCOMPARE(names, QStringList{QStringLiteral("committed")});
        }
        QVERIFY(
            ErrorOf([&] { BackupDatabase(location, file); }).contains(QStringLiteral("已经存在")));
    }
    QSqlDatabase::database(writerName, false).close();
    QSqlDatabase::removeDatabase(writerName);
}

// A file that another program keeps locked is still a database: the backup says who is in
// the way, leaves no file behind, and works once the other program lets go.
void TestHistory::backupOfAFileAnotherProgramHoldsSaysSo() {
    if (BackendInUse() != Backend::SQLite)
        QSKIP("a server has no file another program can hold");
    QTemporaryDir dir;
    DatabaseOptions options;
    options.referenceData = false;
    const QString location = NewTestDatabase(dir.path(), options);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("backup.db"));
    {
        OtherProgram other(location, QStringLiteral("BEGIN EXCLUSIVE"));
        const QString error = ErrorOf([&] { BackupDatabase(location, file); });
        QVERIFY2(error.contains(QStringLiteral("正被其他程序使用")), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("不是可以打开的数据库")), qPrintable(error));
        QVERIFY(!QFile::exists(file));
    }
    BackupDatabase(location, file);
    QVERIFY(QFile::exists(file));
}

void TestHistory::restoreRefusesATargetWithTheLayout() {
    QTemporaryDir dir;
    DatabaseOptions options;
    options.referenceData = false;
    const QString location = NewTestDatabase(dir.path(), options);
    {
        DbConnection c(location);
        ExecOrFail(c.db(),
                   QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('府绸')"));
    }
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("backup.db"));
    BackupDatabase(location, file);
    // Into the database it came from (which holds the layout): refused, nothing changed.
    QVERIFY(ErrorOf([&] { RestoreDatabase(file, location); }) != NoError);
    // Into an empty target: every row, and the history says where from.
    const QString target = BackendInUse() == Backend::SQLite
                               ? out.filePath(QStringLiteral("restored.db"))
                               : TestServer().createDatabase();
    const BackupReport report = RestoreDatabase(file, target);
    QVERIFY(!report.tables.isEmpty());
    DbConnection c(target);
    QSqlQuery q(c.db());
    QVERIFY(q.exec(QStringLiteral("SELECT \"名称\" FROM \"tbl织物性能\"")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("府绸"));
    HistoryFilter f;
    f.table = Perf;
    // (a server's backup went through the copy, whose own note the restore keeps)
    const QList<HistoryEntry> notes = ReadHistory(c.db(), f);
    QCOMPARE(notes.size(), BackendInUse() == Backend::SQLite ? 1 : 2);
    QCOMPARE(notes.first().action, QStringLiteral("导入"));
    QCOMPARE(notes.first().after.text, QStringLiteral("复制自 ") + file);
}

void TestHistory::filters() {
    SchemaDb t;
    t.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('a'), ('b')"));
    Recordset rs(t.db(), Perf);
    rs.setValue(QStringLiteral("类别"), QStringLiteral("1"));
    rs.Update();
    SetChangeUser(QStringLiteral("李工"));
    rs.MoveNext();
    rs.setValue(QStringLiteral("类别"), QStringLiteral("2"));
    rs.Update();
    HistoryFilter byKey;
    byKey.table = Perf;
    byKey.key = rs.RowKey();
    QCOMPARE(ReadHistory(t.db(), byKey).size(), 1);
    QCOMPARE(ReadHistory(t.db(), byKey).first().user, QStringLiteral("李工"));
    HistoryFilter byUser;
    byUser.user = QStringLiteral("张工");
    QCOMPARE(ReadHistory(t.db(), byUser).size(), 1);
    HistoryFilter later;
    later.since = QDateTime::currentDateTimeUtc().addSecs(3600);
    QCOMPARE(ReadHistory(t.db(), later).size(), 0);
    HistoryFilter earlier;
    earlier.since = QDateTime::currentDateTimeUtc().addSecs(-3600);
    QCOMPARE(ReadHistory(t.db(), earlier).size(), 2);
    QCOMPARE(HistoryUsers(t.db()), (QStringList{"张工", "李工"}));
    QCOMPARE(HistoryTables(t.db()), QStringList{Perf});
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
