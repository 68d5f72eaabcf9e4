#pragma once

#include <Eigen/Dense>
#include <QString>
#include <QStringList>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

// The numbers behind the pictures of a fabric: its fingerprint against the band of its
// class, the class map, and the fabrics nearest to it. Plain matrices in, plain numbers
// out; a missing measurement is NaN.

// The sixteen measurements of a performance row in table order (F-1 … W), warp and weft
// side by side. The classified thirteen (B-1 … ST) are the indices from
// FirstClassifiedProfileIndex on.
inline constexpr int ProfileMeasurementCount = 16;
inline constexpr int FirstClassifiedProfileIndex = 2;
inline constexpr int ClassifiedMeasurementCount = 13;

// What each measurement is: the one table every view names the measurements from (the
// column, what it measures, under which load, in which direction, in which unit).
struct MeasurementInfo {
    QString column;    // "E100-1"
    QString name;      // "伸长率"
    QString condition; // "100 gf/cm", or empty
    QString direction; // "经向" (-1), "纬向" (-2), or empty
    QString unit;      // "%"
};
const std::array<MeasurementInfo, ProfileMeasurementCount>& ProfileMeasurements();
const QStringList& ProfileMeasurementNames(); // the columns, F-1 … W
// "伸长率(100 gf/cm,经向)"
QString MeasurementTitle(int profileIndex);
// "E100-1 伸长率(100 gf/cm,经向)"
QString MeasurementLabel(int profileIndex);
// A measured value for people to read: up to six significant digits and the unit
// ("54430 N/m"); "—" for a missing one.
QString MeasurementValueText(int profileIndex, double value);
// The classified thirteen's labels, in the classification's order.
QStringList ClassifiedMeasurementLabels();

// The common scale of the fingerprint: each measurement as its standard score against the
// standard set, (value − mean) / sample standard deviation, both over the standard rows
// that hold a value for it. A measurement with fewer than two values, no spread, or values
// so large that their spread overflows has no scale (NaN), and shows no score.
struct MeasurementScale {
    Eigen::RowVectorXd mean;
    Eigen::RowVectorXd deviation;
    std::vector<int> held; // standard rows holding a value, per measurement
    bool has(Eigen::Index j) const { return std::isfinite(deviation[j]) && deviation[j] > 0.0; }
    // Why measurement j has no scale, in words, naming it by label; empty when it has one.
    QString problem(Eigen::Index j, const QString& label) const;
};
MeasurementScale StandardScale(const Eigen::MatrixXd& standard);
Eigen::RowVectorXd StandardScores(const Eigen::RowVectorXd& values, const MeasurementScale& scale);

// The band of the chosen standard rows on each measurement, on the common scale: the mean
// of their standard scores ± BandDeviations sample standard deviations of them (NaN where
// fewer than two of them hold a score).
inline constexpr double BandDeviations = 2.0;
struct ClassBand {
    Eigen::RowVectorXd mean;
    Eigen::RowVectorXd deviation;
    Eigen::RowVectorXd low;
    Eigen::RowVectorXd high;
    int rows = 0; // standard rows that made the band
};
ClassBand BandOfRows(const Eigen::MatrixXd& standard, const MeasurementScale& scale,
                     const std::vector<int>& rows);

// A fabric against its class. standardClasses holds the stored 类别 of each standard row
// as text (a number column's value in its text form); fabricClass the fabric's 类别. A
// class of fewer than MinimumClassRows standard rows has no band of its own: an empty
// class (not yet classified), a class no standard row holds and a small class give the
// band of the whole standard set.
inline constexpr int MinimumClassRows = 3;
struct Fingerprint {
    Eigen::RowVectorXd values; // the fabric's measurements as stored
    Eigen::RowVectorXd scores; // the fabric on the common scale
    ClassBand band;
    Eigen::RowVectorXd departure; // (score − band mean) / band deviation; NaN where none
    std::vector<bool> outside;    // a score below low or above high
    int outsideCount = 0;
    QString fabricClass;    // trimmed; empty when not classified
    int classRows = 0;      // standard rows of the fabric's class
    bool classBand = false; // the band is the fabric's class's, not the whole set's
    QStringList unscaled;   // why measurements show no score, one text each
};
Fingerprint FabricFingerprint(const Eigen::RowVectorXd& fabric, const Eigen::MatrixXd& standard,
                              const QStringList& standardClasses, const QString& fabricClass);
// The class texts compare as numbers where both read as one ("3" and "3.0" are one class).
bool SameClass(const QString& a, const QString& b);
// One text per class: a number in its shortest form ("3.0" gives "3"), else the trimmed
// text; empty for none.
QString ClassKey(const QString& fabricClass);

// The class map's plane: the first two principal components of the classification's
// projection (the standard set scaled by its sample deviations). The map draws the scaled
// values, centred on the standard set's mean, so its axes are the components whose shares
// of the variance they name. Each component's sign is fixed so that its largest
// coefficient (by magnitude; of equal ones, within rounding, the first) is positive, so
// the map does not flip between runs.
struct ClassMapAxes {
    Eigen::MatrixXd coefficients; // 13 × 2
    Eigen::RowVectorXd mean;      // 13, the standard set's
    Eigen::RowVectorXd deviation; // 13, the standard set's sample deviations
    double share[2] = {0.0, 0.0}; // each component's share of the scaled data's variance
    Eigen::MatrixXd project(const Eigen::MatrixXd& rows13) const {
        return ((rows13.rowwise() - mean).array().rowwise() / deviation.array()).matrix() *
               coefficients;
    }
};
ClassMapAxes ClassMapPlane(const Eigen::MatrixXd& standard13);

// Thinning for drawing: of the points falling into one cell of a grid of columns × rows
// cells over [minimum, maximum] that share a group, only the first (in the given order)
// is kept. Returns the kept indices in order. Points with a NaN coordinate are dropped.
std::vector<int> ThinPoints(const Eigen::MatrixXd& xy, const std::vector<int>& groups, int columns,
                            int rows);

// The nearest rows of candidates (M × 13) to target (13): Euclidean distance over the
// measurements each divided by deviation (the standard set's sample deviation, as the
// classification scales them). Rows with a missing measurement and the row exclude are
// left out; of equal distances the earlier row (rowid order) comes first. columnNames
// name the measurements in the message about a deviation that cannot scale.
struct Neighbour {
    int row = 0;
    double distance = 0.0;
};
std::vector<Neighbour> NearestRows(const Eigen::MatrixXd& candidates,
                                   const Eigen::RowVectorXd& target,
                                   const Eigen::RowVectorXd& deviation, int count, int exclude = -1,
                                   const QStringList& columnNames = {});

// The measurements in which two rows differ most, each difference divided by deviation:
// count indices, largest first (of equal ones the earlier).
std::vector<int> LargestDifferences(const Eigen::RowVectorXd& a, const Eigen::RowVectorXd& b,
                                    const Eigen::RowVectorXd& deviation, int count);

// What a distance means: the median of the distances (as NearestRows measures them)
// between two standard rows of one class, over every class; NaN without such a pair.
double MedianClassDistance(const Eigen::MatrixXd& standard13, const QStringList& classes,
                           const Eigen::RowVectorXd& deviation);
