/*
 * Implements the ReportCommands interface on top of the report functions and chart windows, and
 * hands its single instance to RegisterReportCommands during static initialisation. Export and the
 * fabric sheet are plain forwards; the two window methods build a ChartWindow, fill it and return
 * it to the caller without showing it.
 */
#include "forms/desktopfiles.h"
#include "forms/reportcommands.h"
#include "reports/chartwindow.h"
#include "reports/classmapview.h"
#include "reports/export.h"
#include "reports/fabriccharts.h"
#include "reports/fabricsheet.h"

#include <QChart>
#include <QScatterSeries>
#include <cmath>

namespace {

// Has no data members, so one constant instance can serve all callers.
class LoadedReports final : public ReportCommands {
public:
    void exportToExcel(const Session& session, Recordset& rs, const QString& what) const override {
        ExportToExcel(session, rs, what);
    }

    void writeFabricSheet(clsCurrentDb& db, const Session& session, const QString& name,
                          std::optional<qint64> performanceId) const override {
        WriteFabricSheetFor(db, session, name, performanceId);
    }

    QDialog* newFingerprintWindow(QWidget* parent, const Fingerprint& f, const QString& fabricName,
                                  const QString& author) const override {
        std::unique_ptr<QChart> chart = NewFingerprintChart(f, fabricName);
        auto* window = new ChartWindow(QStringLiteral("性能指纹图"),
                                       QStringLiteral("性能指纹图-") + FileNameSafe(fabricName),
                                       author, parent);
        window->setObjectName(QStringLiteral("frmFingerprint"));
        window->describe(fabricName + QStringLiteral(" 的性能指纹图"), FingerprintDescription(f));
        // Every marked value names its measurement, value and score under the pointer.
        for (QAbstractSeries* s : chart->series())
            if (auto* points = qobject_cast<QScatterSeries*>(s))
                window->addPointTexts(points, [f, points](int i) {
                    // The x value is a double, so it is rounded rather than cut: 2.9999 must give
                    // 3, not 2. The lambda holds its own copy of f because it is kept by the
                    // window after this method has returned.
                    return FingerprintPointText(f, int(std::lround(points->at(i).x())));
                });
        // Comes after the loop, which still reads the series through chart; the move leaves that
        // pointer empty.
        window->setChart(std::move(chart));
        return window;
    }

    QDialog* newClassMapWindow(clsCurrentDb& db, QWidget* parent, ClassMapPoints points,
                               std::optional<qint64> current,
                               const std::function<void(qint64)>& choose,
                               const QString& author) const override {
        auto* window = new ChartWindow(QStringLiteral("类别分布图"), QStringLiteral("类别分布图"),
                                       author, parent);
        window->setObjectName(QStringLiteral("frmClassMap"));
        try {
            // The window is the view's parent, so deleting the window deletes the view too. The
            // points are moved away here, which is why the summary below is asked of the view.
            auto* view = new ClassMapView(db, std::move(points), current, window);
            // With window as the context object the connection ends when the window is destroyed,
            // and choose is not called after that.
            QObject::connect(view, &ClassMapView::fabricChosen, window, choose);
            window->setView(view);
            window->describe(QStringLiteral("类别分布图"), view->summary());
        } catch (...) {
            // Without this a failed build would leave a half-filled window behind, as a child of
            // parent or owned by nobody.
            delete window;
            throw;
        }
        return window;
    }

    void setClassMapCurrent(QDialog* window, std::optional<qint64> rowid) const override {
        if (ClassMapView* map = ClassMapOf(window))
            map->setCurrentFabric(rowid);
    }
};

// Must stay above registered: statics of one file are initialised in the order of their
// definitions, so the address passed on is that of a finished object.
const LoadedReports commands;
// Registers the reports as the module loads (or as a program linking them starts).
const bool registered = (RegisterReportCommands(&commands), true);

} // namespace
