// The classification engine against results worked out independently: groups that are
// plain to see, a brute-force single linkage, a discriminant worked by hand.

#include "analysis/classify.h"
#include "analysis/lda.h"
#include "analysis/linkage.h"
#include "platform/dberror.h"
#include "support/errorof.h"

#include <QtTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>

namespace {

// True when a and b group the rows alike, whatever numbers they give the groups.
bool SamePartition(const std::vector<int>& a, const std::vector<int>& b) {
    if (a.size() != b.size())
        return false;
    std::map<int, int> ab, ba;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = ab.emplace(a[i], b[i]).first;
        const auto y = ba.emplace(b[i], a[i]).first;
        if (x->second != b[i] || y->second != a[i])
            return false;
    }
    return true;
}

// Seven groups of five standard fabrics, plain to see: group g sits around 10·(g+1) in
// every measurement, with small scatter. Rows are interleaved (row i is in group i % 7).
struct SevenGroups {
    Eigen::MatrixXd X;
    std::vector<int> group; // 0..6
    Eigen::MatrixXd fabrics;
    std::vector<int> fabricGroup;

    explicit SevenGroups(int perGroup = 5, int fabricsPerGroup = 3) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> jitter(-0.3, 0.3);
        const int n = 7 * perGroup;
        X.resize(n, 13);
        for (int i = 0; i < n; ++i) {
            group.push_back(i % 7);
            for (int j = 0; j < 13; ++j)
                X(i, j) = 10.0 * (i % 7 + 1) + j + jitter(rng);
        }
        const int m = 7 * fabricsPerGroup;
        fabrics.resize(m, 13);
        for (int i = 0; i < m; ++i) {
            const int g = (i * 3) % 7;
            fabricGroup.push_back(g);
            for (int j = 0; j < 13; ++j)
                fabrics(i, j) = 10.0 * (g + 1) + j + jitter(rng);
        }
    }
};

// Single linkage by its definition: repeatedly merge the two clusters with the closest
// pair of members, until `clusters` remain. O(N³).
std::vector<int> BruteForceSingleLinkage(const Eigen::MatrixXd& P, int clusters) {
    const int n = int(P.rows());
    std::vector<int> id(n);
    for (int i = 0; i < n; ++i)
        id[i] = i;
    int count = n;
    while (count > clusters) {
        double best = std::numeric_limits<double>::infinity();
        int a = -1, b = -1;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                if (id[i] == id[j])
                    continue;
                const double d = (P.row(i) - P.row(j)).norm();
                if (d < best) {
                    best = d;
                    a = id[i];
                    b = id[j];
                }
            }
        for (int& v : id)
            if (v == b)
                v = a;
        --count;
    }
    return id;
}

Eigen::MatrixXd RandomPoints(int n, int d, unsigned seed, double offset = 0.0) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> nd;
    Eigen::MatrixXd P(n, d);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < d; ++k)
            P(i, k) = offset + nd(rng) + 4.0 * double((i % 5) == (k % 5));
    return P;
}

} // namespace

class TestEngine : public QObject {
    Q_OBJECT

private slots:
    void sevenObviousGroups();
    void clustersNumberedByFirstRow();
    void mstMatchesBruteForceLinkage_data();
    void mstMatchesBruteForceLinkage();
    void mstIsMinimal();
    void nearTiesBesideAFarRow();
    void fewerRowsThanClusters();
    void duplicatesAndTies();
    void sameTreeOnAnyNumberOfThreads_data();
    void sameTreeOnAnyNumberOfThreads();
    void discriminantOneDimension();
    void discriminantCorrelated();
    void nearCollinearStandardSets_data();
    void nearCollinearStandardSets();
    void discriminantIgnoresUnits_data();
    void discriminantIgnoresUnits();
    void engineErrors_data();
    void engineErrors();
    void noFabricsNeedNoDiscriminant();
    void projectionKeepsEightComponents();
};

