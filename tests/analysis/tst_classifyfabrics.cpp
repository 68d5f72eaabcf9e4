// ClassifyFabrics over a real database made by the schema code, a SQLite file and a
// database of the test server (the table of back ends): both tables written in one go,
// or, on any failure, both left exactly as they were.

#include "analysis/classify.h"
#include "data/backend.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "platform/dberror.h"
#include "support/backends.h"
#include "support/errorof.h"
#include "support/schemadb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <optional>
#include <random>

Q_DECLARE_METATYPE(WorkStage)

namespace {

const QString Standard = QStringLiteral("xls标准面料性能");
const QString Fabrics = QStringLiteral("tbl织物性能");

class TempDb : public SchemaDb {
public:
    // A row of a performance table: 名称, F-1, F-2, the thirteen measurements, W, 类别.
    void addRow(const QString& table, const QString& name, const std::vector<double>& m,
                const QVariant& cls) const {
        QVariantList values{name, 1.0, 2.0};
        for (double v : m)
            values << v;
        values << 3.0 << cls;
        QStringList marks;
        for (int i = 0; i < values.size(); ++i)
            marks << QStringLiteral("?");
        const QSqlRecord rec = db().record(table);
        QStringList names;
        for (int i = 1; i < rec.count(); ++i)
            names << QLatin1Char('"') + rec.fieldName(i) + QLatin1Char('"');
        exec(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                 .arg(table, names.join(u','), marks.join(u',')),
             values);
    }

    // The type of a value as stored: SQLite's storage class, a server column's type.
    QString typeOf(const QString& column) const {
        return (onServer() ? QStringLiteral("pg_typeof(\"%1\")::text")
                           : QStringLiteral("typeof(\"%1\")"))
            .arg(column);
    }

    // Every row with every value and the stored type of each value.
    QList<QVariantList> dump(const QString& table) const {
        const QSqlRecord rec = db().record(table);
        QStringList cols;
        for (int i = 0; i < rec.count(); ++i)
            cols << QStringLiteral("\"%1\", %2").arg(rec.fieldName(i), typeOf(rec.fieldName(i)));
        const QString row = RowIdentity(db(), table);
        return rows(QStringLiteral("SELECT %1, %2 FROM \"%3\" ORDER BY %1")
                        .arg(row, cols.join(u','), table));
    }

    QStringList classes(const QString& table, QStringList* types = nullptr) const {
        QStringList out;
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("SELECT \"类别\", %1 FROM \"%2\" ORDER BY %3")
                        .arg(typeOf(QStringLiteral("类别")), table, RowIdentity(db(), table))))
            qFatal("read failed");
        while (q.next()) {
            out << q.value(0).toString();
            if (types)
                *types << q.value(1).toString();
        }
        return out;
    }
};

// Group g (0..6) sits around 10·(g+1) + j in measurement j, with small scatter.
std::vector<double> Member(int g, std::mt19937& rng) {
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::vector<double> m;
    for (int j = 0; j < 13; ++j)
        m.push_back(10.0 * (g + 1) + j + jitter(rng));
    return m;
}

// 35 standard rows (row i in group i % 7) with stale classes, and 14 fabrics (fabric i in
// group (3i) % 7) with classes that must all be replaced.
struct Data {
    std::vector<int> standardGroup;
    std::vector<int> fabricGroup;
};

Data Fill(const TempDb& t, int perGroup = 5, int fabrics = 14) {
    std::mt19937 rng(11);
    Data d;
    for (int i = 0; i < 7 * perGroup; ++i) {
        d.standardGroup.push_back(i % 7);
        t.addRow(Standard, QStringLiteral("标准%1").arg(i), Member(i % 7, rng),
                 QStringLiteral("9"));
    }
    const QVariant stale[3] = {QStringLiteral("5"), QVariant(), QString(QLatin1String(""))};
    for (int i = 0; i < fabrics; ++i) {
        d.fabricGroup.push_back((3 * i) % 7);
        t.addRow(Fabrics, QStringLiteral("面料%1").arg(i), Member((3 * i) % 7, rng), stale[i % 3]);
    }
    return d;
}

