#include "reports/chartwindow.h"

#include "reports/fabriccharts.h"

#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

ChartWindow::ChartWindow(const QString& caption, const QString& fileName, QWidget* parent)
    : QDialog(parent, Qt::Window), m_fileName(fileName) {
    setWindowTitle(caption);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_view = new QChartView(this);
    m_view->setRenderHint(QPainter::Antialiasing);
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
    if (old && old != m_view->chart())
        delete old;
}

void ChartWindow::setView(QChartView* view) {
    if (!view || view == m_view)
        return;
    view->setParent(this);
    view->setRenderHint(QPainter::Antialiasing);
    delete layout()->replaceWidget(m_view, view);
    delete m_view;
    m_view = view;
}

QChart* ChartWindow::chart() const {
    return m_view->chart();
}

void ChartWindow::saveChart() {
    if (QChart* c = chart())
        SaveChartAs(*c, m_fileName, m_view->size()); // as large as it stands on screen
}
