/*
 * Takes a snapshot of a recordset's current row and opens the figure windows that are filled from
 * the workspace's database. Each opener gathers its data under a wait cursor, creates the window,
 * shows it without blocking and returns it. The fingerprint and similar-fabric windows start from
 * the snapshot, the class map from an optional id. MoveToId goes the other way, from an id to a
 * row of the recordset.
 */
#include "tables/performancefigures.h"

#include "analysis/fabricfigures.h"
#include "analysis/numbervalue.h"
#include "analysis/performancedata.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/workspace.h"
#include "forms/reportcommands.h"
#include "forms/waitcursor.h"
#include "platform/dberror.h"
#include "tables/frmsimilar.h"

#include <QDialog>
#include <cmath>
#include <limits>

CurrentPerformance CurrentPerformanceOf(const Recordset& rs) {
    if (!rs.hasCurrent())
        throw DbError(Recordset::NoCurrentRecordText);
    CurrentPerformance f;
    // A null ID leaves f.id empty; converting it would give 0, which reads like a real id.
    const QVariant id = rs.value(QStringLiteral("ID"));
    if (!id.isNull())
        f.id = id.toLongLong();
    f.name = rs.value(QStringLiteral("名称")).toString();
    f.fabricClass = rs.value(QStringLiteral("类别")).toString().trimmed();
    // profile[k] belongs to names[k]. A missing number becomes NaN, because 0 would pass for a
    // measured zero.
    const QStringList& names = ProfileMeasurementNames();
    f.profile.resize(names.size());
    for (int k = 0; k < names.size(); ++k)
        f.profile[k] =
            NumberValue(rs.value(names[k])).value_or(std::numeric_limits<double>::quiet_NaN());
    return f;
}

QDialog* OpenFingerprintWindow(Workspace& workspace, QWidget* parent,
                               const CurrentPerformance& fabric) {
    // Declared outside the block so that the wait cursor's scope ends before the window is shown.
    QDialog* window = nullptr;
    {
        WaitCursor wait; // the first chart loads the reports too
        const ReportCommands& reports = Reports();
        const PerformanceRows standard =
            ReadPerformanceRows(workspace.db().database(), StandardPerformanceTable);
        const Fingerprint f = FabricFingerprint(fabric.profile, standard.profile, standard.classes,
                                                fabric.fabricClass);
        window =
            reports.newFingerprintWindow(parent, f, fabric.name, workspace.session().userName());
    }
    window->show();
    return window;
}

QDialog* OpenClassMapWindow(Workspace& workspace, QWidget* parent, std::optional<qint64> current,
                            const std::function<void(qint64)>& choose) {
    QDialog* window = nullptr;
    {
        WaitCursor wait; // the first chart loads the reports too
        const ReportCommands& reports = Reports();
        window = reports.newClassMapWindow(workspace.db(), parent,
                                           ReadClassMapPoints(workspace.db().database()), current,
                                           choose, workspace.session().userName());
    }
    window->show();
    return window;
}

FrmSimilar* OpenSimilarWindow(Workspace& workspace, QWidget* parent,
                              const CurrentPerformance& fabric,
                              const std::function<void(qint64)>& choose) {
    // The search looks the fabric up by its id, so a row without one stops here.
    if (!fabric.id)
        throw DbError(QStringLiteral("当前面料尚未保存到数据库,无法查找相似面料"));
    SimilarFabrics similar;
    {
        WaitCursor wait;
        similar = FindSimilarFabrics(workspace.db().database(), *fabric.id);
    }
    auto* window = new FrmSimilar(fabric.name, std::move(similar), parent);
    // With the window as context, the connection ends when the window is destroyed. The connection
    // holds its own copy of choose, but whatever choose refers to must live as long.
    QObject::connect(window, &FrmSimilar::fabricChosen, window, choose);
    window->show();
    return window;
}

bool MoveToId(Recordset& rs, qint64 id) {
    const int column = rs.fieldIndex(QStringLiteral("ID"));
    if (column < 0)
        return false;
    // Nothing moves until a match is found, so a failed search leaves the current row alone. Null
    // IDs are skipped because they would convert to 0 and match an id of 0.
    for (int row = 0; row < rs.RecordCount(); ++row) {
        const QVariant v = rs.valueAt(row, column);
        if (!v.isNull() && v.toLongLong() == id) {
            rs.moveToRow(row);
            return true;
        }
    }
    return false;
}
