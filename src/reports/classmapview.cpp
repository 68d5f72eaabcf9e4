/*
 * Draws the points as one scatter series per kind and class and keeps, for each series, the
 * indices of its points in m_points, so that a hover or a click leads back to a table row.
 * buildChart runs once, from the constructor, and fills m_series, m_extent and m_summary, on which
 * the other methods rely. Resizes and layout changes go to equalScales; a click on a measured
 * fabric moves the ring and emits fabricChosen. Indices below standardCount are the standard set,
 * the rest are measured fabrics.
 */
#include "reports/classmapview.h"

#include "data/bulktable.h"
#include "data/currentdb.h"
#include "platform/dberror.h"
#include "reports/chartwindow.h"
#include "reports/fabriccharts.h"

#include <QChart>
#include <QLegend>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QScopedValueRollback>
#include <QToolTip>
#include <QValueAxis>
#include <cmath>
#include <map>
#include <tuple>

// The points are taken over, but db is held by reference and must outlive the view, since describe
// reads names from it at hover time.
ClassMapView::ClassMapView(clsCurrentDb& db, ClassMapPoints points,
                           std::optional<qint64> currentFabric, QWidget* parent)
    : QChartView(parent), m_db(db), m_points(std::move(points)), m_current(currentFabric) {
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
    viewport()->setMouseTracking(true); // hovering without a button pressed
    buildChart();
}

ClassMapView::~ClassMapView() = default;

void ClassMapView::buildChart() {
    auto* chart = new QChart;
    chart->setTitleFont(QFont(ReportFontFamily(), 12, QFont::Bold));
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    chart->setBackgroundRoundness(0);

    std::vector<int> kept;
    // Exactly 4000 points are still drawn one by one; 4001 go through the grid. A point with a
    // coordinate that is not finite has no place on the map and is left out.
    if (pointCount() > ThinAbove) {
        kept = ThinPoints(m_points.xy, m_points.groups(), GridColumns, GridRows);
    } else {
        for (int i = 0; i < pointCount(); ++i)
            if (std::isfinite(m_points.xy(i, 0)) && std::isfinite(m_points.xy(i, 1)))
                kept.push_back(i);
    }
    m_drawn = int(kept.size());
    // The measured fabrics first, then the standard set over them; classes by look.
    std::map<std::tuple<int, int, QString>, std::vector<int>> byGroup;
    // The map's order becomes the drawing order: kind first, then look, with look 0 sorted as 9,
    // behind looks 1 to 8. The class key comes last, so two classes with the same look still get a
    // series each.
    for (int i : kept) {
        const QString& key = m_points.classes[m_points.classOf[std::size_t(i)]];
        const int look = ClassLook(key);
        byGroup[{m_points.standard(i) ? 1 : 0, look == 0 ? 9 : look, key}].push_back(i);
    }

    for (auto& [group, indices] : byGroup) {
        const bool standard = std::get<0>(group) == 1;
        const QString& key = std::get<2>(group);
        const int look = ClassLook(key);
        auto* series = new QScatterSeries(chart);
        series->setName((standard ? QStringLiteral("标准面料 ") : QStringLiteral("面料 ")) +
                        ClassCaption(key));
        const int size = standard ? 13 : 9;
        // mouseMoveEvent takes its reach from this size, so it has to match the size of the marker
        // picture.
        series->setMarkerSize(size);
        series->setLightMarker(ClassMarker(look, size, standard));
        series->setColor(ClassColour(look));
        QList<QPointF> values;
        values.reserve(qsizetype(indices.size()));
        for (int i : indices)
            values << QPointF(m_points.xy(i, 0), m_points.xy(i, 1));
        series->replace(values);
        chart->addSeries(series);
        connect(series, &QScatterSeries::clicked, this,
                [this, series](const QPointF& p) { clicked(series, p); });
        // The indices are moved out of the map here, so this must stay their last use in the loop.
        m_series.push_back({series, std::move(indices)});
    }

    // Added after the others, the ring lies over them. It is not entered in m_series, so hovering
    // does not match it to a point.
    m_currentSeries = new QScatterSeries(chart);
    m_currentSeries->setName(QStringLiteral("当前面料"));
    m_currentSeries->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    m_currentSeries->setMarkerSize(24);
    m_currentSeries->setBrush(Qt::NoBrush);
    m_currentSeries->setPen(QPen(QColor(0xc0, 0x00, 0x00), 3));
    chart->addSeries(m_currentSeries);

    // Default axes are made for the series the chart already has, so this has to follow the last
    // addSeries.
    chart->createDefaultAxes();
    const QList<QAbstractAxis*> x = chart->axes(Qt::Horizontal);
    const QList<QAbstractAxis*> y = chart->axes(Qt::Vertical);
    if (!x.isEmpty() && !y.isEmpty()) {
        // share holds fractions: 0.423 is shown as 42.3%.
        x.first()->setTitleText(
            QStringLiteral("第一主成分(%1%)").arg(m_points.share[0] * 100.0, 0, 'f', 1));
        y.first()->setTitleText(
            QStringLiteral("第二主成分(%1%)").arg(m_points.share[1] * 100.0, 0, 'f', 1));
        // Some room round the outermost points.
        double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        // Runs over the finite points of the whole set, not just those kept, so thinning does not
        // change the scale.
        for (Eigen::Index i = 0; i < m_points.xy.rows(); ++i) {
            if (!std::isfinite(m_points.xy(i, 0)) || !std::isfinite(m_points.xy(i, 1)))
                continue;
            minX = std::min(minX, m_points.xy(i, 0));
            maxX = std::max(maxX, m_points.xy(i, 0));
            minY = std::min(minY, m_points.xy(i, 1));
            maxY = std::max(maxY, m_points.xy(i, 1));
        }
        // Without a finite point minX stays above maxX, m_extent stays empty and equalScales
        // leaves the axes alone.
        if (minX <= maxX) {
            // Values from -2 to 6 get 0.4 on each side, so -2.4 to 6.4. The floor of 1e-6 keeps
            // the extent from being empty when the points share one coordinate.
            const double mx = std::max((maxX - minX) * 0.05, 1e-6);
            const double my = std::max((maxY - minY) * 0.05, 1e-6);
            m_extent = QRectF(QPointF(minX - mx, minY - my), QPointF(maxX + mx, maxY + my));
        }
    }
    SetChartTextSize(*chart, 10);

    const int fabrics = pointCount() - m_points.standardCount;
    QStringList lines{
        QStringLiteral("标准面料 %1 块,面料 %2 块").arg(m_points.standardCount).arg(fabrics)};
    const int incomplete = m_points.incompleteFabrics() + m_points.incompleteStandard();
    if (incomplete > 0)
        lines << QStringLiteral("其中 %1 块测量值不全,未画出").arg(incomplete);
    // Tells of thinning when fewer points are drawn than are complete: of 5000 points with 20
    // incomplete, 3100 drawn is below 4980 and brings the line.
    if (m_drawn < pointCount() - incomplete)
        lines << QStringLiteral("点密处同类的点每格只画一个,共画出 %1 个点").arg(m_drawn);
    m_summary = lines.join(QStringLiteral(";"));
    chart->setTitle(ChartTitle(QStringLiteral("类别分布图"), m_summary));
    setChart(chart);
    // After the layout has settled (new ranges may widen the labels and so the area).
    connect(
        chart, &QChart::plotAreaChanged, this, [this] { equalScales(); }, Qt::QueuedConnection);
    // A first pass with the plot area as it is now; the queued call above repeats it once the
    // layout changes that area.
    equalScales();
    setCurrentFabric(m_current);
}

