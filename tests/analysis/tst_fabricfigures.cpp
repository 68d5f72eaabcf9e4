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
#include <random>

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
    void extremeValues_data();
    void extremeValues();
    void measurementTable();
    void fingerprintNeedsTwoStandardRows();
    void differencesAndTypicalDistance();
    void typicalDistanceIsThatOfEveryPairOfAClass();
    void sameClassComparesNumbers();
    void classMapPlaneByHand();
    void classMapSignsDoNotDependOnRowOrder();
    void thinningKeepsFirstPerCellAndGroup();
    void nearestRows_data();
    void nearestRows();
    void nearestRowsNeedsCompleteTarget();
    void readsTablesByPositionAndName();
    void similarFabricsFromDatabase();
    void similarFabricsWithWildStandard_data();
    void similarFabricsWithWildStandard();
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

namespace {

// The band by its definition, worked out here with plain loops: each standard row's
// standard score against the whole set (sample deviation), then the class's mean ± 2
// sample deviations of its rows' scores; a class of fewer than three rows takes the
// whole set.
struct Expected {
    std::vector<double> score, low, high, mean, departure;
    std::vector<bool> outside;
    int outsideCount = 0;
    bool classBand = false;
    int classRows = 0;
};

double MeanOf(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v)
        sum += x;
    return sum / double(v.size());
}

double SampleDeviationOf(const std::vector<double>& v) {
    const double m = MeanOf(v);
    double sum = 0;
    for (double x : v)
        sum += (x - m) * (x - m);
    return std::sqrt(sum / double(v.size() - 1));
}

Expected ByDefinition(const Eigen::MatrixXd& standard, const QStringList& classes,
                      const Eigen::RowVectorXd& fabric, double fabricClass) {
    Expected e;
    std::vector<int> rows;
    for (int i = 0; i < standard.rows(); ++i)
        if (!std::isnan(fabricClass) && classes[i].toDouble() == fabricClass)
            rows.push_back(i);
    e.classRows = int(rows.size());
    e.classBand = rows.size() >= 3;
    if (!e.classBand) {
        rows.clear();
        for (int i = 0; i < standard.rows(); ++i)
            rows.push_back(i);
    }
    for (int j = 0; j < standard.cols(); ++j) {
        std::vector<double> column;
        for (int i = 0; i < standard.rows(); ++i)
            column.push_back(standard(i, j));
        const double m = MeanOf(column);
        const double d = SampleDeviationOf(column);
        std::vector<double> scores;
        for (int i : rows)
            scores.push_back((standard(i, j) - m) / d);
        const double cm = MeanOf(scores);
        const double cd = SampleDeviationOf(scores);
        const double s = (fabric[j] - m) / d;
        e.score.push_back(s);
        e.mean.push_back(cm);
        e.low.push_back(cm - 2 * cd);
        e.high.push_back(cm + 2 * cd);
        const bool out = !std::isnan(s) && (s < cm - 2 * cd || s > cm + 2 * cd);
        e.outside.push_back(out);
        e.outsideCount += out;
        e.departure.push_back(std::isnan(s) ? NaN : (s - cm) / cd);
    }
    return e;
}

// Ten standard rows over two measurements: class 1 has six (spread as a class is),
// class 2 two, class 3 one, one row is not classified.
const Eigen::MatrixXd BandStandard = Rows({{10.0, 100},
                                           {10.4, 104},
                                           {9.7, 99},
                                           {10.9, 108},
                                           {9.2, 97},
                                           {10.1, 102},
                                           {14.0, 90},
                                           {15.5, 86},
                                           {7.0, 130},
                                           {12.0, 111}});
const QStringList BandClasses{"1", "1", "1", "1", "1", "1", "2", "2", "3", ""};

} // namespace

