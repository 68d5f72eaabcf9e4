#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class QChart;
class QChartView;
class QPushButton;

// A window showing one chart, with 保存图表… (PNG or PDF) and 关闭. The window owns
// the chart; a view of its own kind may stand in for the plain one (the class map). What
// the chart draws as pictures of text (its title and summary) is told to assistive
// technology as the window's and the view's accessible name and description. The
// chart's text grows with the window.
class ChartWindow : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChartWindow)

public:
    // author: who saves the chart, named in a PDF's properties.
    ChartWindow(const QString& caption, const QString& fileName, const QString& author,
                QWidget* parent = nullptr);
    ~ChartWindow() override;

    // Shows chart in the window's view.
    void setChart(std::unique_ptr<QChart> chart);
    // Puts a view of another kind, with its chart, in place of the plain one.
    void setView(QChartView* view);
    QChart* chart() const;
    // The chart's title and what it shows, for a screen reader.
    void describe(const QString& name, const QString& description);
    // Points of series name a text while the pointer rests on them (text(index of point)).
    void addPointTexts(class QXYSeries* series, std::function<QString(int)> text);
    // The text shown while the pointer rests on a point; empty otherwise.
    QString hoverText() const { return m_hoverText; }
    QChartView* view() const { return m_view; }

public slots:
    void saveChart();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitText();

    QString m_hoverText;
    QString m_fileName;
    QString m_author;
    QChartView* m_view = nullptr;
    QPushButton* m_cmdSave = nullptr;
    QPushButton* m_cmdClose = nullptr;
};
