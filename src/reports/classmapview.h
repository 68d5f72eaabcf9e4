#pragma once

#include "analysis/performancedata.h"

#include <QChartView>
#include <optional>
#include <vector>

class QDialog;
class QScatterSeries;
class clsCurrentDb;

// The class map: the standard set and the measured fabrics on the first two principal
// components of the classification's projection (scaled values, one scale on both
// axes), a colour and a shape per class, the standard set drawn over the measured
// fabrics, the current fabric ringed. Large sets (more than 4000 points) are thinned for drawing:
// of the points that fall into one cell of a 240 × 160 grid over the map and share a kind and a
// class, only the first in rowid order is drawn. Hovering a point names it; clicking a measured
// fabric reports it.
class ClassMapView : public QChartView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClassMapView)

public:
    static constexpr int GridColumns = 240;
    static constexpr int GridRows = 160;
    static constexpr int ThinAbove = 4000;

    // db: where the hover text reads a point's name.
    ClassMapView(clsCurrentDb& db, ClassMapPoints points, std::optional<qint64> currentFabric,
                 QWidget* parent = nullptr);
    ~ClassMapView() override;

    int pointCount() const { return int(m_points.rowids.size()); }
    int drawnCount() const { return m_drawn; }
    // What the map shows, in words: how many of each kind, how many are left off for
    // missing measurements, whether dense places were thinned.
    QString summary() const { return m_summary; }
    // The point (index into the points) a series shows at position, if any.
    std::optional<int> pointOf(const QScatterSeries* series, const QPointF& value) const;
    // The hover text of a point: its name and class, and which table it is from.
    QString describe(int point) const;
    // The text shown while the pointer rests on a point; empty otherwise.
    QString hoverText() const { return m_hoverText; }
    // Where a point is drawn, in the view's coordinates.
    QPoint viewPosition(int point) const;
    void setCurrentFabric(std::optional<qint64> rowid);

signals:
    void fabricChosen(qint64 rowid);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void buildChart();
    void equalScales();
    QPointF viewPosition(int point, QScatterSeries* series) const;
    void clicked(QScatterSeries* series, const QPointF& value);

    clsCurrentDb& m_db;
    ClassMapPoints m_points;
    std::optional<qint64> m_current;
    int m_drawn = 0;
    struct Drawn {
        QScatterSeries* series = nullptr;
        std::vector<int> points;
    };
    std::vector<Drawn> m_series;
    QScatterSeries* m_currentSeries = nullptr;
    std::optional<int> m_hovered;
    QString m_hoverText;
    QString m_summary;
    QRectF m_extent; // the drawn points' bounds, with some room
    bool m_equalising = false;
};

// The class map of a window showing one (a ChartWindow of the class map), else nullptr.
ClassMapView* ClassMapOf(QDialog* window);
