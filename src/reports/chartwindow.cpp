/*
 * Hosts one chart view above a row with a save and a close button. setChart swaps the chart inside
 * the view, setView swaps the view together with its chart; both free what they replace and end in
 * fitText, which a resize also runs, so the text size follows the view. Hover texts hang on the
 * series' own signals and leave their current text in m_hoverText.
 */
#include "reports/chartwindow.h"

#include "reports/fabriccharts.h"

#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QXYSeries>
#include <algorithm>
#include <cmath>

ChartWindow::ChartWindow(const QString& caption, const QString& fileName, const QString& author,
                         QWidget* parent)
    : QDialog(parent, Qt::Window), m_fileName(fileName), m_author(author) {
    setWindowTitle(caption);
    // Closing the window deletes it, so it must be created with new, and a pointer kept elsewhere
    // dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_view = new QChartView(this);
    m_view->setRenderHint(QPainter::Antialiasing);
    // The stretch of 1 gives the view the height the button row does not need.
    layout->addWidget(m_view, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cmdSave = new QPushButton(QStringLiteral("保存图表…"), this);
    m_cmdSave->setObjectName(QStringLiteral("cmdSave"));
    m_cmdClose = new QPushButton(QStringLiteral("关闭"), this);
    m_cmdClose->setObjectName(QStringLiteral("cmdClose"));
    // Enter in the chart must not press a button by itself.
    for (QPushButton* b : {m_cmdSave, m_cmdClose}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(m_cmdSave, &QPushButton::clicked, this, &ChartWindow::saveChart);
    connect(m_cmdClose, &QPushButton::clicked, this, &QDialog::close);
    resize(960, 640);
}

ChartWindow::~ChartWindow() = default;

void ChartWindow::setChart(std::unique_ptr<QChart> chart) {
    QChart* old = m_view->chart();
    m_view->setChart(chart.release()); // the view owns its chart and lets go of the old one
    // Deleting the old chart takes its series along, and with them the connections addPointTexts
    // made; the new chart's series need their own calls.
    if (old && old != m_view->chart())
        delete old;
    fitText();
}

void ChartWindow::describe(const QString& name, const QString& description) {
    // Both carry the texts, since a screen reader may stand on the window or on the view inside
    // it.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_view)}) {
        w->setAccessibleName(name);
        w->setAccessibleDescription(description);
    }
}

// The connection lives as long as both the series and this window. text is kept inside it, so
// whatever text refers to must last as long; it is asked anew at each hover, with the point's
// index in the series.
void ChartWindow::addPointTexts(QXYSeries* series, std::function<QString(int)> text) {
    connect(series, &QXYSeries::hovered, this,
            [this, series, text = std::move(text)](const QPointF& p, bool state) {
                if (!state) {
                    m_hoverText.clear();
                    QToolTip::hideText();
                    return;
                }
                // The signal gives the point as drawn: the nearest of the series' points.
                int best = -1;
                // Distance is measured in the chart's values. With points (0, 0) and (3, 4), a
                // signal at (3, 3.9) gives about 4.9 and 0.1, so text(1) is asked. A series
                // without points leaves best at -1.
                double bestDistance = INFINITY;
                const QList<QPointF> points = series->points();
                for (int i = 0; i < points.size(); ++i) {
                    const double d = std::hypot(points[i].x() - p.x(), points[i].y() - p.y());
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = i;
                    }
                }
                if (best < 0)
                    return;
                m_hoverText = text(best);
                // From the point's values to the chart, the scene and then the view: the text
                // stands at the point itself, not at the pointer.
                const QPoint at = m_view->mapFromScene(m_view->chart()->mapToScene(
                    m_view->chart()->mapToPosition(points[best], series)));
                QToolTip::showText(m_view->viewport()->mapToGlobal(at), m_hoverText,
                                   m_view->viewport());
            });
}

void ChartWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    fitText();
}

void ChartWindow::fitText() {
    // 10 points at the window's first size, growing with it up to half as large again.
    QChart* c = chart();
    if (!c)
        return;
    // The tighter direction decides: a view of 1116 × 798 gives 1.2 and 1.4, so the text grows by
    // 1.2 to 12 points. The result is rounded to half points and stays between 10 and 15.
    const double grow =
        std::clamp(std::min(m_view->width() / 930.0, m_view->height() / 570.0), 1.0, 1.5);
    SetChartTextSize(*c, std::round(10 * grow * 2) / 2);
}

// The window takes view over; nullptr or the view already shown changes nothing.
void ChartWindow::setView(QChartView* view) {
    if (!view || view == m_view)
        return;
    view->setParent(this);
    view->setRenderHint(QPainter::Antialiasing);
    // replaceWidget hands back the layout item of the old view, not the view, so the two are
    // deleted separately.
    delete layout()->replaceWidget(m_view, view);
    delete m_view;
    m_view = view;
    fitText();
}

QChart* ChartWindow::chart() const {
    return m_view->chart();
}

void ChartWindow::saveChart() {
    if (QChart* c = chart())
        SaveChartAs(*c, m_fileName, m_view->size(), m_author); // as large as it stands on screen
}
