#pragma once

#include <QDialog>
#include <memory>

class QChart;
class QChartView;
class QPushButton;

// A window showing one chart, with 保存图表… (PNG or PDF) and 关闭. The window owns
// the chart; a view of its own kind may stand in for the plain one (the class map).
class ChartWindow : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChartWindow)

public:
    ChartWindow(const QString& caption, const QString& fileName, QWidget* parent = nullptr);
    ~ChartWindow() override;

    // Shows chart in the window's view.
    void setChart(std::unique_ptr<QChart> chart);
    // Puts a view of another kind, with its chart, in place of the plain one.
    void setView(QChartView* view);
    QChart* chart() const;
    QChartView* view() const { return m_view; }
    QPushButton* cmdSave() const { return m_cmdSave; }
    QPushButton* cmdClose() const { return m_cmdClose; }

public slots:
    void saveChart();

private:
    QString m_fileName;
    QChartView* m_view = nullptr;
    QPushButton* m_cmdSave = nullptr;
    QPushButton* m_cmdClose = nullptr;
};