void TestFabricFigures::fingerprint_data() {
    QTest::addColumn<Eigen::RowVectorXd>("fabric");
    QTest::addColumn<QString>("fabricClass");
    QTest::addColumn<int>("outsideCount"); // worked out by hand, beside the definition

    // Every standard fabric of class 1 lies within its class's band: the band of six
    // flags none of its own typical members.
    for (int i = 0; i < 6; ++i)
        QTest::addRow("class 1 member %d", i)
            << Eigen::RowVectorXd(BandStandard.row(i)) << "1" << 0;
    QTest::newRow("outside class 1 in both") << Row({12.5, 92}) << "1" << 2;
    QTest::newRow("class written as 1.0") << Row({12.5, 102}) << " 1.0 " << 1;
    QTest::newRow("class of two: the whole set") << Row({14.0, 90}) << "2" << 0;
    QTest::newRow("class of one: the whole set") << Row({30.0, 100}) << "3" << 1;
    QTest::newRow("class no standard row holds") << Row({10, 200}) << "5" << 1;
    QTest::newRow("not classified") << Row({10, 100}) << "" << 0;
    QTest::newRow("a missing value is never outside") << Row({NaN, 200}) << "1" << 1;
}

void TestFabricFigures::fingerprint() {
    QFETCH(Eigen::RowVectorXd, fabric);
    QFETCH(QString, fabricClass);
    QFETCH(int, outsideCount);

    const Expected e = ByDefinition(BandStandard, BandClasses, fabric,
                                    fabricClass.trimmed().isEmpty() ? NaN : fabricClass.toDouble());
    const Fingerprint f = FabricFingerprint(fabric, BandStandard, BandClasses, fabricClass);
    QCOMPARE(f.fabricClass, fabricClass.trimmed());
    QCOMPARE(f.classBand, e.classBand);
    QCOMPARE(f.classRows, e.classRows);
    QCOMPARE(f.band.rows, e.classBand ? e.classRows : 10);
    for (int j = 0; j < 2; ++j) {
        const QByteArray at = QByteArray::number(j);
        QVERIFY2(Near(f.scores[j], e.score[j]), at);
        QVERIFY2(Near(f.band.mean[j], e.mean[j]), at);
        QVERIFY2(Near(f.band.low[j], e.low[j]), at);
        QVERIFY2(Near(f.band.high[j], e.high[j]), at);
        QVERIFY2(Near(f.departure[j], e.departure[j]), at);
        QCOMPARE(bool(f.outside[std::size_t(j)]), bool(e.outside[std::size_t(j)]));
    }
    QCOMPARE(f.outsideCount, e.outsideCount);
    QCOMPARE(f.outsideCount, outsideCount);
    if (!e.classBand) {
        // The whole set's scores have mean 0 and deviation 1: the band is ±2.
        QVERIFY(Near(f.band.low[0], -2.0) && Near(f.band.high[1], 2.0));
    }
}

void TestFabricFigures::extremeValues_data() {
    QTest::addColumn<double>("standardG"); // G of the first standard row
    QTest::addColumn<double>("fabricG");
    QTest::addColumn<bool>("scaled");      // G has a scale
    QTest::addColumn<QString>("unscaled"); // why not
    QTest::newRow("fabric G 1e300") << 0.8 << 1e300 << true << QString();
    QTest::newRow("fabric G 54430, a unit slip") << 0.8 << 54430.0 << true << QString();
    QTest::newRow("standard G 1e300")
        << 1e300 << 0.8 << false
        << QStringLiteral("G 剪切刚度:标准面料的测量值太大,无法换算成标准分数");
    QTest::newRow("standard G all alike")
        << 0.9 << 0.8 << false
        << QStringLiteral("G 剪切刚度:标准面料的测量值全都相同,无法换算成标准分数");
}

void TestFabricFigures::extremeValues() {
    QFETCH(double, standardG);
    QFETCH(double, fabricG);
    QFETCH(bool, scaled);
    QFETCH(QString, unscaled);
    // Six standard rows of sixteen measurements; G (index 13) 0.9 in all but the first.
    Eigen::MatrixXd standard(6, ProfileMeasurementCount);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < ProfileMeasurementCount; ++j)
            standard(i, j) = 1.0 + j + 0.1 * i;
    standard.col(13).setConstant(0.9);
    standard(0, 13) = standardG;
    Eigen::RowVectorXd fabric = standard.row(2);
    fabric[13] = fabricG;
    const Fingerprint f = FabricFingerprint(fabric, standard, QStringList(6, "1"), "1");
    QCOMPARE(std::isfinite(f.scores[13]), scaled);
    if (scaled) {
        QVERIFY(f.outside[13]);
        QVERIFY(f.scores[13] > 1e3);
    }
    QCOMPARE(f.unscaled, unscaled.isEmpty() ? QStringList() : QStringList{unscaled});
    // The other fifteen keep their own scores, inside the band.
    for (int j = 0; j < ProfileMeasurementCount; ++j)
        if (j != 13) {
            QVERIFY(std::abs(f.scores[j]) < 2.0);
            QVERIFY(!f.outside[std::size_t(j)]);
        }
}