void TestEngine::sevenObviousGroups() {
    const SevenGroups s;
    const ClassificationResult r = ClassifyMatrices(s.X, s.fabrics);
    QVERIFY(SamePartition(r.standardClass, s.group));
    QCOMPARE(*std::max_element(r.standardClass.begin(), r.standardClass.end()), 7);

    // Each fabric lies in one group: it gets the number that group's standard rows got.
    std::map<int, int> numberOfGroup;
    for (std::size_t i = 0; i < s.group.size(); ++i)
        numberOfGroup[s.group[i]] = r.standardClass[i];
    QCOMPARE(r.fabricClass.size(), s.fabricGroup.size());
    for (std::size_t i = 0; i < s.fabricGroup.size(); ++i)
        QCOMPARE(r.fabricClass[i], numberOfGroup[s.fabricGroup[i]]);
}

void TestEngine::clustersNumberedByFirstRow() {
    const SevenGroups s;
    const std::vector<int> c = ClassifyMatrices(s.X, Eigen::MatrixXd()).standardClass;
    // Rows 0..6 are one of each group: numbered in order of first appearance.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(c[i], i + 1);
}

void TestEngine::mstMatchesBruteForceLinkage_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("dims");
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<double>("offset");
    QTest::newRow("8-d, 120 rows") << 120 << 8 << 1u << 0.0;
    QTest::newRow("8-d, 97 rows (not a multiple of four)") << 97 << 8 << 2u << 0.0;
    QTest::newRow("3-d, 80 rows") << 80 << 3 << 3u << 0.0;
    QTest::newRow("13-d, 60 rows") << 60 << 13 << 4u << 0.0;
    QTest::newRow("far from the origin") << 100 << 8 << 5u << 1.0e5;
}

void TestEngine::mstMatchesBruteForceLinkage() {
    QFETCH(int, n);
    QFETCH(int, dims);
    QFETCH(unsigned, seed);
    QFETCH(double, offset);
    const Eigen::MatrixXd P = RandomPoints(n, dims, seed, offset);
    for (int k : {1, 2, 3, 7, 12, n}) {
        const std::vector<int> fast = SingleLinkageClusters(P, k);
        const std::vector<int> slow = BruteForceSingleLinkage(P, k);
        QVERIFY2(SamePartition(fast, slow), qPrintable(QStringLiteral("k = %1").arg(k)));
        QCOMPARE(std::set<int>(fast.begin(), fast.end()).size(), std::size_t(std::min(k, n)));
    }
}

// Gaps of 1 and 1.00000001 in a chain, and one row 10⁶ gaps away: the cut removes the
// longer gap, as the definition does, whatever the rotation and the offset of the set.
void TestEngine::nearTiesBesideAFarRow() {
    std::mt19937 rng(11);
    std::normal_distribution<double> nd;
    std::uniform_real_distribution<double> shift(-1000.0, 1000.0);
    const double along[] = {-1.0, -0.5, 0.0, 1.0, 2.00000001};
    for (int trial = 0; trial < 10; ++trial) {
        // A random rotation of 8-d space and a random offset.
        Eigen::MatrixXd A(8, 8);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j)
                A(i, j) = nd(rng);
        const Eigen::MatrixXd Q = Eigen::HouseholderQR<Eigen::MatrixXd>(A).householderQ();
        Eigen::RowVectorXd offset(8);
        for (int k = 0; k < 8; ++k)
            offset[k] = shift(rng);
        Eigen::MatrixXd P(6, 8);
        for (int i = 0; i < 5; ++i)
            P.row(i) = offset + along[i] * Q.col(0).transpose();
        P.row(5) = offset + 1.0e6 * Q.col(1).transpose();

        const std::vector<int> expected = BruteForceSingleLinkage(P, 3);
        QVERIFY(SamePartition(expected, {1, 1, 1, 1, 2, 3})); // the reference itself
        const std::vector<int> got = SingleLinkageClusters(P, 3);
        QVERIFY2(SamePartition(got, expected),
                 qPrintable(QStringLiteral("trial %1: row 4 joined %2").arg(trial).arg(got[4])));
        // The tree's edges are the exact distances between their rows.
        for (const MstEdge& e : EuclideanMst(P))
            QCOMPARE(e.distance, (P.row(e.from) - P.row(e.to)).norm());
    }
}

