/*
 * Turns fabric measurements into figures that can be compared: standard scores against a reference
 * set, bands of usual scores, the axes of a class map, and distances between fabrics.
 * FabricFingerprint builds a scale from the reference rows, scores the fabric with it, and sets
 * those scores against a band computed in the same units. A value that is missing or cannot be
 * scaled travels through scores and bands as NaN, and the later steps skip it. NearestRows,
 * LargestDifferences and MedianClassDistance instead take the deviations from the caller, so their
 * figures agree when given the same ones. Nothing is kept between calls except the fixed table of
 * measurements and its names.
 */
#include "analysis/fabricfigures.h"

#include "analysis/classify.h"
#include "platform/dberror.h"

#include <QHashFunctions>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace {

// Marks a figure that could not be worked out. Comparisons with it are false, so code that reads
// such figures tests for it explicitly.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// An entry's position is the index j taken by the title, label and value functions, and
// FabricFingerprint labels matrix columns by it, so reordering entries relabels the data. The
// table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::array<MeasurementInfo, ProfileMeasurementCount>& ProfileMeasurements() {
    static const QString warp = QStringLiteral("经向");
    static const QString weft = QStringLiteral("纬向");
    static const std::array<MeasurementInfo, ProfileMeasurementCount> table{{
        {QStringLiteral("F-1"), QStringLiteral("成型性"), {}, warp, QStringLiteral("mm²")},
        {QStringLiteral("F-2"), QStringLiteral("成型性"), {}, weft, QStringLiteral("mm²")},
        {QStringLiteral("B-1"), QStringLiteral("弯曲刚度"), {}, warp, QStringLiteral("µN·m")},
        {QStringLiteral("B-2"), QStringLiteral("弯曲刚度"), {}, weft, QStringLiteral("µN·m")},
        {QStringLiteral("C-1"), QStringLiteral("弯曲长度"), {}, warp, QStringLiteral("mm")},
        {QStringLiteral("C-2"), QStringLiteral("弯曲长度"), {}, weft, QStringLiteral("mm")},
        {QStringLiteral("E100-1"), QStringLiteral("伸长率"), QStringLiteral("100 gf/cm"), warp,
         QStringLiteral("%")},
        {QStringLiteral("E100-2"), QStringLiteral("伸长率"), QStringLiteral("100 gf/cm"), weft,
         QStringLiteral("%")},
        {QStringLiteral("E20-1"), QStringLiteral("伸长率"), QStringLiteral("20 gf/cm"), warp,
         QStringLiteral("%")},
        {QStringLiteral("E20-2"), QStringLiteral("伸长率"), QStringLiteral("20 gf/cm"), weft,
         QStringLiteral("%")},
        {QStringLiteral("E5-1"), QStringLiteral("伸长率"), QStringLiteral("5 gf/cm"), warp,
         QStringLiteral("%")},
        {QStringLiteral("E5-2"), QStringLiteral("伸长率"), QStringLiteral("5 gf/cm"), weft,
         QStringLiteral("%")},
        {QStringLiteral("EB5"),
         QStringLiteral("斜向伸长率"),
         QStringLiteral("5 gf/cm"),
         {},
         QStringLiteral("%")},
        {QStringLiteral("G"), QStringLiteral("剪切刚度"), {}, {}, QStringLiteral("N/m")},
        {QStringLiteral("ST"), QStringLiteral("表面厚度"), {}, {}, QStringLiteral("mm")},
        {QStringLiteral("W"), QStringLiteral("面密度"), {}, {}, QStringLiteral("g/m²")},
    }};
    return table;
}

// Derived from the table on first use, so the names cannot drift from its order.
const QStringList& ProfileMeasurementNames() {
    static const QStringList names = [] {
        QStringList n;
        for (const MeasurementInfo& m : ProfileMeasurements())
            n << m.column;
        return n;
    }();
    return names;
}

// Condition and direction are added in brackets when present: index 6 gives the name followed by
// "100 gf/cm" and the warp direction, while index 13 has neither and gives the bare name. j is not
// range-checked.
QString MeasurementTitle(int j) {
    const MeasurementInfo& m = ProfileMeasurements()[std::size_t(j)];
    QStringList detail;
    if (!m.condition.isEmpty())
        detail << m.condition;
    if (!m.direction.isEmpty())
        detail << m.direction;
    return detail.isEmpty()
               ? m.name
               : m.name + QStringLiteral("(") + detail.join(u',') + QStringLiteral(")");
}

