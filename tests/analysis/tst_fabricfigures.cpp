// The numbers behind the fabric figures against values worked out by hand: the common
// scale, the class band and what lies outside it, the class map's plane with its signs
// fixed, the thinning of a large map, and the nearest fabrics; then the same read from a
// real SQLite file.

#include "analysis/classify.h"
#include "analysis/fabricfigures.h"
#include "analysis/performancedata.h"
#include "data/schema.h"
#include "platform/dberror.h"
#include "support/errorof.h"
#include "support/schemadb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Eigen::MatrixXd Rows(std::initializer_list<std::initializer_list<double>> rows) {
    Eigen::MatrixXd m(Eigen::Index(rows.size()), Eigen::Index(rows.begin()->size()));
    Eigen::Index i = 0;
    for (const auto& r : rows) {
        Eigen::Index j = 0;
        for (double v : r)
            m(i, j++) = v;
        ++i;
    }
    return m;
}

Eigen::RowVectorXd Row(std::initializer_list<double> values) {
    return Rows({values}).row(0);
}

bool Near(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::abs(a - b) < 1e-6;
}

// Two measurements, four standard rows of two classes.
//   column 0: 1 2 3 4     mean 2.5, sample deviation √(5/3) = 1.290994
//   column 1: 10 20 30 60 mean 30,  sample deviation √(1400/3) = 21.602469
const Eigen::MatrixXd SmallStandard = Rows({{1, 10}, {2, 20}, {3, 30}, {4, 60}});
const QStringList SmallClasses{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"),
                               QStringLiteral("2")};

class TempDb : public SchemaDb {
public:
    // 名称, then F-1 … W (sixteen values, NaN for null), then 类别.
    void addRow(const QString& table, const QString& name, const std::vector<double>& sixteen,
                const QVariant& cls) const {
        QVariantList values{name};
        for (double v : sixteen)
            values << (std::isnan(v) ? QVariant() : QVariant(v));
        values << cls;
        const QSqlRecord rec = db().record(table);
        QStringList names, marks;
        for (int i = 1; i < rec.count(); ++i) {
            names << QLatin1Char('"') + rec.fieldName(i) + QLatin1Char('"');
            marks << QStringLiteral("?");
        }
        exec(QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                 .arg(table, names.join(u','), marks.join(u',')),
             values);
    }
};

// Sixteen values whose thirteen classified ones are base + the offsets given by index.
std::vector<double> Profile(double base,
                            std::initializer_list<std::pair<int, double>> offsets = {}) {
    std::vector<double> v(16, base);
    for (auto [k, d] : offsets)
        v[std::size_t(FirstClassifiedProfileIndex + k)] += d;
    return v;
}

} // namespace

class TestFabricFigures : public QObject {
    Q_OBJECT

private slots:
    void scaleIsStandardScoreOverHeldValues();
    void fingerprint_data();
    void fingerprint();
    void fingerprintNeedsTwoStandardRows();
    void sameClassComparesNumbers();
    void classMapPlaneByHand();
    void classMapSignsDoNotDependOnRowOrder();
    void thinningKeepsFirstPerCellAndGroup();
    void nearestRows_data();
    void nearestRows();
    void nearestRowsNeedsCompleteTarget();
    void readsTablesByPositionAndName();
    void similarFabricsFromDatabase();
    void similarFabricsOfUnsavedFabric();
    void similarFabricsAcrossBlocks();
    void classMapPointsFromDatabase();
};

void TestFabricFigures::scaleIsStandardScoreOverHeldValues() {
    // Column 0: 1, –, 3: mean 2, deviation √2. Column 1: one value only: no scale.
    // Column 2: constant: no spread, no scale.
    const Eigen::MatrixXd s = Rows({{1, NaN, 5}, {NaN, 7, 5}, {3, NaN, 5}});
    const MeasurementScale scale = StandardScale(s);
    QVERIFY(Near(scale.mean[0], 2.0));
    QVERIFY(Near(scale.deviation[0], std::sqrt(2.0)));
    QVERIFY(!scale.has(1));
    QVERIFY(!scale.has(2));
    const Eigen::RowVectorXd z = StandardScores(Row({4, 7, 5}), scale);
    QVERIFY(Near(z[0], 2.0 / std::sqrt(2.0)));
    QVERIFY(std::isnan(z[1]));
    QVERIFY(std::isnan(z[2]));

    const MeasurementScale small = StandardScale(SmallStandard);
    QVERIFY(Near(small.deviation[0], 1.290994));
    QVERIFY(Near(small.deviation[1], 21.602469));
}