void TestEngine::mstIsMinimal() {
    // Kruskal over every pair gives the minimum total; Prim's tree must match it, and
    // its edges must carry their true lengths.
    const Eigen::MatrixXd P = RandomPoints(70, 8, 9);
    const int n = int(P.rows());
    struct E {
        double d;
        int a, b;
    };
    std::vector<E> all;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            all.push_back({(P.row(i) - P.row(j)).norm(), i, j});
    std::sort(all.begin(), all.end(), [](const E& x, const E& y) { return x.d < y.d; });
    std::vector<int> root(n);
    std::iota(root.begin(), root.end(), 0);
    std::function<int(int)> find = [&](int x) {
        return root[x] == x ? x : root[x] = find(root[x]);
    };
    double kruskal = 0.0;
    for (const E& e : all)
        if (find(e.a) != find(e.b)) {
            root[find(e.a)] = find(e.b);
            kruskal += e.d;
        }

    const std::vector<MstEdge> mst = EuclideanMst(P);
    QCOMPARE(int(mst.size()), n - 1);
    double prim = 0.0;
    std::vector<int> seen(n, 0);
    seen[0] = 1;
    for (const MstEdge& e : mst) {
        QVERIFY(seen[e.from]);
        QVERIFY(!seen[e.to]);
        seen[e.to] = 1;
        const double truth = (P.row(e.from) - P.row(e.to)).norm();
        QVERIFY(std::abs(e.distance - truth) <= 1e-9 * std::max(1.0, truth));
        prim += e.distance;
    }
    QVERIFY(std::abs(prim - kruskal) <= 1e-9 * kruskal);
}

void TestEngine::fewerRowsThanClusters() {
    Eigen::MatrixXd P(4, 2);
    P << 0, 0, 5, 0, 0, 5, 5, 5;
    QCOMPARE(SingleLinkageClusters(P, 7), (std::vector<int>{1, 2, 3, 4}));
    QCOMPARE(SingleLinkageClusters(Eigen::MatrixXd(1, 3), 7), std::vector<int>{1});
    QVERIFY(SingleLinkageClusters(Eigen::MatrixXd(0, 3), 7).empty());
}

void TestEngine::sameTreeOnAnyNumberOfThreads_data() {
    QTest::addColumn<bool>("grid");
    QTest::addColumn<int>("n");
    // Enough rows that several threads share every step; a grid of small integers makes
    // most distances tie, so the order of equal candidates decides the tree.
    QTest::newRow("random, 8-d") << false << 20011;
    QTest::newRow("integer grid, many ties") << true << 18000;
}

void TestEngine::sameTreeOnAnyNumberOfThreads() {
    QFETCH(bool, grid);
    QFETCH(int, n);
    Eigen::MatrixXd P = RandomPoints(n, 8, 21);
    if (grid)
        P = (P.array() * 1.5).round().matrix();
    const std::vector<MstEdge> one = EuclideanMst(P, {}, 1);
    QCOMPARE(int(one.size()), n - 1);
    for (int threads : {2, 3, 8}) {
        const std::vector<MstEdge> many = EuclideanMst(P, {}, threads);
        QCOMPARE(many.size(), one.size());
        for (std::size_t i = 0; i < one.size(); ++i) {
            if (many[i].from != one[i].from || many[i].to != one[i].to ||
                many[i].distance != one[i].distance)
                QFAIL(qPrintable(QStringLiteral("%1 threads: edge %2 is %3-%4, alone %5-%6")
                                     .arg(threads)
                                     .arg(i)
                                     .arg(many[i].from)
                                     .arg(many[i].to)
                                     .arg(one[i].from)
                                     .arg(one[i].to)));
        }
    }
}