// Records the stages and the last figure of each; throws WorkCancelled at the first
// advance of stopAt.
class Recorder : public WorkProgress {
public:
    explicit Recorder(std::optional<WorkStage> stopAt = std::nullopt) : m_stopAt(stopAt) {}
    void stage(WorkStage s, qint64 total) override {
        stages.push_back(s);
        totals.push_back(total);
        last.push_back(0);
    }
    void advance(qint64 done) override {
        QVERIFY(done >= last.back());
        last.back() = done;
        if (m_stopAt == stages.back())
            throw WorkCancelled();
    }
    std::vector<WorkStage> stages;
    std::vector<qint64> totals;
    std::vector<qint64> last;

private:
    std::optional<WorkStage> m_stopAt;
};

} // namespace

class TestClassifyFabrics : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void init() { UseBackendOfThisRow(); }
    void writesBothTables();
    void numericClassColumnAndPositions();
    void emptyFabricTable();
    void sameResultTwice();
    void failureLeavesBothTables_data();
    void failureLeavesBothTables();
    void reportsItsStages();
    void cancelLeavesBothTables_data();
    void cancelLeavesBothTables();
};

void TestClassifyFabrics::writesBothTables() {
    TempDb t;
    const Data d = Fill(t);
    const ClassifyReport report = ClassifyFabrics(t.db());

    QStringList types;
    const QStringList standard = t.classes(Standard, &types);
    QCOMPARE(standard.size(), 35);
    // The standard set's groups are recovered exactly; the schema's 类别 is text.
    std::map<int, QString> numberOfGroup;
    std::map<QString, int> groupOfNumber;
    for (int i = 0; i < 35; ++i) {
        QCOMPARE(types[i], QStringLiteral("text"));
        const auto a = numberOfGroup.emplace(d.standardGroup[i], standard[i]).first;
        const auto b = groupOfNumber.emplace(standard[i], d.standardGroup[i]).first;
        QCOMPARE(a->second, standard[i]);
        QCOMPARE(b->second, d.standardGroup[i]);
    }
    QCOMPARE(int(groupOfNumber.size()), 7);
    for (const auto& [number, group] : groupOfNumber) {
        Q_UNUSED(group);
        QVERIFY(QStringList({"1", "2", "3", "4", "5", "6", "7"}).contains(number));
    }

    types.clear();
    const QStringList fabrics = t.classes(Fabrics, &types);
    QCOMPARE(fabrics.size(), 14);
    for (int i = 0; i < 14; ++i) {
        QCOMPARE(types[i], QStringLiteral("text"));
        QCOMPARE(fabrics[i], numberOfGroup[d.fabricGroup[i]]);
    }

    QCOMPARE(report.standardRows, 35);
    QCOMPARE(report.fabrics, 14);
    for (int c = 0; c < 7; ++c) {
        QCOMPARE(report.standardPerClass[c], 5);
        QCOMPARE(report.fabricsPerClass[c], int(fabrics.count(QString::number(c + 1))));
    }
}

void TestClassifyFabrics::numericClassColumnAndPositions() {
    // A standard table whose measurements go by other names (read by position only) and
    // whose 类别 is a number column: the cluster numbers are stored as integers.
    TempDb t;
    t.exec(QStringLiteral("DROP TABLE \"xls标准面料性能\""));
    const QString key = t.onServer()
                            ? QStringLiteral("\"ID\" integer GENERATED BY DEFAULT AS IDENTITY "
                                             "PRIMARY KEY")
                            : QStringLiteral("\"ID\" INTEGER PRIMARY KEY");
    const QString real = t.onServer() ? QStringLiteral("double precision") : QStringLiteral("REAL");
    QStringList defs{key, "\"名称\" TEXT", "\"x\" " + real, "\"y\" " + real};
    for (int j = 0; j < 13; ++j)
        defs << QStringLiteral("\"m%1\" %2").arg(j).arg(real);
    defs << QStringLiteral("\"W\" ") + real << QStringLiteral("\"类别\" INTEGER");
    t.exec(QStringLiteral("CREATE TABLE \"xls标准面料性能\" (%1)").arg(defs.join(u',')));
    const Data d = Fill(t, 5, 3);
    ClassifyFabrics(t.db());

    QStringList types;
    const QStringList standard = t.classes(Standard, &types);
    for (int i = 0; i < 35; ++i) {
        QCOMPARE(types[i], QStringLiteral("integer"));
        QCOMPARE(standard[i], standard[i % 7]); // the same group, the same number
    }
    QCOMPARE(QSet<QString>(standard.begin(), standard.end()).size(), 7);
}