void TestFabricFigures::fingerprint_data() {
    QTest::addColumn<Eigen::RowVectorXd>("fabric");
    QTest::addColumn<QString>("fabricClass");
    QTest::addColumn<bool>("classBand");
    QTest::addColumn<QList<double>>("band"); // low0, high0, low1, high1
    QTest::addColumn<QList<double>>("scores");
    QTest::addColumn<QList<bool>>("outside");
    QTest::addColumn<int>("outsideCount");

    // Class 1 spans rows 0 and 1: column 0 from z(1) = −1.161895 to z(2) = −0.387298,
    // column 1 from z(10) = −0.925820 to z(20) = −0.462910.
    const QList<double> class1{-1.161895, -0.387298, -0.925820, -0.462910};
    // The whole set: column 0 ±1.161895, column 1 from −0.925820 to z(60) = 1.388730.
    const QList<double> whole{-1.161895, 1.161895, -0.925820, 1.388730};

    QTest::newRow("both outside the class band")
        << Row({2.5, 25}) << "1" << true << class1 << QList<double>{0.0, -0.231455}
        << QList<bool>{true, true} << 2;
    QTest::newRow("inside, class written as a number with a fraction")
        << Row({1.5, 15}) << " 1.0 " << true << class1 << QList<double>{-0.774597, -0.694365}
        << QList<bool>{false, false} << 0;
    QTest::newRow("on the band's edge is inside")
        << Row({1, 20}) << "1" << true << class1 << QList<double>{-1.161895, -0.462910}
        << QList<bool>{false, false} << 0;
    QTest::newRow("not classified: the whole set")
        << Row({5, 25}) << "" << false << whole << QList<double>{1.936492, -0.231455}
        << QList<bool>{true, false} << 1;
    QTest::newRow("a class no standard row holds: the whole set")
        << Row({5, 70}) << "5" << false << whole << QList<double>{1.936492, 1.851640}
        << QList<bool>{true, true} << 2;
    QTest::newRow("a missing value is never outside")
        << Row({NaN, 100}) << "2" << true << QList<double>{0.387298, 1.161895, 0.0, 1.388730}
        << QList<double>{NaN, 3.240370} << QList<bool>{false, true} << 1;
}

void TestFabricFigures::fingerprint() {
    QFETCH(Eigen::RowVectorXd, fabric);
    QFETCH(QString, fabricClass);
    QFETCH(bool, classBand);
    QFETCH(QList<double>, band);
    QFETCH(QList<double>, scores);
    QFETCH(QList<bool>, outside);
    QFETCH(int, outsideCount);

    const Fingerprint f = FabricFingerprint(fabric, SmallStandard, SmallClasses, fabricClass);
    QCOMPARE(f.fabricClass, fabricClass.trimmed());
    QCOMPARE(f.classBand, classBand);
    QCOMPARE(f.band.rows, classBand ? 2 : 4);
    for (int j = 0; j < 2; ++j) {
        QVERIFY2(Near(f.band.low[j], band[2 * j]), qPrintable(QString::number(f.band.low[j])));
        QVERIFY2(Near(f.band.high[j], band[2 * j + 1]),
                 qPrintable(QString::number(f.band.high[j])));
        QVERIFY2(Near(f.scores[j], scores[j]), qPrintable(QString::number(f.scores[j])));
        QCOMPARE(bool(f.outside[std::size_t(j)]), outside[j]);
    }
    QCOMPARE(f.outsideCount, outsideCount);
}