void TestEngine::duplicatesAndTies() {
    // On a line: three pairs of equal rows 10 apart, and a row 100 further on. The tree's
    // edges: three of length 0, two of 10, one of 100.
    Eigen::MatrixXd P(7, 1);
    P << 0, 0, 10, 10, 20, 20, 120;
    QCOMPARE(SingleLinkageClusters(P, 2), (std::vector<int>{1, 1, 1, 1, 1, 1, 2}));
    QCOMPARE(SingleLinkageClusters(P, 4), (std::vector<int>{1, 1, 2, 2, 3, 3, 4}));
    // Three clusters cut one of the two tied edges of 10: either is right, the same one
    // every time, and equal rows always stay together.
    const std::vector<int> three = SingleLinkageClusters(P, 3);
    QCOMPARE(SingleLinkageClusters(P, 3), three);
    QCOMPARE(std::set<int>(three.begin(), three.end()).size(), std::size_t(3));
    QCOMPARE(three[0], three[1]);
    QCOMPARE(three[2], three[3]);
    QCOMPARE(three[4], three[5]);
    QVERIFY(three[2] == three[0] || three[2] == three[4]);
}

void TestEngine::discriminantOneDimension() {
    // Group 1 at 0 and 2 (mean 1), group 2 at 10 and 12 (mean 11): pooled variance
    // (1 + 1 + 1 + 1) / (4 − 2) = 2; equal priors put the boundary at 6.
    Eigen::MatrixXd training(4, 1);
    training << 0, 10, 2, 12;
    const LinearDiscriminant lda(training, {1, 2, 1, 2});
    QCOMPARE(lda.groupCount(), 2);
    QCOMPARE(lda.pooledCovariance()(0, 0), 2.0);
    QCOMPARE(lda.means()(0, 0), 1.0);
    QCOMPARE(lda.means()(1, 0), 11.0);
    Eigen::MatrixXd samples(6, 1);
    samples << -100, 5.9, 6.1, 100, 1, 11;
    QCOMPARE(lda.classify(samples), (std::vector<int>{1, 1, 2, 2, 1, 2}));
}

void TestEngine::discriminantCorrelated() {
    // Each group: its mean ± (1, 1) and ± (0.5, −0.5). Scatter per group
    // [[2.5, 1.5], [1.5, 2.5]]; pooled over two groups with N − k = 6:
    // W = [[5/6, 1/2], [1/2, 5/6]], W⁻¹ = [[15/8, −9/8], [−9/8, 15/8]].
    // Means (0, 0) and (3, 0). The sample (2.5, 2.5) is nearer (3, 0) in plain distance
    // (2.55 against 3.54), but its Mahalanobis distances are 9.375 to group 1 and 15 to
    // group 2: the discriminant gives group 1. (1.5, −1.5) is as far from both means in
    // plain distance; Mahalanobis: to group 1 2.25·(15/8·2 + 9/8·2) = 13.5, to group 2
    // (offset (−1.5, −1.5)) 2.25·(15/8·2 − 9/8·2) = 3.375: group 2.
    Eigen::MatrixXd training(8, 2);
    const double dev[4][2] = {{1, 1}, {-1, -1}, {0.5, -0.5}, {-0.5, 0.5}};
    std::vector<int> groups;
    for (int i = 0; i < 4; ++i) {
        training.row(i) << dev[i][0], dev[i][1];
        training.row(4 + i) << 3 + dev[i][0], dev[i][1];
    }
    groups = {1, 1, 1, 1, 2, 2, 2, 2};
    const LinearDiscriminant lda(training, groups);
    Eigen::Matrix2d expected;
    expected << 5.0 / 6.0, 0.5, 0.5, 5.0 / 6.0;
    QVERIFY((lda.pooledCovariance() - expected).cwiseAbs().maxCoeff() < 1e-12);
    Eigen::MatrixXd samples(4, 2);
    samples << 2.5, 2.5, 1.5, -1.5, 0, 0, 3, 0;
    QCOMPARE(lda.classify(samples), (std::vector<int>{1, 2, 1, 2}));
}

