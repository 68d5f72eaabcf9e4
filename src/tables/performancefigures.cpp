#include "tables/performancefigures.h"

#include "analysis/fabricfigures.h"
#include "analysis/numbervalue.h"
#include "analysis/performancedata.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "forms/desktopfiles.h"
#include "forms/waitcursor.h"
#include "platform/dberror.h"
#include "reports/chartwindow.h"
#include "reports/fabriccharts.h"
#include "tables/classmapview.h"
#include "tables/frmsimilar.h"

#include <QApplication>
#include <QChart>
#include <QElapsedTimer>
#include <QScatterSeries>
#include <cmath>
#include <limits>

CurrentPerformance CurrentPerformanceOf(const Recordset& rs) {
    if (!rs.hasCurrent())
        throw DbError(Recordset::NoCurrentRecordText);
    CurrentPerformance f;
    const QVariant id = rs.value(QStringLiteral("ID"));
    if (!id.isNull())
        f.id = id.toLongLong();
    f.name = rs.value(QStringLiteral("名称")).toString();
    f.fabricClass = rs.value(QStringLiteral("类别")).toString().trimmed();
    const QStringList& names = ProfileMeasurementNames();
    f.profile.resize(names.size());
    for (int k = 0; k < names.size(); ++k)
        f.profile[k] =
            NumberValue(rs.value(names[k])).value_or(std::numeric_limits<double>::quiet_NaN());
    return f;
}

ChartWindow* OpenFingerprintWindow(QWidget* parent, const CurrentPerformance& fabric) {
    std::unique_ptr<QChart> chart;
    Fingerprint f;
    {
        WaitCursor wait;
        const PerformanceRows standard =
            ReadPerformanceRows(CurrentDb().database(), StandardPerformanceTable);
        f = FabricFingerprint(fabric.profile, standard.profile, standard.classes,
                              fabric.fabricClass);
        chart = NewFingerprintChart(f, fabric.name);
    }
    auto* window =
        new ChartWindow(QStringLiteral("性能指纹图"),
                        QStringLiteral("性能指纹图-") + FileNameSafe(fabric.name), parent);
    window->setObjectName(QStringLiteral("frmFingerprint"));
    window->describe(fabric.name + QStringLiteral(" 的性能指纹图"), FingerprintDescription(f));
    // Every marked value names its measurement, value and score under the pointer.
    for (QAbstractSeries* s : chart->series())
        if (auto* points = qobject_cast<QScatterSeries*>(s))
            window->addPointTexts(points, [f, points](int i) {
                return FingerprintPointText(f, int(std::lround(points->at(i).x())));
            });
    window->setChart(std::move(chart));
    window->show();
    return window;
}

ChartWindow* OpenClassMapWindow(QWidget* parent, std::optional<qint64> current,
                                const std::function<void(qint64)>& choose) {
    auto* window =
        new ChartWindow(QStringLiteral("类别分布图"), QStringLiteral("类别分布图"), parent);
    window->setObjectName(QStringLiteral("frmClassMap"));
    try {
        WaitCursor wait;
        auto* view = new ClassMapView(ReadClassMapPoints(CurrentDb().database()), current, window);
        QObject::connect(view, &ClassMapView::fabricChosen, window, choose);
        window->setView(view);
        window->describe(QStringLiteral("类别分布图"), view->summary());
    } catch (...) {
        delete window;
        throw;
    }
    window->show();
    return window;
}

ClassMapView* ClassMapOf(ChartWindow* window) {
    return window ? qobject_cast<ClassMapView*>(window->view()) : nullptr;
}

FrmSimilar* OpenSimilarWindow(QWidget* parent, const CurrentPerformance& fabric,
                              const std::function<void(qint64)>& choose) {
    if (!fabric.id)
        throw DbError(QStringLiteral("当前面料尚未保存到数据库,无法查找相似面料"));
    SimilarFabrics similar;
    {
        WaitCursor wait;
        similar = FindSimilarFabrics(CurrentDb().database(), *fabric.id);
    }
    auto* window = new FrmSimilar(fabric.name, std::move(similar), parent);
    QObject::connect(window, &FrmSimilar::fabricChosen, window, choose);
    window->show();
    return window;
}

bool MoveToId(Recordset& rs, qint64 id) {
    const int column = rs.fieldIndex(QStringLiteral("ID"));
    if (column < 0)
        return false;
    for (int row = 0; row < rs.RecordCount(); ++row) {
        const QVariant v = rs.valueAt(row, column);
        if (!v.isNull() && v.toLongLong() == id) {
            rs.moveToRow(row);
            return true;
        }
    }
    return false;
}