void ClassMapView::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    equalScales();
}

void ClassMapView::equalScales() {
    // One unit as long across as up: the shorter extent widens to the plot area's shape.
    QChart* c = chart();
    // m_equalising turns away a call made while the ranges are being set. The queued call from
    // plotAreaChanged arrives after the flag is back, so it still works with the final area.
    if (!c || m_extent.isEmpty() || m_equalising)
        return;
    const QScopedValueRollback<bool> busy(m_equalising, true);
    const QList<QAbstractAxis*> x = c->axes(Qt::Horizontal);
    const QList<QAbstractAxis*> y = c->axes(Qt::Vertical);
    if (x.isEmpty() || y.isEmpty())
        return;
    QRectF area = c->plotArea();
    // A plot area this small has not been laid out yet; a 4 to 3 shape stands in for it and avoids
    // dividing by zero.
    if (area.width() < 10 || area.height() < 10)
        area = QRectF(0, 0, 4, 3);
    // Values per pixel, the larger of the two so that both extents fit. An extent of 8 × 4 on 800
    // × 600 pixels gives 0.01 and about 0.0067; with 0.01 the x axis spans 8 and the y axis widens
    // from 4 to 6.
    const double perPixel =
        std::max(m_extent.width() / area.width(), m_extent.height() / area.height());
    const QPointF centre = m_extent.center();
    const double halfX = perPixel * area.width() / 2;
    const double halfY = perPixel * area.height() / 2;
    x.first()->setRange(centre.x() - halfX, centre.x() + halfX);
    y.first()->setRange(centre.y() - halfY, centre.y() + halfY);
}

// Moves the ring without emitting fabricChosen, so a listener of that signal may call it. An empty
// list clears the ring, for nullopt as for a rowid that is not on the map.
void ClassMapView::setCurrentFabric(std::optional<qint64> rowid) {
    m_current = rowid;
    QList<QPointF> at;
    if (rowid) {
        // Starts behind the standard set, because rowids come from two tables and the same number
        // may occur in both. The search covers thinned points too, so such a fabric still gets its
        // ring.
        for (int i = m_points.standardCount; i < pointCount(); ++i) {
            if (m_points.rowids[std::size_t(i)] == *rowid && std::isfinite(m_points.xy(i, 0))) {
                at << QPointF(m_points.xy(i, 0), m_points.xy(i, 1));
                break;
            }
        }
    }
    m_currentSeries->replace(at);
}

