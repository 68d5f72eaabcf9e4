/*
 * Draws fabrics as a scatter chart over two principal components and lets the user pick a measured
 * fabric by clicking its marker. buildChart sorts the points into one series per group and records
 * in m_series which rows of m_points each series shows. Hover and click signals carry coordinates,
 * so both handlers go through pointOf to get back to a row. In m_points the standard fabrics come
 * first, standardCount of them, and the measured fabrics follow; a rowid therefore has meaning
 * only together with the part its row lies in.
 */
#include "tables/classmapview.h"

#include "data/bulktable.h"
#include "data/currentdb.h"
#include "platform/dberror.h"
#include "reports/fabriccharts.h"

#include <QChart>
#include <QLegend>
#include <QScatterSeries>
#include <QToolTip>
#include <QValueAxis>
#include <cmath>
#include <map>

namespace {

constexpr int KindStandard = 0;
constexpr int KindFabric = 1;

// A group packs kind and class into one number, kind times 8 plus class. Group 11 gives 11 / 8 =
// 1, a measured fabric, and 11 % 8 = 3, class 3; group 3 is the standard fabrics of that same
// class.
int KindOf(int group) {
    return group / 8;
}
int ClassOf(int group) {
    return group % 8;
}

} // namespace

ClassMapView::ClassMapView(ClassMapPoints points, std::optional<qint64> currentFabric,
                           QWidget* parent)
    : QChartView(parent), m_points(std::move(points)), m_current(currentFabric) {
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
    viewport()->setMouseTracking(true); // hovering without a button pressed
    // Comes last because it reads m_points and m_current, and ends by placing the ring for the
    // fabric passed in.
    buildChart();
}

ClassMapView::~ClassMapView() = default;

