#pragma once

#include <Eigen/Dense>
#include <QString>
#include <functional>
#include <optional>

class FrmSimilar;
class QDialog;
class Recordset;
class QWidget;
class Workspace;

// The figure commands of the performance window, over its recordset's current record,
// reading the workspace's database.

struct CurrentPerformance {
    std::optional<qint64> id;   // ID, the row's identity; none before the row is saved
    QString name;               // 名称
    QString fabricClass;        // 类别, trimmed ("" for none)
    Eigen::RowVectorXd profile; // F-1 … W as the record holds them now, NaN where empty
};
// The current record, or a DbError "没有当前记录".
CurrentPerformance CurrentPerformanceOf(const Recordset& rs);

// 性能指纹图: a new window with the fingerprint of the fabric against its class (the
// reports' chart window, forms/reportcommands.h).
QDialog* OpenFingerprintWindow(Workspace& workspace, QWidget* parent,
                               const CurrentPerformance& fabric);
// 类别分布图: a new window with the class map; choose is called with the rowid of a
// measured fabric clicked on it.
QDialog* OpenClassMapWindow(Workspace& workspace, QWidget* parent, std::optional<qint64> current,
                            const std::function<void(qint64)>& choose);
// 相似面料: a new window listing the ten nearest fabrics.
FrmSimilar* OpenSimilarWindow(Workspace& workspace, QWidget* parent,
                              const CurrentPerformance& fabric,
                              const std::function<void(qint64)>& choose);

// Makes the row whose ID is id current (a move, which saves a pending edit as every move
// does). False when the recordset holds no such row.
bool MoveToId(Recordset& rs, qint64 id);