QString MeasurementLabel(int j) {
    return ProfileMeasurements()[std::size_t(j)].column + u' ' + MeasurementTitle(j);
}

// Six significant digits, so 12.345678 is shown as 12.3457 before its unit. A missing value gets a
// dash and no unit.
QString MeasurementValueText(int j, double value) {
    if (std::isnan(value))
        return QStringLiteral("—");
    return QString::number(value, 'g', 6) + u' ' + ProfileMeasurements()[std::size_t(j)].unit;
}

// Label k belongs to column k of a matrix holding just the classified measurements, which is how
// ClassMapPlane uses the list.
QStringList ClassifiedMeasurementLabels() {
    QStringList labels;
    for (int k = 0; k < ClassifiedMeasurementCount; ++k)
        labels << MeasurementLabel(FirstClassifiedProfileIndex + k);
    return labels;
}

namespace {

// The mean and sample deviation of the finite values of a list (NaN for fewer than two).
std::pair<double, double> MeanAndDeviation(const std::vector<double>& held) {
    // The sample deviation divides by N − 1, so a single value has none, and
    // ColumnSampleDeviations requires two rows.
    if (held.size() < 2)
        return {NaN, NaN};
    // Views the list as a one-column matrix, so the deviation comes from the same routine the
    // classification uses and both scale alike.
    const Eigen::Map<const Eigen::MatrixXd> column(held.data(), Eigen::Index(held.size()), 1);
    return {column.mean(), ColumnSampleDeviations(column)[0]};
}

} // namespace

// Returns an empty text when column j can be scaled, otherwise the reason it cannot.
QString MeasurementScale::problem(Eigen::Index j, const QString& label) const {
    if (has(j))
        return QString();
    // Tested before the deviation, because a column with fewer than two values also has a NaN
    // deviation and would otherwise be reported as too large.
    if (held[std::size_t(j)] < 2)
        return QStringLiteral("%1:标准面料中少于 2 块有测量值,无法换算成标准分数").arg(label);
    if (!std::isfinite(deviation[j]))
        return QStringLiteral("%1:标准面料的测量值太大,无法换算成标准分数").arg(label);
    return QStringLiteral("%1:标准面料的测量值全都相同,无法换算成标准分数").arg(label);
}

// Each column is scaled on its own finite values, so a gap in one measurement does not cost the
// row its others, and held may differ from column to column. Columns without two finite values
// keep a NaN mean and deviation.
MeasurementScale StandardScale(const Eigen::MatrixXd& standard) {
    const Eigen::Index p = standard.cols();
    MeasurementScale scale;
    scale.mean = Eigen::RowVectorXd::Constant(p, NaN);
    scale.deviation = Eigen::RowVectorXd::Constant(p, NaN);
    scale.held.assign(std::size_t(p), 0);
    for (Eigen::Index j = 0; j < p; ++j) {
        std::vector<double> held;
        held.reserve(std::size_t(standard.rows()));
        for (Eigen::Index i = 0; i < standard.rows(); ++i)
            if (std::isfinite(standard(i, j)))
                held.push_back(standard(i, j));
        scale.held[std::size_t(j)] = int(held.size());
        std::tie(scale.mean[j], scale.deviation[j]) = MeanAndDeviation(held);
    }
    return scale;
}

// With a mean of 10 and a deviation of 2, a value of 13 scores 1.5. Columns are matched by
// position, so the scale must cover every column of values.
Eigen::RowVectorXd StandardScores(const Eigen::RowVectorXd& values, const MeasurementScale& scale) {
    Eigen::RowVectorXd scores(values.size());
    for (Eigen::Index j = 0; j < values.size(); ++j)
        scores[j] = scale.has(j) && std::isfinite(values[j])
                        ? (values[j] - scale.mean[j]) / scale.deviation[j]
                        : NaN;
    return scores;
}

