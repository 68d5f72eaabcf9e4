/*
 * Computes the figures for drawing a fabric against the standard set. A fingerprint is built in
 * steps: the standard rows give a scale, the scale turns measurements into scores, and the scores
 * of chosen rows give a band to hold the fabric against. The class map takes its axes from the
 * classification's own principal components, and its points can be thinned by grid cell. NaN
 * passes through the scoring steps as the mark for no value, while the neighbour search refuses a
 * target with gaps.
 */
#include "analysis/fabricfigures.h"

#include "analysis/classify.h"
#include "platform/dberror.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_set>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

const QStringList& ProfileMeasurementNames() {
    static const QStringList names{
        QStringLiteral("F-1"),    QStringLiteral("F-2"),    QStringLiteral("B-1"),
        QStringLiteral("B-2"),    QStringLiteral("C-1"),    QStringLiteral("C-2"),
        QStringLiteral("E100-1"), QStringLiteral("E100-2"), QStringLiteral("E20-1"),
        QStringLiteral("E20-2"),  QStringLiteral("E5-1"),   QStringLiteral("E5-2"),
        QStringLiteral("EB5"),    QStringLiteral("G"),      QStringLiteral("ST"),
        QStringLiteral("W")};
    return names;
}

// Works column by column, since the rows that hold a value can differ between measurements. A
// column 1, NaN, 3 is scaled on two values: mean 2, deviation √2 ≈ 1.41. Infinite values are left
// out like NaN.
MeasurementScale StandardScale(const Eigen::MatrixXd& standard) {
    const Eigen::Index p = standard.cols();
    MeasurementScale scale;
    scale.mean = Eigen::RowVectorXd::Constant(p, NaN);
    scale.deviation = Eigen::RowVectorXd::Constant(p, NaN);
    for (Eigen::Index j = 0; j < p; ++j) {
        std::vector<double> held;
        held.reserve(std::size_t(standard.rows()));
        for (Eigen::Index i = 0; i < standard.rows(); ++i)
            if (std::isfinite(standard(i, j)))
                held.push_back(standard(i, j));
        // The mean and deviation stay NaN, so has() is false for this measurement. Going on with a
        // single value would divide by zero in the deviation.
        if (held.size() < 2)
            continue;
        const Eigen::Map<const Eigen::MatrixXd> column(held.data(), Eigen::Index(held.size()), 1);
        scale.mean[j] = column.mean();
        // A constant column gives 0 here, which has() rejects, so StandardScores does not divide
        // by it.
        scale.deviation[j] = ColumnSampleDeviations(column)[0];
    }
    return scale;
}

Eigen::RowVectorXd StandardScores(const Eigen::RowVectorXd& values, const MeasurementScale& scale) {
    Eigen::RowVectorXd scores(values.size());
    for (Eigen::Index j = 0; j < values.size(); ++j)
        scores[j] = scale.has(j) && std::isfinite(values[j])
                        ? (values[j] - scale.mean[j]) / scale.deviation[j]
                        : NaN;
    return scores;
}

// Expects row indices that are valid in standard. The first score on a measurement sets both ends
// of its range and later ones widen it. band.rows counts every row passed in, even one without a
// score.
ClassBand BandOfRows(const Eigen::MatrixXd& standard, const MeasurementScale& scale,
                     const std::vector<int>& rows) {
    const Eigen::Index p = standard.cols();
    ClassBand band;
    band.low = Eigen::RowVectorXd::Constant(p, NaN);
    band.high = Eigen::RowVectorXd::Constant(p, NaN);
    band.rows = int(rows.size());
    for (int i : rows) {
        const Eigen::RowVectorXd scores = StandardScores(standard.row(i), scale);
        for (Eigen::Index j = 0; j < p; ++j) {
            if (std::isnan(scores[j]))
                continue;
            band.low[j] = std::isnan(band.low[j]) ? scores[j] : std::min(band.low[j], scores[j]);
            band.high[j] = std::isnan(band.high[j]) ? scores[j] : std::max(band.high[j], scores[j]);
        }
    }
    return band;
}