void TestFabricFigures::fingerprintNeedsTwoStandardRows() {
    QCOMPARE(ErrorOf([] {
                 FabricFingerprint(Row({1, 2}), Rows({{1, 2}}), {}, {});
             }),
             QStringLiteral("标准面料性能表中不足 2 行数据,无法给出比较的范围"));
}

void TestFabricFigures::sameClassComparesNumbers() {
    QVERIFY(SameClass(QStringLiteral("3"), QStringLiteral("3.0")));
    QVERIFY(SameClass(QStringLiteral(" 3"), QStringLiteral("3")));
    QVERIFY(!SameClass(QStringLiteral("3"), QStringLiteral("4")));
    QVERIFY(!SameClass(QStringLiteral(""), QStringLiteral("0")));
    QVERIFY(SameClass(QStringLiteral("甲"), QStringLiteral("甲")));
}

namespace {

// Four standard rows over thirteen measurements built from three centred patterns that
// are orthogonal to each other: columns 0–6 follow u (some reversed), 7–10 follow v,
// 11–12 follow w. Scaled to unit deviation, the covariance is the correlation matrix,
// made of three blocks of ±1, so the eigenvalues are 7, 4 and 2 (and zeros): the first
// component weighs columns 0–6 by ±1/√7, the second columns 7–10 by ±1/2.
const double u[4] = {3, 1, -1, -3};
const double v[4] = {1, -1, -1, 1};
const double w[4] = {1, -3, 3, -1};
const int uSign[7] = {-1, 1, 1, -1, 1, 1, 1};
const int vSign[4] = {-1, 1, -1, 1};

Eigen::MatrixXd Patterns(int vTurn = 1) {
    Eigen::MatrixXd x(4, 13);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 7; ++j)
            x(i, j) = 10 + (j + 1) * uSign[j] * u[i];
        for (int j = 0; j < 4; ++j)
            x(i, 7 + j) = 50 + (j + 2) * vSign[j] * vTurn * v[i];
        for (int j = 0; j < 2; ++j)
            x(i, 11 + j) = 30 + w[i];
    }
    return x;
}

} // namespace

void TestFabricFigures::classMapPlaneByHand() {
    const Eigen::MatrixXd x = Patterns();
    const ClassMapAxes axes = ClassMapPlane(x);
    QCOMPARE(axes.coefficients.rows(), 13);
    QCOMPARE(axes.coefficients.cols(), 2);
    // The signs: column 0 leads the first component and column 7 the second (equal
    // magnitudes: the first decides), each made positive.
    for (int j = 0; j < 13; ++j) {
        const double first = j < 7 ? uSign[j] * uSign[0] / std::sqrt(7.0) : 0.0;
        const double second = j >= 7 && j < 11 ? vSign[j - 7] * vSign[0] / 2.0 : 0.0;
        QVERIFY2(Near(axes.coefficients(j, 0), first), qPrintable(QString::number(j)));
        QVERIFY2(Near(axes.coefficients(j, 1), second), qPrintable(QString::number(j)));
    }
    QVERIFY(Near(axes.share[0], 7.0 / 13.0));
    QVERIFY(Near(axes.share[1], 4.0 / 13.0));

    // The raw row projected: row 0 on the first component is Σ x(0,j)·c(j).
    const Eigen::MatrixXd z = axes.project(x);
    double expected = 0.0;
    for (int j = 0; j < 7; ++j)
        expected += (10 + (j + 1) * uSign[j] * u[0]) * uSign[j] * uSign[0] / std::sqrt(7.0);
    QVERIFY(Near(z(0, 0), expected));
    // The first pattern reversed in column 0 puts row 0 (u = 3) at the low end.
    QVERIFY(z(0, 0) < z(3, 0));
}

