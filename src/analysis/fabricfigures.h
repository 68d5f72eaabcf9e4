#pragma once

#include <Eigen/Dense>
#include <QString>
#include <QStringList>
#include <cmath>
#include <optional>
#include <vector>

// The numbers behind the pictures of a fabric: its fingerprint against the band of its
// class, the class map, and the fabrics nearest to it. Plain matrices in, plain numbers
// out; a missing measurement is NaN.

// The sixteen measurements of a performance row in table order (F-1 … W), warp and weft
// side by side. The classified thirteen (B-1 … ST) are the indices from
// FirstClassifiedProfileIndex on.
const QStringList& ProfileMeasurementNames();
inline constexpr int ProfileMeasurementCount = 16;
inline constexpr int FirstClassifiedProfileIndex = 2;
inline constexpr int ClassifiedMeasurementCount = 13;

// The common scale of the fingerprint: each measurement as its standard score against the
// standard set, (value − mean) / sample standard deviation, both over the standard rows
// that hold a value for it. A measurement with fewer than two values or no spread has no
// scale (NaN), and shows no score.
struct MeasurementScale {
    Eigen::RowVectorXd mean;
    Eigen::RowVectorXd deviation;
    bool has(Eigen::Index j) const { return std::isfinite(deviation[j]) && deviation[j] > 0.0; }
};
MeasurementScale StandardScale(const Eigen::MatrixXd& standard);
Eigen::RowVectorXd StandardScores(const Eigen::RowVectorXd& values, const MeasurementScale& scale);

// The range [low, high] that the chosen standard rows span on each measurement, on the
// common scale (NaN where none of them holds a value or the measurement has no scale).
struct ClassBand {
    Eigen::RowVectorXd low;
    Eigen::RowVectorXd high;
    int rows = 0; // standard rows that made the band
};
ClassBand BandOfRows(const Eigen::MatrixXd& standard, const MeasurementScale& scale,
                     const std::vector<int>& rows);

// A fabric against its class. standardClasses holds the stored 类别 of each standard row
// as text (a number column's value in its text form); fabricClass the fabric's 类别. An
// empty class (not yet classified), or a class that no standard row holds, gives the band
// of the whole standard set.
struct Fingerprint {
    Eigen::RowVectorXd scores; // the fabric on the common scale
    ClassBand band;
    std::vector<bool> outside; // a score below low or above high
    int outsideCount = 0;
    QString fabricClass;    // trimmed; empty when not classified
    bool classBand = false; // the band is the fabric's class's, not the whole set's
};
Fingerprint FabricFingerprint(const Eigen::RowVectorXd& fabric, const Eigen::MatrixXd& standard,
                              const QStringList& standardClasses, const QString& fabricClass);
// The class texts compare as numbers where both read as one ("3" and "3.0" are one class).
bool SameClass(const QString& a, const QString& b);

// The class map's plane: the first two principal components of the classification's
// projection (the standard set scaled by its sample deviations), applied to the raw
// thirteen measurements as the classification applies them. Each component's sign is
// fixed so that its largest coefficient (by magnitude; of equal ones, within rounding,
// the first) is
// positive, so the map does not flip between runs.
struct ClassMapAxes {
    Eigen::MatrixXd coefficients; // 13 × 2
    double share[2] = {0.0, 0.0}; // each component's share of the scaled data's variance
    Eigen::MatrixXd project(const Eigen::MatrixXd& rows13) const { return rows13 * coefficients; }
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
// left out; of equal distances the earlier row (rowid order) comes first.
struct Neighbour {
    int row = 0;
    double distance = 0.0;
};
std::vector<Neighbour> NearestRows(const Eigen::MatrixXd& candidates,
                                   const Eigen::RowVectorXd& target,
                                   const Eigen::RowVectorXd& deviation, int count,
                                   int exclude = -1);