// Returns an index into m_points, not a position within the series. A series that is not in
// m_series, such as the ring's, gives nullopt.
std::optional<int> ClassMapView::pointOf(const QScatterSeries* series, const QPointF& value) const {
    for (const Drawn& d : m_series) {
        if (d.series != series)
            continue;
        // The nearest of the series' points: the signal gives the point as drawn.
        std::optional<int> best;
        double bestDistance = INFINITY;
        for (int i : d.points) {
            const double dx = m_points.xy(i, 0) - value.x();
            const double dy = m_points.xy(i, 1) - value.y();
            // The squared distance orders the points just as the distance does, without a root.
            const double dist = dx * dx + dy * dy;
            if (dist < bestDistance) {
                bestDistance = dist;
                best = i;
            }
        }
        return best;
    }
    return std::nullopt;
}

// point must be a valid index; it is not checked. Its place before or after standardCount decides
// which table the rowid belongs to.
QString ClassMapView::describe(int point) const {
    const bool standard = point < m_points.standardCount;
    const qint64 rowid = m_points.rowids[std::size_t(point)];
    QString name;
    try {
        name = BulkTable::For(m_db.database())
                   ->value(standard ? StandardPerformanceTable : FabricPerformanceTable,
                           QStringLiteral("名称"), rowid)
                   .toString();
    } catch (const DbError&) {
        // A name that cannot be read leaves the point described by its class.
    }
    // A standard fabric without a name is told by its place in the set, counted from 1: index 4
    // becomes row 5.
    if (name.isEmpty())
        name = standard ? QStringLiteral("标准面料(第 %1 行)").arg(point + 1)
                        : QStringLiteral("(无名称)");
    // The three texts go in with one arg call, so a name that itself contains %2 is not filled in
    // again.
    return QStringLiteral("%1\n%2%3")
        .arg(name, standard ? QStringLiteral("标准面料,") : QString(),
             ClassCaption(m_points.classes[m_points.classOf[std::size_t(point)]]));
}

QPoint ClassMapView::viewPosition(int point) const {
    for (const Drawn& d : m_series)
        for (int i : d.points)
            if (i == point)
                return viewPosition(point, d.series).toPoint();
    // A thinned point belongs to no series; its place is worked out without one, on the axes the
    // series share.
    const QPointF value(m_points.xy(point, 0), m_points.xy(point, 1));
    return mapFromScene(chart()->mapToScene(chart()->mapToPosition(value)));
}

QPointF ClassMapView::viewPosition(int point, QScatterSeries* series) const {
    const QPointF value(m_points.xy(point, 0), m_points.xy(point, 1));
    return mapFromScene(chart()->mapToScene(chart()->mapToPosition(value, series)));
}

void ClassMapView::mouseMoveEvent(QMouseEvent* event) {
    QChartView::mouseMoveEvent(event);
    // The topmost drawn point under the pointer (the series drawn last lie on top); the
    // markers are pictures of their own, so the pointer is matched here.
    const QPointF at = event->position();
    std::optional<int> found;
    // Goes from the last drawn series back and stops at the first with a hit, so a standard point
    // under the pointer wins over a fabric nearer to it but drawn below.
    for (auto d = m_series.rbegin(); d != m_series.rend() && !found; ++d) {
        // Half the marker and one pixel more, in view pixels: 5.5 for the fabrics' size 9, 7.5 for
        // the standard set's 13.
        const double reach = d->series->markerSize() / 2.0 + 1.0;
        double best = reach * reach;
        for (int i : d->points) {
            const QPointF p = viewPosition(i, d->series);
            const double dx = p.x() - at.x();
            const double dy = p.y() - at.y();
            // Equality counts too, so of two points at the same spot the later one in the series
            // is taken.
            if (dx * dx + dy * dy <= best) {
                best = dx * dx + dy * dy;
                found = i;
            }
        }
    }
    // While the pointer stays on one point, nothing is looked up again; describe, which reads the
    // database, runs once per change.
    if (found == m_hovered)
        return;
    m_hovered = found;
    if (!found) {
        m_hoverText.clear();
        QToolTip::hideText();
        return;
    }
    m_hoverText = describe(*found);
    QToolTip::showText(viewport()->mapToGlobal(at.toPoint()), m_hoverText, viewport());
}

// The ring moves before the signal goes out, so listeners already find the new current fabric.
// Standard points can be hovered but not chosen.
void ClassMapView::clicked(QScatterSeries* series, const QPointF& value) {
    const std::optional<int> point = pointOf(series, value);
    if (!point || m_points.standard(*point))
        return;
    const qint64 rowid = m_points.rowids[std::size_t(*point)];
    setCurrentFabric(rowid);
    emit fabricChosen(rowid);
}

// qobject_cast passes nullptr through, so window may be null or any other dialog; both give
// nullptr.
ClassMapView* ClassMapOf(QDialog* window) {
    auto* chartWindow = qobject_cast<ChartWindow*>(window);
    return chartWindow ? qobject_cast<ClassMapView*>(chartWindow->view()) : nullptr;
}