void TestFabricFigures::measurementTable() {
    // One table names every measurement; the columns are the stored ones, in order.
    QCOMPARE(ProfileMeasurementNames(),
             (QStringList{"F-1", "F-2", "B-1", "B-2", "C-1", "C-2", "E100-1", "E100-2", "E20-1",
                          "E20-2", "E5-1", "E5-2", "EB5", "G", "ST", "W"}));
    const struct {
        int index;
        const char* label;
        const char* value;
    } cases[] = {{0, "F-1 成型性(经向)", "12.5 mm²"},
                 {3, "B-2 弯曲刚度(纬向)", "12.5 µN·m"},
                 {5, "C-2 弯曲长度(纬向)", "12.5 mm"},
                 {6, "E100-1 伸长率(100 gf/cm,经向)", "12.5 %"},
                 {9, "E20-2 伸长率(20 gf/cm,纬向)", "12.5 %"},
                 {12, "EB5 斜向伸长率(5 gf/cm)", "12.5 %"},
                 {13, "G 剪切刚度", "12.5 N/m"},
                 {14, "ST 表面厚度", "12.5 mm"},
                 {15, "W 面密度", "12.5 g/m²"}};
    for (const auto& c : cases) {
        QCOMPARE(MeasurementLabel(c.index), QString::fromUtf8(c.label));
        QCOMPARE(MeasurementValueText(c.index, 12.5), QString::fromUtf8(c.value));
    }
    QCOMPARE(MeasurementValueText(13, 54430), QStringLiteral("54430 N/m"));
    QCOMPARE(MeasurementValueText(13, NaN), QStringLiteral("—"));
    QCOMPARE(ClassifiedMeasurementLabels().size(), ClassifiedMeasurementCount);
    QCOMPARE(ClassifiedMeasurementLabels().first(), QStringLiteral("B-1 弯曲刚度(经向)"));
    QCOMPARE(ClassifiedMeasurementLabels().last(), QStringLiteral("ST 表面厚度"));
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

    // The scaled row projected: row 0 on the first component is Σ z(0,j)·c(j), where
    // column j < 7 scales to uSign[j]·u[0] / sd(u), sd(u) = √(20/3).
    const Eigen::MatrixXd z = axes.project(x);
    double expected = 0.0;
    for (int j = 0; j < 7; ++j)
        expected += uSign[j] * u[0] / std::sqrt(20.0 / 3.0) * uSign[j] * uSign[0] / std::sqrt(7.0);
    QVERIFY(Near(z(0, 0), expected));
    QVERIFY(Near(expected, -3.0 * std::sqrt(7.0) / std::sqrt(20.0 / 3.0)));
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
    QCOMPARE(
        ErrorOf([&] {
            NearestRows(c, Row({0, 0}), Row({1, 0}), 10, -1, {"B-1 弯曲刚度(经向)", "G 剪切刚度"});
        }),
        QStringLiteral("标准面料的“G 剪切刚度”各行数值相同(标准差为零),无法比较面料"));
    // A deviation that overflows is far too large, not zero.
    QCOMPARE(ErrorOf([&] {
                 NearestRows(c, Row({0, 0}), Row({1, INFINITY}), 10, -1, {"B-1", "G 剪切刚度"});
             }),
             QStringLiteral("标准面料的“G 剪切刚度”数值太大,无法换算成标准分数,无法比较面料"));
}