void TestFabricFigures::classMapSignsDoNotDependOnRowOrder() {
    const Eigen::MatrixXd x = Patterns();
    const Eigen::MatrixXd reversed = x.colwise().reverse();
    Eigen::MatrixXd negatedFirst = x;
    negatedFirst.col(0) = 20.0 - x.col(0).array(); // column 0's pattern turned round
    const ClassMapAxes a = ClassMapPlane(x);
    const ClassMapAxes b = ClassMapPlane(reversed);
    QVERIFY((a.coefficients - b.coefficients).cwiseAbs().maxCoeff() < 1e-9);
    // Column 0 still leads and stays positive; the rest of the first component turns.
    const ClassMapAxes c = ClassMapPlane(negatedFirst);
    QVERIFY(c.coefficients(0, 0) > 0);
    QVERIFY(Near(c.coefficients(1, 0), -a.coefficients(1, 0)));

    // With the second pattern turned round the eigen solver hands back the second
    // component with its leading coefficient negative; the map turns it positive, which
    // gives the same plane as before (every column of the block turned alike).
    const Eigen::MatrixXd turned = Patterns(-1);
    QVERIFY(ScaledPrincipalComponents(turned).coefficients(7, 1) < 0);
    const ClassMapAxes d = ClassMapPlane(turned);
    QVERIFY((d.coefficients - a.coefficients).cwiseAbs().maxCoeff() < 1e-9);
}

void TestFabricFigures::thinningKeepsFirstPerCellAndGroup() {
    // A 2 × 2 grid over [0, 1] × [0, 1].
    const Eigen::MatrixXd xy =
        Rows({{0, 0}, {0.1, 0.1}, {1, 1}, {0.05, 0}, {NaN, 0.5}, {0.9, 0.2}, {0.2, 0.9}});
    const std::vector<int> groups{1, 1, 1, 2, 1, 1, 1};
    QCOMPARE(ThinPoints(xy, groups, 2, 2), (std::vector<int>{0, 2, 3, 5, 6}));
    // One cell: one point per group.
    QCOMPARE(ThinPoints(xy, groups, 1, 1), (std::vector<int>{0, 3}));
    // A fine grid keeps every finite point.
    QCOMPARE(ThinPoints(xy, groups, 1000, 1000), (std::vector<int>{0, 1, 2, 3, 5, 6}));
    QVERIFY(ThinPoints(Rows({{NaN, NaN}}), {0}, 10, 10).empty());
}

void TestFabricFigures::nearestRows_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QList<double>>("distances");
    // Deviation (1, 2); target (0, 0). Row 1 (3, 0) and row 2 (0, 6) are both 3 away:
    // the earlier row first. Row 3 (1, 2) is √2 away; row 4 is incomplete; row 5 is the
    // target's twin, 0 away; row 0 is the fabric itself.
    QTest::newRow("three") << 3 << QList<int>{5, 3, 1} << QList<double>{0, std::sqrt(2.0), 3};
    QTest::newRow("more than there are")
        << 10 << QList<int>{5, 3, 1, 2} << QList<double>{0, std::sqrt(2.0), 3, 3};
    QTest::newRow("none") << 0 << QList<int>{} << QList<double>{};
}

void TestFabricFigures::nearestRows() {
    QFETCH(int, count);
    QFETCH(QList<int>, rows);
    QFETCH(QList<double>, distances);
    const Eigen::MatrixXd candidates = Rows({{0, 0}, {3, 0}, {0, 6}, {1, 2}, {NaN, 0}, {0, 0}});
    const std::vector<Neighbour> near =
        NearestRows(candidates, candidates.row(0), Row({1, 2}), count, 0);
    QCOMPARE(int(near.size()), int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(near[std::size_t(i)].row, rows[i]);
        QVERIFY(Near(near[std::size_t(i)].distance, distances[i]));
    }
}

void TestFabricFigures::nearestRowsNeedsCompleteTarget() {
    const Eigen::MatrixXd c = Rows({{0, 0}, {1, 1}});
    QCOMPARE(ErrorOf([&] {
                 NearestRows(c, Row({NaN, 0}), Row({1, 1}), 10);
             }),
             QStringLiteral("当前面料的测量值不全,无法查找相似面料"));
    QCOMPARE(ErrorOf([&] {
                 NearestRows(c, Row({0, 0}), Row({1, 0}), 10);
             }),
             QStringLiteral("标准面料的第 2 个测量值标准差为零,无法比较面料"));
}