// The band is in standard scores, not in measurement units, so it can be held directly against the
// output of StandardScores for the same scale. Each entry of rows must be a valid row of standard.
ClassBand BandOfRows(const Eigen::MatrixXd& standard, const MeasurementScale& scale,
                     const std::vector<int>& rows) {
    const Eigen::Index p = standard.cols();
    ClassBand band;
    band.mean = Eigen::RowVectorXd::Constant(p, NaN);
    band.deviation = Eigen::RowVectorXd::Constant(p, NaN);
    band.low = Eigen::RowVectorXd::Constant(p, NaN);
    band.high = Eigen::RowVectorXd::Constant(p, NaN);
    // Counts the rows given, even where some of their measurements are missing.
    band.rows = int(rows.size());
    std::vector<Eigen::RowVectorXd> scores;
    scores.reserve(rows.size());
    for (int i : rows)
        scores.push_back(StandardScores(standard.row(i), scale));
    for (Eigen::Index j = 0; j < p; ++j) {
        std::vector<double> held;
        for (const Eigen::RowVectorXd& s : scores)
            if (std::isfinite(s[j]))
                held.push_back(s[j]);
        const auto [mean, deviation] = MeanAndDeviation(held);
        // A column with fewer than two scores keeps NaN in all four figures, which tells the
        // caller there is no range to compare with.
        if (!std::isfinite(mean) || !std::isfinite(deviation))
            continue;
        band.mean[j] = mean;
        band.deviation[j] = deviation;
        band.low[j] = mean - BandDeviations * deviation;
        band.high[j] = mean + BandDeviations * deviation;
    }
    return band;
}

// Classes match as trimmed text or as numbers, so "3", " 3 " and "3.0" are one class, while "A"
// and "a" are two. Two empty texts also match, so callers must rule out a missing class
// themselves.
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

// Gives one spelling for a class that may be written several ways: "3.0" and " 3 " both become
// "3". Text that is not a finite number is only trimmed.
QString ClassKey(const QString& fabricClass) {
    const QString t = fabricClass.trimmed();
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v) ? QString::number(v, 'g', 15) : t;
}

// Columns are matched by position, so fabric must not be wider than standard. standardClasses runs
// parallel to the rows of standard.
Fingerprint FabricFingerprint(const Eigen::RowVectorXd& fabric, const Eigen::MatrixXd& standard,
                              const QStringList& standardClasses, const QString& fabricClass) {
    if (standard.rows() < 2)
        throw DbError(QStringLiteral("标准面料性能表中不足 2 行数据,无法给出比较的范围"));
    // Always scaled on the whole standard set, even when the band later comes from one class, so
    // that the fabric's scores and the band share the same units.
    const MeasurementScale scale = StandardScale(standard);

    Fingerprint f;
    f.values = fabric;
    f.fabricClass = fabricClass.trimmed();
    f.scores = StandardScores(fabric, scale);
    for (Eigen::Index j = 0; j < fabric.size(); ++j) {
        // Measurement names are used only for a full-width profile. With another number of columns
        // the index would point at the wrong entry, so the column is numbered from 1 instead.
        const QString why =
            scale.problem(j, j < ProfileMeasurementCount && fabric.size() == ProfileMeasurementCount
                                 ? MeasurementLabel(int(j))
                                 : QStringLiteral("第 %1 项").arg(j + 1));
        if (!why.isEmpty())
            f.unscaled << why;
    }

    std::vector<int> rows;
    // A fabric without a class must not be matched with unclassified standard rows, which
    // SameClass would call equal. Rows beyond the end of standardClasses are left out.
    if (!f.fabricClass.isEmpty())
        for (int i = 0; i < int(standard.rows()) && i < standardClasses.size(); ++i)
            if (SameClass(standardClasses[i], f.fabricClass))
                rows.push_back(i);
    f.classRows = int(rows.size());
    f.classBand = f.classRows >= MinimumClassRows;
    // A class with too few rows gives way to the whole standard set. classRows still holds the
    // class's own count, and classBand tells which of the two the band describes.
    if (!f.classBand) {
        rows.resize(std::size_t(standard.rows()));
        std::iota(rows.begin(), rows.end(), 0);
    }
    f.band = BandOfRows(standard, scale, rows);

    f.outside.assign(std::size_t(fabric.size()), false);
    f.departure = Eigen::RowVectorXd::Constant(fabric.size(), NaN);
    for (Eigen::Index j = 0; j < fabric.size(); ++j) {
        const double s = f.scores[j];
        if (std::isnan(s) || std::isnan(f.band.low[j]))
            continue;
        // Departure counts band deviations from the band's mean: a score of 1.0 against mean 0.5
        // and deviation 0.25 gives 2. When all band scores are equal it stays NaN, but the range
        // test below still applies, with low and high both at the mean.
        if (f.band.deviation[j] > 0.0)
            f.departure[j] = (s - f.band.mean[j]) / f.band.deviation[j];
        // The limits themselves count as inside.
        if (s < f.band.low[j] || s > f.band.high[j]) {
            f.outside[std::size_t(j)] = true;
            ++f.outsideCount;
        }
    }
    return f;
}