void TestFabricFigures::readsTablesByPositionAndName() {
    TempDb db;
    std::vector<double> first = Profile(1.0);
    first[0] = 0.5;  // F-1
    first[15] = NaN; // W missing
    db.addRow(FabricPerformanceTable, QStringLiteral("甲"), first, QStringLiteral(" 3 "));
    db.addRow(FabricPerformanceTable, QStringLiteral("乙"), Profile(2.0), QVariant());
    // What a measurement column may hold besides a real: a whole number, a text that is
    // no number, a text with blanks (a number), an infinity (no measurement).
    db.exec(QStringLiteral("UPDATE \"%1\" SET \"F-2\" = 7, \"B-1\" = 'x', \"B-2\" = ' 2.5 ', "
                           "\"C-1\" = 9e999 WHERE \"名称\" = '乙'")
                .arg(FabricPerformanceTable));
    const PerformanceRows rows = ReadPerformanceRows(db.db(), FabricPerformanceTable);
    QCOMPARE(rows.profile(1, 1), 7.0);
    QVERIFY(std::isnan(rows.profile(1, FirstClassifiedProfileIndex)));
    QCOMPARE(rows.profile(1, FirstClassifiedProfileIndex + 1), 2.5);
    QVERIFY(std::isnan(rows.profile(1, FirstClassifiedProfileIndex + 2)));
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

    const SimilarFabrics found = FindSimilarFabrics(db.db(), first);
    const std::vector<SimilarFabric>& similar = found.fabrics;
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

    QCOMPARE(int(FindSimilarFabrics(db.db(), first, 1).fabrics.size()), 1);

    // Each names where it differs most: 丙 in the sixth classified measurement (E100-2),
    // one unit below; the others tie at nothing, in table order.
    QCOMPARE(int(similar[0].differences.size()), 3);
    QCOMPARE(similar[0].differences[0].measurement, FirstClassifiedProfileIndex + 5);
    QCOMPARE(similar[0].differences[0].own, 10.0);
    QCOMPARE(similar[0].differences[0].theirs, 9.0);
    QCOMPARE(similar[0].differences[1].measurement, FirstClassifiedProfileIndex + 0);
    QCOMPARE(similar[2].differences[0].measurement, FirstClassifiedProfileIndex + 0);
    QCOMPARE(similar[2].differences[0].theirs, 12.0);
    // The guide: class 1's two standard rows are one unit apart in every measurement,
    // √13 units of 1/1.527525; class 2 has one row. The median of one distance is it.
    QVERIFY(Near(found.typicalDistance, std::sqrt(13.0) / 1.527525));
}

void TestFabricFigures::differencesAndTypicalDistance() {
    // Deviation (1, 2, 4): the differences 3, 4, 4 weigh 3, 2, 1.
    QCOMPARE(LargestDifferences(Row({0, 0, 0}), Row({3, -4, 4}), Row({1, 2, 4}), 3),
             (std::vector<int>{0, 1, 2}));
    QCOMPARE(LargestDifferences(Row({0, 0, 0}), Row({1, 4, 4}), Row({1, 2, 4}), 2),
             (std::vector<int>{1, 0})); // 2, then 1 and 1 in order
    // Classes 1 (rows 0, 1, 2) and 2 (rows 3, 4); row 5 has none. With unit deviations
    // the distances in class 1 are 1, 2, 3 and in class 2 it is 10: the median of
    // 1, 2, 3, 10 is 2.5.
    const Eigen::MatrixXd rows = Rows({{0, 0}, {1, 0}, {3, 0}, {0, 10}, {0, 20}, {0, 0.5}});
    const QStringList classes{"1", "1", "1.0", "2", "2", ""};
    QVERIFY(Near(MedianClassDistance(rows, classes, Row({1, 1})), 2.5));
    QVERIFY(Near(MedianClassDistance(rows.topRows(3), classes, Row({1, 1})), 2.0));
    QVERIFY(std::isnan(MedianClassDistance(rows.bottomRows(1), {""}, Row({1, 1}))));
}

void TestFabricFigures::typicalDistanceIsThatOfEveryPairOfAClass() {
    // Against the definition, pair by pair (SameClass on the texts, NearestRows's
    // distance), bit for bit: class texts that read as one number, spaced, signed zeros,
    // NaN texts (one class only by the same text), words, none.
    const QStringList kinds{"1", "1.0", " 1", "2", "-0", "0", "nan", "NaN", "甲", "甲 ", "", "3e0"};
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> value(-50, 50);
    const int n = 1500; // classes of a few hundred rows: their pairs go in whole sides too
    Eigen::MatrixXd rows(n, 13);
    QStringList classes;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < 13; ++j)
            rows(i, j) = value(rng);
        classes << kinds[int(rng() % std::uint64_t(kinds.size()))];
    }
    Eigen::RowVectorXd deviation(13);
    for (int j = 0; j < 13; ++j)
        deviation[j] = 0.5 + j;
    std::vector<double> pairs;
    for (int i = 0; i < n; ++i)
        for (int k = i + 1; k < n; ++k)
            if (!classes[i].trimmed().isEmpty() && SameClass(classes[i], classes[k]))
                pairs.push_back((rows.row(i) - rows.row(k)).cwiseQuotient(deviation).norm());
    std::sort(pairs.begin(), pairs.end());
    const std::size_t mid = pairs.size() / 2;
    const double median = pairs.size() % 2 ? pairs[mid] : (pairs[mid - 1] + pairs[mid]) / 2.0;
    const double found = MedianClassDistance(rows, classes, deviation);
    QVERIFY2(
        found == median,
        qPrintable(QStringLiteral("%1, not %2").arg(found, 0, 'g', 17).arg(median, 0, 'g', 17)));
    // Fewer class texts than rows: the rows beyond them have none.
    QCOMPARE(MedianClassDistance(rows.topRows(3), {"1", "1"}, deviation),
             (rows.row(0) - rows.row(1)).cwiseQuotient(deviation).norm());
}