void ClassMapView::buildChart() {
    auto* chart = new QChart;
    chart->setTitleFont(QFont(ReportFontFamily(), 12, QFont::Bold));
    chart->legend()->setFont(QFont(ReportFontFamily(), 9));
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    chart->setBackgroundRoundness(0);

    // Holds row numbers of m_points, not coordinates, so that a drawn marker can be traced back to
    // its rowid and group. Up to and including ThinAbove points, a row is dropped only when a
    // coordinate is not finite.
    std::vector<int> kept;
    if (pointCount() > ThinAbove) {
        kept = ThinPoints(m_points.xy, m_points.groups, GridColumns, GridRows);
    } else {
        for (int i = 0; i < pointCount(); ++i)
            if (std::isfinite(m_points.xy(i, 0)) && std::isfinite(m_points.xy(i, 1)))
                kept.push_back(i);
    }
    m_drawn = int(kept.size());
    // The map's key order does the sorting: standard groups are below 8 and measured ones start at
    // 8. Series are added in this order, and the legend follows it.
    std::map<int, std::vector<int>> byGroup; // standard classes first, then the fabrics
    for (int i : kept)
        byGroup[m_points.groups[std::size_t(i)]].push_back(i);

    for (auto& [group, indices] : byGroup) {
        const int fabricClass = ClassOf(group);
        auto* series = new QScatterSeries(chart);
        const bool standard = KindOf(group) == KindStandard;
        series->setName((standard ? QStringLiteral("标准面料 ") : QStringLiteral("面料 ")) +
                        ClassCaption(fabricClass));
        series->setMarkerShape(ClassMarkerShape(fabricClass));
        QColor colour = ClassColour(fabricClass);
        if (standard) {
            // The standard set lighter and smaller, the measured fabrics bold and outlined.
            series->setMarkerSize(7);
            colour.setAlpha(150);
            series->setColor(colour);
            series->setBorderColor(colour.darker(130));
        } else {
            series->setMarkerSize(11);
            series->setColor(colour);
            series->setBorderColor(QColor(0x20, 0x20, 0x20));
        }
        QList<QPointF> values;
        values.reserve(qsizetype(indices.size()));
        for (int i : indices)
            values << QPointF(m_points.xy(i, 0), m_points.xy(i, 1));
        series->replace(values);
        chart->addSeries(series);
        // The signal gives a coordinate pair and no index; capturing the series lets pointOf limit
        // its search to the rows drawn in it.
        connect(series, &QScatterSeries::hovered, this,
                [this, series](const QPointF& p, bool state) { hovered(series, p, state); });
        connect(series, &QScatterSeries::clicked, this,
                [this, series](const QPointF& p) { clicked(series, p); });
        // The indices are moved out of the map, so this has to follow the loop that reads them for
        // the coordinates.
        m_series.push_back({series, std::move(indices)});
    }

    // An unfilled ring, 24 wide against the 11 of a fabric's marker, so the marker stays visible
    // inside it. It is left out of m_series and has no handlers, so pointOf never finds a row for
    // it.
    m_currentSeries = new QScatterSeries(chart);
    m_currentSeries->setName(QStringLiteral("当前面料"));
    m_currentSeries->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    m_currentSeries->setMarkerSize(24);
    m_currentSeries->setBrush(Qt::NoBrush);
    m_currentSeries->setPen(QPen(QColor(0xc0, 0x00, 0x00), 3));
    chart->addSeries(m_currentSeries);

    // Has to follow every addSeries: the axes are made for the series present now and attached to
    // them, and one added later would have none.
    chart->createDefaultAxes();
    const QList<QAbstractAxis*> x = chart->axes(Qt::Horizontal);
    const QList<QAbstractAxis*> y = chart->axes(Qt::Vertical);
    if (!x.isEmpty() && !y.isEmpty()) {
        // share is a fraction: 0.4237 is shown as 42.4%.
        x.first()->setTitleText(
            QStringLiteral("第一主成分(%1%)").arg(m_points.share[0] * 100.0, 0, 'f', 1));
        y.first()->setTitleText(
            QStringLiteral("第二主成分(%1%)").arg(m_points.share[1] * 100.0, 0, 'f', 1));
        for (QAbstractAxis* a : {x.first(), y.first()}) {
            a->setLabelsFont(QFont(ReportFontFamily(), 8));
            a->setTitleFont(QFont(ReportFontFamily(), 9));
        }
        // Some room round the outermost points.
        double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        // Goes over all rows, not just the drawn ones, so thinning does not change the extent of
        // the axes.
        for (Eigen::Index i = 0; i < m_points.xy.rows(); ++i) {
            if (!std::isfinite(m_points.xy(i, 0)) || !std::isfinite(m_points.xy(i, 1)))
                continue;
            minX = std::min(minX, m_points.xy(i, 0));
            maxX = std::max(maxX, m_points.xy(i, 0));
            minY = std::min(minY, m_points.xy(i, 1));
            maxY = std::max(maxY, m_points.xy(i, 1));
        }
        // With no finite point the minimum is still +infinity and the maximum -infinity, and the
        // default range stays. Otherwise 5% of the span is added at each end: x from -2 to 6
        // becomes -2.4 to 6.4 before applyNiceNumbers rounds it. The floor of 1e-6 keeps the range
        // from having zero width when all points share a coordinate.
        if (minX <= maxX) {
            const double mx = std::max((maxX - minX) * 0.05, 1e-6);
            const double my = std::max((maxY - minY) * 0.05, 1e-6);
            x.first()->setRange(minX - mx, maxX + mx);
            y.first()->setRange(minY - my, maxY + my);
            for (QAbstractAxis* a : {x.first(), y.first()})
                if (auto* v = qobject_cast<QValueAxis*>(a))
                    v->applyNiceNumbers();
        }
    }

    const int fabrics = pointCount() - m_points.standardCount;
    QString line =
        QStringLiteral("标准面料 %1 块,面料 %2 块").arg(m_points.standardCount).arg(fabrics);
    if (m_drawn < pointCount())
        line += QStringLiteral(";点密处同类的点每格只画一个,共画出 %1 个点").arg(m_drawn);
    chart->setTitle(ChartTitle(QStringLiteral("类别分布图"), line));
    // The view takes ownership of the chart here, and with it the series, which are the chart's
    // children.
    setChart(chart);
    setCurrentFabric(m_current);
}