// Finds the two directions along which the scaled standard rows vary most, with the mean and
// deviation of each column. Mean and deviation are taken over whole columns, without skipping
// missing values as StandardScale does.
ClassMapAxes ClassMapPlane(const Eigen::MatrixXd& standard13) {
    const PrincipalComponents pc = ScaledPrincipalComponents(
        standard13, standard13.cols() == ClassifiedMeasurementCount ? ClassifiedMeasurementLabels()
                                                                    : QStringList());
    if (pc.coefficients.cols() < 2)
        throw DbError(QStringLiteral("测量值不足两个,无法画出类别分布图"));
    ClassMapAxes axes;
    axes.coefficients = pc.coefficients.leftCols(2);
    axes.mean = standard13.colwise().mean();
    axes.deviation = ColumnSampleDeviations(standard13);
    for (int c = 0; c < 2; ++c) {
        // Coefficients equal but for rounding count as equal: the first of them decides.
        const double top = axes.coefficients.col(c).cwiseAbs().maxCoeff();
        // The eigen solver may return either sign for a component, which would mirror the map, so
        // the leading coefficient is made positive. For -0.6 followed by 0.6000000001 the limit is
        // about 0.5999999995, so the first one decides and the column is flipped. The loop ends
        // because the largest coefficient itself passes.
        Eigen::Index largest = 0;
        while (std::abs(axes.coefficients(largest, c)) < top * (1.0 - 1e-9))
            ++largest;
        if (axes.coefficients(largest, c) < 0.0)
            axes.coefficients.col(c) *= -1.0;
        // The share is of the variance of all components, so the two shares add up to less than 1
        // when other components carry variance.
        axes.share[c] = pc.totalVariance > 0.0 ? pc.variances[c] / pc.totalVariance : 0.0;
    }
    return axes;
}

// Lays a grid over the extent of the finite points and keeps the first point of each group in each
// cell. The result holds row numbers of xy in ascending order.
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
    // With no finite point the limits are still at their starting infinities, so there is no
    // extent to divide.
    if (!(minX <= maxX))
        return kept;
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    // When all points share a coordinate, a span of 1 avoids dividing by zero and puts them all in
    // cell 0.
    const double spanX = maxX > minX ? maxX - minX : 1.0;
    const double spanY = maxY > minY ? maxY - minY : 1.0;
    std::unordered_set<long long> taken;
    for (Eigen::Index i = 0; i < n; ++i) {
        if (!std::isfinite(xy(i, 0)) || !std::isfinite(xy(i, 1)))
            continue;
        // The largest value would fall one past the end: over a range of 0 to 5 with 10 columns,
        // 2.4 goes to cell 4, while 5 gives 10 and is held at 9.
        const long long cx =
            std::min<long long>(columns - 1, (long long)((xy(i, 0) - minX) / spanX * columns));
        const long long cy =
            std::min<long long>(rows - 1, (long long)((xy(i, 1) - minY) / spanY * rows));
        const long long group = i < Eigen::Index(groups.size()) ? groups[std::size_t(i)] : 0;
        // Group, row and column are packed as mixed-radix digits, so different cells or groups
        // cannot share a key. With 4 rows and 10 columns, group 2, cy 3 and cx 7 give (2·4 + 3)·10
        // + 7 = 117.
        const long long key = (group * rows + cy) * columns + cx;
        if (taken.insert(key).second)
            kept.push_back(int(i));
    }
    return kept;
}