void TestFabricFigures::similarFabricsWithWildStandard_data() {
    QTest::addColumn<double>("g");
    QTest::addColumn<QString>("message");
    QTest::newRow("G 1e300") << 1e300
                             << QStringLiteral("标准面料的“G 剪切刚度”数值太大,无法换算成标准分数,"
                                               "无法比较面料");
    QTest::newRow("G all alike") << 10.0
                                 << QStringLiteral("标准面料的“G 剪切刚度”各行数值相同(标准差为零),"
                                                   "无法比较面料");
}

void TestFabricFigures::similarFabricsWithWildStandard() {
    QFETCH(double, g);
    QFETCH(QString, message);
    TempDb db;
    // G is the twelfth classified measurement (index 11).
    db.addRow(StandardPerformanceTable, QString(), Profile(10, {{11, g - 10}}), 1);
    db.addRow(StandardPerformanceTable, QString(), Profile(11, {{11, -1}}), 1);
    db.addRow(StandardPerformanceTable, QString(), Profile(13, {{11, -3}}), 2);
    db.addRow(FabricPerformanceTable, QStringLiteral("甲"), Profile(10), QStringLiteral("1"));
    QSqlQuery q(db.db());
    QVERIFY(q.exec(QStringLiteral("SELECT min(rowid) FROM \"tbl织物性能\"")) && q.next());
    QCOMPARE(ErrorOf([&] { FindSimilarFabrics(db.db(), q.value(0).toLongLong()); }), message);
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
    const std::vector<SimilarFabric> similar = FindSimilarFabrics(db.db(), first, 3).fabrics;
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
    fabric[5] = 1.0;
    db.addRow(FabricPerformanceTable, QStringLiteral("丙"), fabric, QStringLiteral("9"));

    const ClassMapPoints points = ReadClassMapPoints(db.db());
    QCOMPARE(points.standardCount, 4);
    QCOMPARE(points.count(), 7);
    // A class outside 1–7 is a class of its own, named by its value.
    QCOMPARE(points.classes, (QStringList{"", "1", "7", "9"}));
    QCOMPARE(points.classOf, (std::vector<int>{1, 1, 2, 2, 2, 0, 3}));
    QCOMPARE(points.groups(), (std::vector<int>{1, 1, 2, 2, 6, 4, 7}));
    QCOMPARE(points.incompleteFabrics(), 1);
    QCOMPARE(points.incompleteStandard(), 0);
    // Drawn are the scaled values: the standard set centred on the origin, and its
    // spread along each axis the share of the scaled variance the axis names (each of
    // the thirteen scaled to variance 1, so 13 in all).
    for (int c = 0; c < 2; ++c) {
        const Eigen::VectorXd along = points.xy.col(c).head(4);
        QVERIFY(Near(along.mean(), 0.0));
        QVERIFY(Near(along.squaredNorm() / 3.0 / 13.0, points.share[c]));
    }
    const Eigen::MatrixXd z = ClassMapPlane(x).project(x);
    QVERIFY(Near(points.xy(0, 0), z(0, 0)));
    QVERIFY(Near(points.xy(4, 0), z(3, 0))); // the fabric sits on standard row 3
    QVERIFY(Near(points.xy(4, 1), z(3, 1)));
    QVERIFY(std::isnan(points.xy(5, 0)));
    QVERIFY(Near(points.share[0], 7.0 / 13.0));
}

QTEST_GUILESS_MAIN(TestFabricFigures)
#include "tst_fabricfigures.moc"