// Equal trimmed text is enough, which also covers classes that are not numbers. Otherwise both
// must parse: "3" and "A" differ.
bool SameClass(const QString& a, const QString& b) {
    const QString x = a.trimmed();
    const QString y = b.trimmed();
    if (x == y)
        return true;
    bool okX = false;
    bool okY = false;
    const double dx = x.toDouble(&okX);
    const double dy = y.toDouble(&okY);
    return okX && okY && dx == dy;
}

Fingerprint FabricFingerprint(const Eigen::RowVectorXd& fabric, const Eigen::MatrixXd& standard,
                              const QStringList& standardClasses, const QString& fabricClass) {
    if (standard.rows() < 2)
        throw DbError(QStringLiteral("标准面料性能表中不足 2 行数据,无法给出比较的范围"));
    const MeasurementScale scale = StandardScale(standard);

    Fingerprint f;
    f.fabricClass = fabricClass.trimmed();
    f.scores = StandardScores(fabric, scale);

    std::vector<int> rows;
    // Stops at the shorter of the two lists, so standard rows without a stored class text are not
    // matched.
    if (!f.fabricClass.isEmpty())
        for (int i = 0; i < int(standard.rows()) && i < standardClasses.size(); ++i)
            if (SameClass(standardClasses[i], f.fabricClass))
                rows.push_back(i);
    // Has to be set before the fallback below fills rows, or the band of the whole set would pass
    // for the band of a class.
    f.classBand = !rows.empty();
    if (rows.empty()) {
        rows.resize(std::size_t(standard.rows()));
        std::iota(rows.begin(), rows.end(), 0);
    }
    f.band = BandOfRows(standard, scale, rows);

    f.outside.assign(std::size_t(fabric.size()), false);
    for (Eigen::Index j = 0; j < fabric.size(); ++j) {
        const double s = f.scores[j];
        if (std::isnan(s) || std::isnan(f.band.low[j]))
            continue;
        // The ends belong to the band: with a range of −1.2 to 0.8, a score of 0.8 is inside and
        // 0.9 outside. A measurement lacking a score or a band is skipped above and stays
        // unmarked.
        if (s < f.band.low[j] || s > f.band.high[j]) {
            f.outside[std::size_t(j)] = true;
            ++f.outsideCount;
        }
    }
    return f;
}

ClassMapAxes ClassMapPlane(const Eigen::MatrixXd& standard13) {
    const PrincipalComponents pc = ScaledPrincipalComponents(standard13);
    if (pc.coefficients.cols() < 2)
        throw DbError(QStringLiteral("测量值不足两个,无法画出类别分布图"));
    ClassMapAxes axes;
    axes.coefficients = pc.coefficients.leftCols(2);
    for (int c = 0; c < 2; ++c) {
        // Coefficients equal but for rounding count as equal: the first of them decides.
        const double top = axes.coefficients.col(c).cwiseAbs().maxCoeff();
        Eigen::Index largest = 0;
        // Ends at the largest coefficient at the latest, because that one is not below top · (1 −
        // 1e-9). For −0.6 and 0.6 it stops at the first, and the whole column is then negated to
        // 0.6 and −0.6. Negating a full column turns the axis round without changing distances on
        // the map.
        while (std::abs(axes.coefficients(largest, c)) < top * (1.0 - 1e-9))
            ++largest;
        if (axes.coefficients(largest, c) < 0.0)
            axes.coefficients.col(c) *= -1.0;
        axes.share[c] = pc.totalVariance > 0.0 ? pc.variances[c] / pc.totalVariance : 0.0;
    }
    return axes;
}

