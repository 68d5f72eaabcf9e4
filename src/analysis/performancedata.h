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
    std::vector<int> groups;    // kind × 8 + class (0 for none): kind 0 standard, 1 fabric
    std::vector<qint64> rowids; // of its table
    int standardCount = 0;
    double share[2] = {0.0, 0.0};
};
ClassMapPoints ReadClassMapPoints(const QSqlDatabase& db);
int ClassNumber(const QString& fabricClass); // 1..7, or 0 for none or anything else

// The fabrics nearest to a measured fabric (by its rowid in tbl织物性能), as NearestRows
// gives them, with what the list shows of each.
struct SimilarFabric {
    qint64 rowid = 0;
    QString name;
    QString fabricClass;
    double distance = 0.0;
    std::optional<QString> catalogueNumber; // tblProduct 编号 of the row whose 名字 is name
};
std::vector<SimilarFabric> FindSimilarFabrics(const QSqlDatabase& db, qint64 fabricRowid,
                                              int count = 10);