// Moves the ring without emitting fabricChosen. The search starts at standardCount because
// standard rowids come from another table and may equal a fabric's. It covers all measured rows,
// so a fabric thinned out of the drawing is still ringed. With no rowid, or one not found, the
// list stays empty and the ring disappears.
void ClassMapView::setCurrentFabric(std::optional<qint64> rowid) {
    m_current = rowid;
    QList<QPointF> at;
    if (rowid) {
        for (int i = m_points.standardCount; i < pointCount(); ++i) {
            if (m_points.rowids[std::size_t(i)] == *rowid && std::isfinite(m_points.xy(i, 0))) {
                at << QPointF(m_points.xy(i, 0), m_points.xy(i, 1));
                break;
            }
        }
    }
    m_currentSeries->replace(at);
}

// Squared distances suffice, as they are only compared. For the value (1, 2), a point at (1.1, 2)
// scores 0.01 and beats one at (1, 2.3) with 0.09. Of points at equal distance the earliest in the
// list wins. A series not in m_series gives no point.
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

// The row's position decides which table its rowid is looked up in. An unnamed standard fabric is
// called by its place, counted from 1, which works because the standard rows lead m_points.
QString ClassMapView::describe(int point) const {
    const bool standard = point < m_points.standardCount;
    const qint64 rowid = m_points.rowids[std::size_t(point)];
    QString name;
    try {
        name = BulkTable::For(CurrentDb().database())
                   ->value(standard ? StandardPerformanceTable : FabricPerformanceTable,
                           QStringLiteral("名称"), rowid)
                   .toString();
    } catch (const DbError&) {
        // A name that cannot be read leaves the point described by its class.
    }
    if (name.isEmpty())
        name = standard ? QStringLiteral("标准面料(第 %1 行)").arg(point + 1)
                        : QStringLiteral("(无名称)");
    // Passing the three strings in one arg call fills the places in a single pass, so a name
    // containing %2 is not itself filled in.
    return QStringLiteral("%1\n%2%3")
        .arg(name, standard ? QStringLiteral("标准面料,") : QString(),
             ClassCaption(ClassOf(m_points.groups[std::size_t(point)])));
}

// Converts from chart values through the scene to viewport pixels, using the axes of the series
// that draws the point. A row that is not drawn falls back to the chart's default mapping.
QPoint ClassMapView::viewPosition(int point) const {
    const QPointF value(m_points.xy(point, 0), m_points.xy(point, 1));
    for (const Drawn& d : m_series)
        for (int i : d.points)
            if (i == point)
                return mapFromScene(chart()->mapToScene(chart()->mapToPosition(value, d.series)));
    return mapFromScene(chart()->mapToScene(chart()->mapToPosition(value)));
}

// Suppose point 4 is hovered and the pointer moves to 9. If the entry to 9 arrives first,
// m_hovered is already 9 when 4 reports leaving; the two differ, and the tooltip of 9 stays.
void ClassMapView::hovered(QScatterSeries* series, const QPointF& value, bool state) {
    const std::optional<int> point = pointOf(series, value);
    if (!state) {
        // Leaving a point may come after entering the next one.
        if (point == m_hovered) {
            m_hovered.reset();
            m_hoverText.clear();
            QToolTip::hideText();
        }
        return;
    }
    m_hovered = point;
    if (point) {
        m_hoverText = describe(*point);
        QToolTip::showText(viewport()->mapToGlobal(viewPosition(*point)), m_hoverText, viewport());
    }
}

// Standard points are ignored, since their rowids would name unrelated rows among the measured
// fabrics. The ring moves before the signal goes out, so receivers find the view already updated.
void ClassMapView::clicked(QScatterSeries* series, const QPointF& value) {
    const std::optional<int> point = pointOf(series, value);
    if (!point || KindOf(m_points.groups[std::size_t(*point)]) != KindFabric)
        return;
    const qint64 rowid = m_points.rowids[std::size_t(*point)];
    setCurrentFabric(rowid);
    emit fabricChosen(rowid);
}