namespace {

// The linear discriminant worked another way: the pooled covariance formed and solved in
// long double by a fully pivoted LU, the scores x·W⁻¹μ − ½ μ·W⁻¹μ compared directly.
std::vector<int> LongDoubleDiscriminant(const Eigen::MatrixXd& X, const std::vector<int>& groups,
                                        const Eigen::MatrixXd& F) {
    using MatL = Eigen::Matrix<long double, Eigen::Dynamic, Eigen::Dynamic>;
    const int k = *std::max_element(groups.begin(), groups.end());
    const MatL XL = X.cast<long double>();
    MatL means = MatL::Zero(k, X.cols());
    std::vector<int> sizes(std::size_t(k), 0);
    for (Eigen::Index i = 0; i < X.rows(); ++i) {
        means.row(groups[i] - 1) += XL.row(i);
        ++sizes[std::size_t(groups[i] - 1)];
    }
    for (int g = 0; g < k; ++g)
        means.row(g) /= (long double)sizes[std::size_t(g)];
    MatL C(X.rows(), X.cols());
    for (Eigen::Index i = 0; i < X.rows(); ++i)
        C.row(i) = XL.row(i) - means.row(groups[i] - 1);
    const MatL W = C.transpose() * C / (long double)(X.rows() - k);
    const MatL weights = Eigen::FullPivLU<MatL>(W).solve(MatL(means.transpose()));
    std::vector<int> out;
    for (Eigen::Index i = 0; i < F.rows(); ++i) {
        const MatL x = F.row(i).cast<long double>();
        int best = 0;
        long double bestScore = 0;
        for (int g = 0; g < k; ++g) {
            const long double score =
                (x * weights.col(g))(0, 0) - 0.5L * (means.row(g) * weights.col(g))(0, 0);
            if (g == 0 || score > bestScore) {
                best = g;
                bestScore = score;
            }
        }
        out.push_back(best + 1);
    }
    return out;
}

// The condition of the deviations' triangular factor with every column at unit spread.
double ScaledCondition(const Eigen::MatrixXd& X, const std::vector<int>& groups) {
    const int k = *std::max_element(groups.begin(), groups.end());
    Eigen::MatrixXd means = Eigen::MatrixXd::Zero(k, X.cols());
    std::vector<int> sizes(std::size_t(k), 0);
    for (Eigen::Index i = 0; i < X.rows(); ++i) {
        means.row(groups[i] - 1) += X.row(i);
        ++sizes[std::size_t(groups[i] - 1)];
    }
    for (int g = 0; g < k; ++g)
        means.row(g) /= double(sizes[std::size_t(g)]);
    Eigen::MatrixXd C(X.rows(), X.cols());
    for (Eigen::Index i = 0; i < X.rows(); ++i)
        C.row(i) = X.row(i) - means.row(groups[i] - 1);
    for (Eigen::Index j = 0; j < C.cols(); ++j)
        C.col(j) /= C.col(j).norm();
    const Eigen::VectorXd s = Eigen::JacobiSVD<Eigen::MatrixXd>(C).singularValues();
    return s.maxCoeff() / s.minCoeff();
}

} // namespace

// A measurement that almost repeats another (the last column is the one before it plus a
// tiny independent part): the factor's condition lies far above 2·10⁷ yet far below
// rounding level, the classes are well defined, and an independent solver agrees on
// every one.
void TestEngine::nearCollinearStandardSets_data() {
    QTest::addColumn<double>("delta");
    QTest::newRow("1e-8") << 1e-8;
    QTest::newRow("3e-9") << 3e-9;
    QTest::newRow("1e-9") << 1e-9;
}

void TestEngine::nearCollinearStandardSets() {
    QFETCH(double, delta);
    SevenGroups s(8, 6);
    std::mt19937 rng(17);
    std::normal_distribution<double> nd(0.0, 0.17);
    for (Eigen::Index i = 0; i < s.X.rows(); ++i)
        s.X(i, 12) = s.X(i, 11) + delta * nd(rng);
    for (Eigen::Index i = 0; i < s.fabrics.rows(); ++i)
        s.fabrics(i, 12) = s.fabrics(i, 11) + delta * nd(rng);
    std::vector<int> groups;
    for (int g : s.group)
        groups.push_back(g + 1);

    const double condition = ScaledCondition(s.X, groups);
    QVERIFY2(condition > 2e7 && condition < 1e12, qPrintable(QString::number(condition)));
    std::vector<int> got;
    const QString error =
        ErrorOf([&] { got = LinearDiscriminant(s.X, groups).classify(s.fabrics); });
    QVERIFY2(error == NoError, qPrintable(error));
    QCOMPARE(got, LongDoubleDiscriminant(s.X, groups, s.fabrics));
    for (std::size_t i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], s.fabricGroup[i] + 1);

    // The same set with the last column an exact repeat is still refused.
    s.X.col(12) = s.X.col(11);
    QVERIFY(ErrorOf([&] { LinearDiscriminant(s.X, groups); }).contains("合并协方差矩阵不可逆"));
}