void TestClassifyFabrics::emptyFabricTable() {
    TempDb t;
    Fill(t, 5, 0);
    const ClassifyReport report = ClassifyFabrics(t.db());
    QCOMPARE(report.fabrics, 0);
    QCOMPARE(report.standardRows, 35);
    const QStringList standard = t.classes(Standard);
    QVERIFY(!standard.contains(QStringLiteral("9")));
}

void TestClassifyFabrics::sameResultTwice() {
    TempDb t;
    Fill(t);
    ClassifyFabrics(t.db());
    const auto standard = t.dump(Standard);
    const auto fabrics = t.dump(Fabrics);
    ClassifyFabrics(t.db());
    QCOMPARE(t.dump(Standard), standard);
    QCOMPARE(t.dump(Fabrics), fabrics);
}

void TestClassifyFabrics::failureLeavesBothTables_data() {
    QTest::addColumn<int>("perGroup");
    QTest::addColumn<QString>("spoil");
    QTest::addColumn<int>("refuseFabric"); // the ID of a fabric whose update fails, or 0
    QTest::addColumn<bool>("fileOnly");    // text in a number column: a file's typeless ones
    QTest::addColumn<QStringList>("message");

    QTest::newRow("empty standard set")
        << 5 << QStringLiteral("DELETE FROM \"xls标准面料性能\"") << 0 << false
        << QStringList{QStringLiteral("xls标准面料性能"), QStringLiteral("没有数据")};
    QTest::newRow("too few rows for the pooled covariance")
        << 2 << QString() << 0 << false
        << QStringList{QStringLiteral("合并协方差矩阵不可逆,无法进行判别分类")};
    QTest::newRow("a fabric's measurement missing")
        << 5 << QStringLiteral("UPDATE \"tbl织物性能\" SET \"E20-1\" = NULL WHERE \"ID\" = 3") << 0
        << false
        << QStringList{QStringLiteral("tbl织物性能"), QStringLiteral("第 3 行"),
                       QStringLiteral("ID 为 3"), QStringLiteral("“E20-1”")};
    // Past the first block of the read: the row is told while the read is still open.
    QTest::newRow("a fabric's measurement missing in the second block")
        << 5
        << QStringLiteral(
               "MORE FABRICS; UPDATE \"tbl织物性能\" SET \"E20-1\" = NULL WHERE \"ID\" = 4100")
        << 0 << false
        << QStringList{QStringLiteral("tbl织物性能"), QStringLiteral("第 4100 行"),
                       QStringLiteral("ID 为 4100"), QStringLiteral("“E20-1”")};
    QTest::newRow("a standard measurement not a number")
        << 5 << QStringLiteral("UPDATE \"xls标准面料性能\" SET \"C-2\" = 'abc' WHERE \"ID\" = 30")
        << 0 << true
        << QStringList{QStringLiteral("xls标准面料性能"), QStringLiteral("第 30 行"),
                       QStringLiteral("“C-2”")};
    QTest::newRow("a standard measurement empty text")
        << 5 << QStringLiteral("UPDATE \"xls标准面料性能\" SET \"ST\" = '' WHERE \"ID\" = 1") << 0
        << true << QStringList{QStringLiteral("第 1 行"), QStringLiteral("“ST”")};
    // Writing fails half-way through the fabrics, after the standard set was written.
    QTest::newRow("writing fails")
        << 5 << QString() << 9 << false << QStringList{QStringLiteral("refused by test")};
}