void TestFabricFigures::readsTablesByPositionAndName() {
    TempDb db;
    std::vector<double> first = Profile(1.0);
    first[0] = 0.5;  // F-1
    first[15] = NaN; // W missing
    db.addRow(FabricPerformanceTable, QStringLiteral("甲"), first, QStringLiteral(" 3 "));
    db.addRow(FabricPerformanceTable, QStringLiteral("乙"), Profile(2.0), QVariant());
    const PerformanceRows rows = ReadPerformanceRows(db.db(), FabricPerformanceTable);
    QCOMPARE(rows.count(), 2);
    QCOMPARE(rows.names, (QStringList{QStringLiteral("甲"), QStringLiteral("乙")}));
    QCOMPARE(rows.classes, (QStringList{QStringLiteral("3"), QString()}));
    QCOMPARE(rows.profile(0, 0), 0.5);
    QVERIFY(std::isnan(rows.profile(0, 15)));
    QCOMPARE(rows.classified().cols(), 13);
    QCOMPARE(rows.classified()(1, 12), 2.0);
    QCOMPARE(rows.indexOf(rows.rowids[1]), 1);
    QCOMPARE(rows.indexOf(9999), -1);

    QCOMPARE(ErrorOf([&] { ReadPerformanceRows(db.db(), QStringLiteral("无此表")); }),
             QStringLiteral("数据库中找不到表“无此表”"));
}

namespace {

// Three standard rows whose every classified measurement is a, a + 1, a + 3: each
// column's sample deviation is √(7/3) = 1.527525, so one unit apart in one measurement
// is 0.654654 apart.
void AddStandard(const TempDb& db) {
    db.addRow(StandardPerformanceTable, QString(), Profile(10), 1);
    db.addRow(StandardPerformanceTable, QString(), Profile(11), 1);
    db.addRow(StandardPerformanceTable, QString(), Profile(13), 2);
}

} // namespace

void TestFabricFigures::similarFabricsFromDatabase() {
    TempDb db;
    AddStandard(db);
    db.exec(
        QStringLiteral("INSERT INTO tblProduct (id, \"编号\", \"名字\") VALUES (1, '0007', '乙'), "
                       "(2, '0008', '乙')"));
    db.addRow(FabricPerformanceTable, QStringLiteral("甲"), Profile(10), QStringLiteral("1"));
    db.addRow(FabricPerformanceTable, QStringLiteral("乙"), Profile(10, {{0, 2}}),
              QStringLiteral("1"));
    db.addRow(FabricPerformanceTable, QStringLiteral("丙"), Profile(10, {{5, -1}}),
              QStringLiteral("2"));
    db.addRow(FabricPerformanceTable, QStringLiteral("丁"), Profile(10, {{12, 1}}),
              QStringLiteral("2"));
    db.addRow(FabricPerformanceTable, QStringLiteral("戊"), Profile(10, {{3, NaN}}), QString());

    QSqlQuery q(db.db());
    QVERIFY(q.exec(QStringLiteral("SELECT rowid FROM \"tbl织物性能\" ORDER BY rowid")));
    QVERIFY(q.next());
    const qint64 first = q.value(0).toLongLong();

    const std::vector<SimilarFabric> similar = FindSimilarFabrics(db.db(), first);
    // 丙 and 丁 are both one unit away (tie: rowid order), 乙 two units; 戊 is incomplete.
    QCOMPARE(int(similar.size()), 3);
    QCOMPARE(similar[0].name, QStringLiteral("丙"));
    QCOMPARE(similar[1].name, QStringLiteral("丁"));
    QCOMPARE(similar[2].name, QStringLiteral("乙"));
    QVERIFY(Near(similar[0].distance, 0.654654));
    QVERIFY(Near(similar[1].distance, 0.654654));
    QVERIFY(Near(similar[2].distance, 1.309307));
    QCOMPARE(similar[0].fabricClass, QStringLiteral("2"));
    QVERIFY(!similar[0].catalogueNumber);
    QCOMPARE(similar[2].catalogueNumber.value_or(QString()), QStringLiteral("0007"));
    QCOMPARE(similar[0].rowid, first + 2);

    QCOMPARE(int(FindSimilarFabrics(db.db(), first, 1).size()), 1);
}