void TestEngine::discriminantIgnoresUnits_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<double>("factor");
    // A measurement kept in other units (µN·m as N·m, mm as m, ...): the discriminant is
    // the same in any units, so the classes must not change and no covariance is singular.
    QTest::newRow("one column × 1e-6") << 0 << 1e-6;
    QTest::newRow("one column × 1e-9") << 4 << 1e-9;
    QTest::newRow("one column × 1e9") << 12 << 1e9;
}

void TestEngine::discriminantIgnoresUnits() {
    QFETCH(int, column);
    QFETCH(double, factor);
    const SevenGroups s;
    std::vector<int> groups;
    for (int g : s.group)
        groups.push_back(g + 1);
    const std::vector<int> plain = LinearDiscriminant(s.X, groups).classify(s.fabrics);
    for (std::size_t i = 0; i < plain.size(); ++i)
        QCOMPARE(plain[i], s.fabricGroup[i] + 1);

    Eigen::MatrixXd X = s.X;
    Eigen::MatrixXd F = s.fabrics;
    X.col(column) *= factor;
    F.col(column) *= factor;
    const QString error =
        ErrorOf([&] { QCOMPARE(LinearDiscriminant(X, groups).classify(F), plain); });
    QVERIFY2(error == NoError, qPrintable(error));
}

void TestEngine::engineErrors_data() {
    QTest::addColumn<Eigen::MatrixXd>("X");
    QTest::addColumn<Eigen::MatrixXd>("F");
    QTest::addColumn<QString>("message");

    const SevenGroups s;
    const Eigen::MatrixXd someFabrics = s.fabrics.topRows(2);
    QTest::newRow("empty standard set")
        << Eigen::MatrixXd(0, 13) << someFabrics << QStringLiteral("没有数据");
    QTest::newRow("one standard row")
        << Eigen::MatrixXd(s.X.topRows(1)) << someFabrics << QStringLiteral("至少需要 2 行");
    // Two rows per group: 14 − 7 = 7 degrees of freedom for 13 measurements.
    QTest::newRow("pooled covariance singular")
        << Eigen::MatrixXd(s.X.topRows(14)) << someFabrics
        << QStringLiteral("合并协方差矩阵不可逆,无法进行判别分类");
    // A measurement that is an exact combination of two others.
    Eigen::MatrixXd dependent = SevenGroups(5).X;
    dependent.col(12) = dependent.col(0) + 2.0 * dependent.col(1);
    QTest::newRow("linearly dependent measurements")
        << dependent << someFabrics << QStringLiteral("合并协方差矩阵不可逆,无法进行判别分类");
    Eigen::MatrixXd constant = s.X;
    constant.col(3).setConstant(4.0);
    QTest::newRow("constant measurement")
        << constant << someFabrics << QStringLiteral("标准差为零");
    // Finite measurements whose deviations overflow: too large, not alike.
    for (double big : {1e155, 1e300}) {
        Eigen::MatrixXd huge = s.X;
        huge.col(5) *= big;
        QTest::addRow("measurement of about %g", big)
            << huge << someFabrics << QStringLiteral("第 6 个测量值”数值太大");
    }
    // Seven rows make seven clusters of one: nothing left to pool.
    QTest::newRow("no more rows than classes")
        << Eigen::MatrixXd(s.X.topRows(7)) << someFabrics << QStringLiteral("必须多于类别数");
}