// Ranks candidates by Euclidean distance after dividing each column's difference by its deviation.
// For target (10, 8), candidate (16, 16) and deviations (2, 2), the terms are 3 and 4 and the
// distance is 5.
std::vector<Neighbour> NearestRows(const Eigen::MatrixXd& candidates,
                                   const Eigen::RowVectorXd& target,
                                   const Eigen::RowVectorXd& deviation, int count, int exclude,
                                   const QStringList& columnNames) {
    if (!target.allFinite())
        throw DbError(QStringLiteral("当前面料的测量值不全,无法查找相似面料"));
    // Every deviation is a divisor below, so one unusable column stops the search with its name
    // rather than distorting all distances.
    for (Eigen::Index j = 0; j < deviation.size(); ++j) {
        if (std::isfinite(deviation[j]) && deviation[j] > 0.0)
            continue;
        const QString name =
            j < columnNames.size() ? columnNames[int(j)] : QStringLiteral("第 %1 项").arg(j + 1);
        // Finite values whose deviation overflows are far too large, not all alike.
        if (!std::isfinite(deviation[j]))
            throw DbError(QStringLiteral("标准面料的“%1”数值太大,无法换算成标准分数,"
                                         "无法比较面料")
                              .arg(name));
        throw DbError(
            QStringLiteral("标准面料的“%1”各行数值相同(标准差为零),无法比较面料").arg(name));
    }
    std::vector<Neighbour> all;
    all.reserve(std::size_t(candidates.rows()));
    for (Eigen::Index i = 0; i < candidates.rows(); ++i) {
        // exclude keeps a given row, such as the target's own, out of the result; a negative value
        // excludes none. Incomplete candidates are passed over, not reported.
        if (int(i) == exclude || !candidates.row(i).allFinite())
            continue;
        // The difference first: rows as far from the target either way tie exactly.
        const double d = (candidates.row(i) - target).cwiseQuotient(deviation).norm();
        all.push_back({int(i), d});
    }
    // std::partial_sort does not keep the order of equals, so the row number settles ties and the
    // same data gives the same list.
    const auto closer = [](const Neighbour& a, const Neighbour& b) {
        return a.distance < b.distance || (a.distance == b.distance && a.row < b.row);
    };
    // A negative count gives an empty list, and a count above the number of usable rows gives them
    // all.
    const std::size_t keep = std::min(all.size(), std::size_t(std::max(count, 0)));
    std::partial_sort(all.begin(), all.begin() + std::ptrdiff_t(keep), all.end(), closer);
    all.resize(keep);
    return all;
}

// Returns column indexes, largest scaled difference first. For a = (5, 1, 8), b = (3, 1, 2) and
// deviations (1, 1, 2) the differences are 2, 0 and 3, so a count of 2 gives columns 2 and 0. No
// difference may be NaN, since the sort needs a consistent order.
std::vector<int> LargestDifferences(const Eigen::RowVectorXd& a, const Eigen::RowVectorXd& b,
                                    const Eigen::RowVectorXd& deviation, int count) {
    std::vector<int> order(std::size_t(a.size()));
    std::iota(order.begin(), order.end(), 0);
    const Eigen::RowVectorXd d = (a - b).cwiseQuotient(deviation).cwiseAbs();
    // Stable, so columns with equal differences stay in column order.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return d[x] > d[y]; });
    order.resize(std::min(order.size(), std::size_t(std::max(count, 0))));
    return order;
}

namespace {

// sums[q] += ((a - b[q]) / d)², for a count known when compiled.
template <std::size_t Count>
void AddSquaredTerms(double* __restrict sums, double a, const double* __restrict b, double d) {
    // sums and b must not overlap: __restrict promises this, which lets the compiler work on
    // several terms at once.
    for (std::size_t q = 0; q < Count; ++q) {
        const double x = (a - b[q]) / d;
        sums[q] += x * x;
    }
}

} // namespace