// Makes two passes: the first finds the extent of the finite points, the second keeps a point when
// its group and cell have not been seen. The result depends on the order of the points, not on the
// order of the hash set.
std::vector<int> ThinPoints(const Eigen::MatrixXd& xy, const std::vector<int>& groups, int columns,
                            int rows) {
    std::vector<int> kept;
    const Eigen::Index n = xy.rows();
    double minX = std::numeric_limits<double>::infinity();
    double maxX = -minX;
    double minY = minX;
    double maxY = -minX;
    for (Eigen::Index i = 0; i < n; ++i) {
        if (!std::isfinite(xy(i, 0)) || !std::isfinite(xy(i, 1)))
            continue;
        minX = std::min(minX, xy(i, 0));
        maxX = std::max(maxX, xy(i, 0));
        minY = std::min(minY, xy(i, 1));
        maxY = std::max(maxY, xy(i, 1));
    }
    // With no finite point the minimum is still +∞ and the maximum −∞, so there is nothing to
    // place on a grid.
    if (!(minX <= maxX))
        return kept;
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    // When all points share one coordinate the span would be zero; 1.0 avoids the division by zero
    // and puts them in cell 0.
    const double spanX = maxX > minX ? maxX - minX : 1.0;
    const double spanY = maxY > minY ? maxY - minY : 1.0;
    std::unordered_set<long long> taken;
    for (Eigen::Index i = 0; i < n; ++i) {
        if (!std::isfinite(xy(i, 0)) || !std::isfinite(xy(i, 1)))
            continue;
        // The largest value would land one cell past the end. With 10 columns over 0 to 5, x = 2.4
        // gives cell 4, while x = 5 gives 10 and is held to 9.
        const long long cx =
            std::min<long long>(columns - 1, (long long)((xy(i, 0) - minX) / spanX * columns));
        const long long cy =
            std::min<long long>(rows - 1, (long long)((xy(i, 1) - minY) / spanY * rows));
        const long long group = i < Eigen::Index(groups.size()) ? groups[std::size_t(i)] : 0;
        // Numbers group, row and column as one value. With 10 rows and 20 columns, group 2 in row
        // 3, column 4 is (2·10 + 3)·20 + 4 = 464. As cx and cy stay below columns and rows,
        // different cells or groups get different keys.
        const long long key = (group * rows + cy) * columns + cx;
        if (taken.insert(key).second)
            kept.push_back(int(i));
    }
    return kept;
}

std::vector<Neighbour> NearestRows(const Eigen::MatrixXd& candidates,
                                   const Eigen::RowVectorXd& target,
                                   const Eigen::RowVectorXd& deviation, int count, int exclude) {
    if (!target.allFinite())
        throw DbError(QStringLiteral("当前面料的测量值不全,无法查找相似面料"));
    // The test is written so that NaN fails it too. One bad deviation would spoil the distance to
    // every candidate, so the search stops instead.
    for (Eigen::Index j = 0; j < deviation.size(); ++j)
        if (!(std::isfinite(deviation[j]) && deviation[j] > 0.0))
            throw DbError(
                QStringLiteral("标准面料的第 %1 个测量值标准差为零,无法比较面料").arg(j + 1));
    std::vector<Neighbour> all;
    all.reserve(std::size_t(candidates.rows()));
    for (Eigen::Index i = 0; i < candidates.rows(); ++i) {
        if (int(i) == exclude || !candidates.row(i).allFinite())
            continue;
        // The difference first: rows as far from the target either way tie exactly.
        const double d = (candidates.row(i) - target).cwiseQuotient(deviation).norm();
        all.push_back({int(i), d});
    }
    // The row number settles ties because partial_sort does not keep the order of equal elements.
    const auto closer = [](const Neighbour& a, const Neighbour& b) {
        return a.distance < b.distance || (a.distance == b.distance && a.row < b.row);
    };
    // A negative count becomes 0, and a count above the rows left gives them all, so the sort's
    // middle stays within the list.
    const std::size_t keep = std::min(all.size(), std::size_t(std::max(count, 0)));
    std::partial_sort(all.begin(), all.begin() + std::ptrdiff_t(keep), all.end(), closer);
    all.resize(keep);
    return all;
}