void TestEngine::engineErrors() {
    QFETCH(Eigen::MatrixXd, X);
    QFETCH(Eigen::MatrixXd, F);
    QFETCH(QString, message);
    const QString error = ErrorOf([&] { ClassifyMatrices(X, F); });
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TestEngine::noFabricsNeedNoDiscriminant() {
    // Without fabrics there is nothing to discriminate: a standard set too small for the
    // pooled covariance is still clustered.
    const SevenGroups s;
    const ClassificationResult r = ClassifyMatrices(s.X.topRows(14), Eigen::MatrixXd());
    QVERIFY(
        SamePartition(r.standardClass, std::vector<int>(s.group.begin(), s.group.begin() + 14)));
    QVERIFY(r.fabricClass.empty());
}

void TestEngine::projectionKeepsEightComponents() {
    // Sixteen rows built on mutually orthogonal ±1 columns u (of a Hadamard matrix), so
    // the correlations are known exactly. Pair t (columns 2t, 2t+1) is a·u + b·v and
    // a·u − b·v: equal deviations, correlation ρ_t = (a² − b²)/(a² + b²); column 12 is
    // on its own. The scaled data's components: per pair the sum direction (variance
    // 1 + ρ_t) and the difference direction (1 − ρ_t), and column 12 (variance 1). With
    // ρ = 0.9 … 0.4 the leading eight are the six sums, column 12 and the difference of
    // the last pair (0.6); the differences of pairs 0..4 (0.1 … 0.5) are dropped.
    // Z = X·Y then holds, up to signs, (x_2t + x_2t+1)/√2, x_12 and (x_10 − x_11)/√2.
    auto hadamard = [](int i, int j) { return (__builtin_popcount(i & j) % 2) ? -1.0 : 1.0; };
    const double rho[6] = {0.9, 0.8, 0.7, 0.6, 0.5, 0.4};
    Eigen::MatrixXd X(16, 13);
    for (int i = 0; i < 16; ++i) {
        for (int t = 0; t < 6; ++t) {
            const double a = 1.0, b = std::sqrt((1.0 - rho[t]) / (1.0 + rho[t]));
            const double u = hadamard(i, 1 + 2 * t), v = hadamard(i, 2 + 2 * t);
            X(i, 2 * t) = 100.0 + 10.0 * t + 3.0 * (a * u + b * v);
            X(i, 2 * t + 1) = 50.0 - t + 3.0 * (a * u - b * v);
        }
        X(i, 12) = 7.0 + 2.0 * hadamard(i, 13);
    }
    Eigen::MatrixXd expected(16, 8);
    for (int i = 0; i < 16; ++i) {
        for (int t = 0; t < 6; ++t)
            expected(i, t) = (X(i, 2 * t) + X(i, 2 * t + 1)) / std::sqrt(2.0);
        expected(i, 6) = X(i, 12);
        expected(i, 7) = (X(i, 10) - X(i, 11)) / std::sqrt(2.0);
    }

    const Eigen::MatrixXd Z = PrincipalProjection(X);
    QCOMPARE(Z.cols(), Eigen::Index(8));
    QCOMPARE(Z.rows(), Eigen::Index(16));
    for (int i = 0; i < 16; ++i)
        for (int j = i + 1; j < 16; ++j) {
            const double dz = (Z.row(i) - Z.row(j)).norm();
            const double de = (expected.row(i) - expected.row(j)).norm();
            QVERIFY2(std::abs(dz - de) < 1e-9 * de, qPrintable(QString::number(dz - de)));
        }
    // Each kept direction, coordinate by coordinate up to its sign.
    for (int c = 0; c < 8; ++c) {
        bool found = false;
        for (int e = 0; e < 8 && !found; ++e) {
            const Eigen::VectorXd dz = Z.col(c).array() - Z.col(c).mean();
            const Eigen::VectorXd de = expected.col(e).array() - expected.col(e).mean();
            found = (dz - de).norm() < 1e-9 * de.norm() || (dz + de).norm() < 1e-9 * de.norm();
        }
        QVERIFY2(found, qPrintable(QStringLiteral("component %1").arg(c)));
    }
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