// The median distance over all pairs of standard rows that share a class, or NaN when no class has
// two rows. Measurements must be finite and deviations positive, as the terms are used as they
// come.
double MedianClassDistance(const Eigen::MatrixXd& standard13, const QStringList& classes,
                           const Eigen::RowVectorXd& deviation) {
    // The rows of each class, found once: SameClass's relation is one of keys (the number a
    // text reads as, else the trimmed text), so the pairs of a class are
    // met without comparing the texts of every pair. A row without a class has no pair.
    const Eigen::Index rows = std::min<Eigen::Index>(standard13.rows(), classes.size());
    // Numbers and texts have separate maps, so "1" and "1.0" meet under the number 1. A text that
    // reads as NaN goes by its text, because NaN never equals itself and would open a new group on
    // each row.
    std::unordered_map<QString, int> byText;
    std::unordered_map<double, int> byNumber;
    std::vector<std::vector<Eigen::Index>> members;
    for (Eigen::Index i = 0; i < rows; ++i) {
        const QString t = classes[int(i)].trimmed();
        if (t.isEmpty())
            continue;
        bool ok = false;
        const double d = t.toDouble(&ok);
        // next is the index a new class would get, and try_emplace returns the existing index if
        // the key is known. For "1", "2", "1.0" the groups are 0, 1 and 0, and only the first two
        // add a member list.
        const int next = int(members.size());
        const int group = ok && !std::isnan(d) ? byNumber.try_emplace(d, next).first->second
                                               : byText.try_emplace(t, next).first->second;
        if (group == next)
            members.emplace_back();
        members[std::size_t(group)].push_back(i);
    }
    // Each distance as NearestRows measures it, term by term in the columns' order. A
    // class's rows are laid out column by column, so that one row's distances to all the
    // rows after it are worked out side by side, each into its place.
    // Each class's rows laid out, and where its distances go.
    const Eigen::Index n = standard13.cols();
    std::vector<std::vector<double>> laid(members.size());
    std::vector<std::size_t> firstPair(members.size() + 1, 0);
    for (std::size_t g = 0; g < members.size(); ++g) {
        const std::vector<Eigen::Index>& group = members[g];
        const std::size_t m = group.size();
        laid[g].resize(m * std::size_t(n));
        for (Eigen::Index j = 0; j < n; ++j)
            for (std::size_t r = 0; r < m; ++r)
                laid[g][std::size_t(j) * m + r] = standard13(group[r], j);
        // A class of m rows has m(m − 1)/2 pairs. Classes of 4 and 3 rows give starts 0 and 6 and
        // a total of 9 distances.
        firstPair[g + 1] = firstPair[g] + m * (m - 1) / 2;
    }
    std::vector<double> distances(firstPair.back());
    // Row r of a class of m rows: its distances to the rows after it, from their place on.
    const auto rowDistances = [&](std::size_t g, std::size_t r) {
        constexpr std::size_t Side = 128; // distances worked out together
        const std::size_t m = members[g].size();
        const std::vector<double>& rows = laid[g];
        const std::size_t after = m - r - 1;
        // Skips the pairs of the earlier rows, which hold m − 1, m − 2 and so on. For m = 4, rows
        // 0, 1 and 2 start at 0, 3 and 5. At r = 0 the unsigned r − 1 wraps, but it is multiplied
        // by zero.
        double* out = distances.data() + firstPair[g] + r * (m - 1) - r * (r - 1) / 2;
        for (std::size_t from = 0; from < after; from += Side) {
            // The last block takes what is left: 300 later rows are done as 128, 128 and 44.
            const std::size_t count = std::min(Side, after - from);
            double sums[Side] = {};
            for (Eigen::Index j = 0; j < n; ++j) {
                const double a = rows[std::size_t(j) * m + r];
                const double d = deviation[j];
                const double* b = &rows[std::size_t(j) * m + r + 1 + from];
                if (count == Side) // a whole side, which the compiler works out by lanes
                    AddSquaredTerms<Side>(sums, a, b, d);
                else
                    for (std::size_t q = 0; q < count; ++q) {
                        const double x = (a - b[q]) / d;
                        sums[q] += x * x;
                    }
            }
            for (std::size_t q = 0; q < count; ++q)
                out[from + q] = std::sqrt(sums[q]);
        }
    };
    // The rows are shared out among the cores, one at a time to whoever is free; every
    // distance has its place, so the result does not depend on who worked it out.
    std::vector<std::pair<std::size_t, std::size_t>> work;
    // The last row of a class has no rows after it and gives no work.
    for (std::size_t g = 0; g < members.size(); ++g)
        for (std::size_t r = 0; r + 1 < members[g].size(); ++r)
            work.emplace_back(g, r);
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        // fetch_add hands each index to one worker. Relaxed order is enough because the counter
        // guards no other data; the joins below make the distances visible.
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < work.size();)
            rowDistances(work[i].first, work[i].second);
    };
    // Below 65536 distances the calling thread does it all. hardware_concurrency may return 0 when
    // the number is unknown, and the clamp turns that into 1.
    const std::size_t threads =
        distances.size() < (std::size_t(1) << 16)
            ? 1
            : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
    std::vector<std::thread> helpers;
    // Starts at 1 because the calling thread is itself one of the workers.
    for (std::size_t t = 1; t < threads; ++t)
        helpers.emplace_back(worker);
    worker();
    // The helpers use this method's locals by reference and write into distances, so they must all
    // finish before the median is taken.
    for (std::thread& t : helpers)
        t.join();
    if (distances.empty())
        return NaN;
    const std::size_t mid = distances.size() / 2;
    // Puts the value of sorted position mid in place, with nothing larger before it, without
    // sorting the rest.
    std::nth_element(distances.begin(), distances.begin() + std::ptrdiff_t(mid), distances.end());
    if (distances.size() % 2)
        return distances[mid];
    const double upper = distances[mid];
    // With an even count the lower middle value is the largest of the front part. For 1, 5, 2, 8
    // the upper is 5 and the lower 2, giving 3.5.
    const double lower =
        *std::max_element(distances.begin(), distances.begin() + std::ptrdiff_t(mid));
    return (lower + upper) / 2.0;
}