void TestFabricFigures::similarFabricsOfUnsavedFabric() {
    TempDb db;
    AddStandard(db);
    QCOMPARE(ErrorOf([&] { FindSimilarFabrics(db.db(), 42); }),
             QStringLiteral("当前面料尚未保存到数据库,无法查找相似面料"));
    TempDb empty;
    QCOMPARE(ErrorOf([&] { FindSimilarFabrics(empty.db(), 1); }),
             QStringLiteral("标准面料性能表中不足 2 行数据,无法计算"));
}

void TestFabricFigures::similarFabricsAcrossBlocks() {
    // More fabrics than one block of the bulk read holds: two equally near ones far apart
    // in the table still come in row order, and the nearest lies in the last block.
    TempDb db;
    AddStandard(db);
    QSqlDatabase sql = db.db();
    sql.transaction();
    db.addRow(FabricPerformanceTable, QStringLiteral("目标"), Profile(10), QString());
    for (int i = 1; i < 9000; ++i) {
        const double offset = i == 100 || i == 5000 ? 1.0 : i == 8999 ? 0.5 : 9.0;
        db.addRow(FabricPerformanceTable, QStringLiteral("面料%1").arg(i),
                  Profile(10, {{4, offset}}), QString());
    }
    sql.commit();
    QSqlQuery q(db.db());
    QVERIFY(q.exec(QStringLiteral("SELECT min(rowid) FROM \"tbl织物性能\"")) && q.next());
    const qint64 first = q.value(0).toLongLong();
    const std::vector<SimilarFabric> similar = FindSimilarFabrics(db.db(), first, 3);
    QCOMPARE(int(similar.size()), 3);
    QCOMPARE(similar[0].name, QStringLiteral("面料8999"));
    QCOMPARE(similar[1].name, QStringLiteral("面料100"));
    QCOMPARE(similar[2].name, QStringLiteral("面料5000"));
    QVERIFY(Near(similar[1].distance, 0.654654));
}

void TestFabricFigures::classMapPointsFromDatabase() {
    TempDb db;
    // The standard set of the hand-worked plane.
    const Eigen::MatrixXd x = Patterns();
    for (int i = 0; i < 4; ++i) {
        std::vector<double> p(16, 1.0);
        for (int j = 0; j < 13; ++j)
            p[std::size_t(FirstClassifiedProfileIndex + j)] = x(i, j);
        db.addRow(StandardPerformanceTable, QString(), p, i < 2 ? 1 : 7);
    }
    std::vector<double> fabric(16, 1.0);
    for (int j = 0; j < 13; ++j)
        fabric[std::size_t(FirstClassifiedProfileIndex + j)] = x(3, j);
    db.addRow(FabricPerformanceTable, QStringLiteral("甲"), fabric, QStringLiteral("7"));
    fabric[5] = NaN;
    db.addRow(FabricPerformanceTable, QStringLiteral("乙"), fabric, QString());

    const ClassMapPoints points = ReadClassMapPoints(db.db());
    QCOMPARE(points.standardCount, 4);
    QCOMPARE(int(points.rowids.size()), 6);
    QCOMPARE(points.groups, (std::vector<int>{1, 1, 7, 7, 15, 8}));
    const Eigen::MatrixXd z = ClassMapPlane(x).project(x);
    QVERIFY(Near(points.xy(0, 0), z(0, 0)));
    QVERIFY(Near(points.xy(4, 0), z(3, 0))); // the fabric sits on standard row 3
    QVERIFY(Near(points.xy(4, 1), z(3, 1)));
    QVERIFY(std::isnan(points.xy(5, 0)));
    QVERIFY(Near(points.share[0], 7.0 / 13.0));
}

QTEST_GUILESS_MAIN(TestFabricFigures)
#include "tst_fabricfigures.moc"