void TestClassifyFabrics::failureLeavesBothTables() {
    QFETCH(int, perGroup);
    QFETCH(QString, spoil);
    QFETCH(int, refuseFabric);
    QFETCH(bool, fileOnly);
    QFETCH(QStringList, message);

    if (fileOnly)
        SKIP_ON_SERVER("a server's number column refuses text when it is written, so a "
                       "measurement cannot be text there");
    TempDb t;
    Fill(t, perGroup);
    for (const QString& statement : spoil.split(QStringLiteral("; "), Qt::SkipEmptyParts)) {
        if (statement != QLatin1String("MORE FABRICS")) {
            t.exec(statement);
            continue;
        }
        // More fabrics than one block: the first fabric again, up to 4,200 in all.
        const DbTable described = DbBackend::Of(t.db()).describe(t.db(), Fabrics);
        QStringList names;
        for (const DbColumn& c : described.columns)
            if (c.name != QLatin1String("ID"))
                names << QLatin1Char('"') + c.name + QLatin1Char('"');
        t.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 15 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 4200) INSERT INTO \"%1\" (%2) SELECT %2 FROM n, \"%1\" "
                              "WHERE \"ID\" = 1")
                   .arg(Fabrics, names.join(u',')));
    }
    if (refuseFabric != 0)
        t.refuseUpdates(Fabrics, QStringLiteral("NEW.\"ID\" = %1").arg(refuseFabric));
    const auto standard = t.dump(Standard);
    const auto fabrics = t.dump(Fabrics);

    const QString error = ErrorOf([&] { ClassifyFabrics(t.db()); });
    for (const QString& part : message)
        QVERIFY2(error.contains(part), qPrintable(error));
    QCOMPARE(t.dump(Standard), standard);
    QCOMPARE(t.dump(Fabrics), fabrics);
    // The connection is left usable, outside any transaction.
    QVERIFY(t.db().transaction());
    QVERIFY(t.db().rollback());
}

void TestClassifyFabrics::reportsItsStages() {
    TempDb t;
    Fill(t, 5, 14);
    Recorder r;
    ClassifyFabrics(t.db(), &r);
    const std::vector<WorkStage> stages{WorkStage::Reading, WorkStage::Clustering,
                                        WorkStage::Classifying, WorkStage::Writing};
    QVERIFY(r.stages == stages);
    QCOMPARE(r.totals, (std::vector<qint64>{35, 35 * 35 / 2, 14, 35 + 14}));
    // Every stage but the clustering (which hears every 256 rows) reaches its total.
    QCOMPARE(r.last[0], 35);
    QCOMPARE(r.last[2], 14);
    QCOMPARE(r.last[3], 35 + 14);
}

void TestClassifyFabrics::cancelLeavesBothTables_data() {
    QTest::addColumn<WorkStage>("stage");
    QTest::newRow("reading") << WorkStage::Reading;
    QTest::newRow("clustering") << WorkStage::Clustering;
    QTest::newRow("classifying") << WorkStage::Classifying;
    QTest::newRow("writing") << WorkStage::Writing;
}

void TestClassifyFabrics::cancelLeavesBothTables() {
    QFETCH(WorkStage, stage);
    // Enough standard rows for the clustering to report; the writing stops after the
    // standard set was written, before the fabrics.
    TempDb t;
    QVERIFY(t.db().transaction());
    Fill(t, 40, 20);
    QVERIFY(t.db().commit());
    const auto standard = t.dump(Standard);
    const auto fabrics = t.dump(Fabrics);
    Recorder r(stage);
    bool cancelled = false;
    try {
        ClassifyFabrics(t.db(), &r);
    } catch (const WorkCancelled&) {
        cancelled = true;
    }
    QVERIFY(cancelled);
    QCOMPARE(r.stages.back(), stage);
    QCOMPARE(t.dump(Standard), standard);
    QCOMPARE(t.dump(Fabrics), fabrics);
    QVERIFY(t.db().transaction());
    QVERIFY(t.db().rollback());
}

QTEST_GUILESS_MAIN(TestClassifyFabrics)
#include "tst_classifyfabrics.moc"
