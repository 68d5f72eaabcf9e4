#pragma once

#include <Eigen/Dense>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// Reading the performance tables (xls标准面料性能, tbl织物性能) for the fabric figures, in
// rowid order. The thirteen classified measurements are taken by position, as the
// classification takes them; F-1, F-2 and W by name. A missing value is NaN.

inline const QString StandardPerformanceTable = QStringLiteral("xls标准面料性能");
inline const QString FabricPerformanceTable = QStringLiteral("tbl织物性能");

struct PerformanceRecord {
    qint64 rowid = 0;
    QString name;        // 名称 ("" where the table has none)
    QString fabricClass; // 类别 as text, "" for a null
    double profile[16];  // F-1 … W, as ProfileMeasurementNames
};

// Calls onRow for every row. Throws DbError when the table is missing or too narrow.
void ForEachPerformanceRow(const QSqlDatabase& db, const QString& table,
                           const std::function<void(const PerformanceRecord&)>& onRow);

// The row of table whose identity is rowid, when that is given and there, else the first
// in row order whose 名称 is name; nullopt for neither. Reads those rows alone.
std::optional<PerformanceRecord> FindPerformanceRow(const QSqlDatabase& db, const QString& table,
                                                    std::optional<qint64> rowid,
                                                    const QString& name);

struct PerformanceRows {
    std::vector<qint64> rowids;
    QStringList names;
    QStringList classes;
    Eigen::MatrixXd profile; // rows × 16

    int count() const { return int(rowids.size()); }
    Eigen::MatrixXd classified() const; // rows × 13 (B-1 … ST)
    int indexOf(qint64 rowid) const;    // -1 when absent
};
PerformanceRows ReadPerformanceRows(const QSqlDatabase& db, const QString& table);

// The standard set's thirteen, every row complete (the classification needs as much).
Eigen::MatrixXd CompleteClassified(const PerformanceRows& standard);

// The class map's points: the standard set and the measured fabrics on the map's plane,
// with their classes. Only rowids are kept (names are looked up for what is drawn).
struct ClassMapPoints {
    Eigen::MatrixXd xy;         // standard rows first, then the fabrics; NaN where incomplete
    QStringList classes;        // the classes met (ClassKey), "" (none) first
    std::vector<int> classOf;   // per point, its class's index in classes
    std::vector<qint64> rowids; // of its table
    int standardCount = 0;
    double share[2] = {0.0, 0.0};

    int count() const { return int(rowids.size()); }
    bool standard(int point) const { return point < standardCount; }
    // One number per kind (standard or measured) and class, for drawing and thinning.
    int group(int point) const {
        return (standard(point) ? 0 : int(classes.size())) + classOf[std::size_t(point)];
    }
    std::vector<int> groups() const;
    // The points with a missing measurement, which are not drawn.
    int incompleteStandard() const;
    int incompleteFabrics() const;
};
ClassMapPoints ReadClassMapPoints(const QSqlDatabase& db);
int ClassNumber(const QString& fabricClass); // 1..7, or 0 for none or anything else

// The fabrics nearest to a measured fabric (by its rowid in tbl织物性能), as NearestRows
// gives them, with what the list shows of each: the measurements in which it differs
// most, and what a distance means.
struct MeasurementDifference {
    int measurement = 0; // profile index (F-1 … W)
    double own = 0.0;    // the fabric's value
    double theirs = 0.0; // the neighbour's
};
struct SimilarFabric {
    qint64 rowid = 0;
    QString name;
    QString fabricClass;
    double distance = 0.0;
    std::optional<QString> catalogueNumber; // tblProduct 编号 of the row whose 名字 is name
    std::vector<MeasurementDifference> differences; // the three largest, largest first
};
struct SimilarFabrics {
    std::vector<SimilarFabric> fabrics;
    double typicalDistance = 0.0; // MedianClassDistance of the standard set; NaN for none
};
SimilarFabrics FindSimilarFabrics(const QSqlDatabase& db, qint64 fabricRowid, int count = 10);
