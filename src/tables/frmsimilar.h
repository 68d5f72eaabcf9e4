#pragma once

#include "analysis/performancedata.h"

#include <QDialog>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

// 相似面料: the measured fabrics nearest to one fabric, nearest first, with their
// distance, class, catalogue number and the three measurements in which each differs
// most, under a guide to what a distance means (the median distance between standard
// fabrics of one class). 转到 (or a double click) makes the chosen one the current
// record of the performance window.
class FrmSimilar : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmSimilar)

public:
    FrmSimilar(const QString& fabricName, SimilarFabrics similar, QWidget* parent = nullptr);
    ~FrmSimilar() override;

signals:
    void fabricChosen(qint64 rowid);

public slots:
    void goToChosen(); // 转到

private:
    void goTo(int row);

    std::vector<SimilarFabric> m_similar;
    QLabel* m_lblTitle = nullptr;
    QLabel* m_lblGuide = nullptr;
    QTableWidget* m_list = nullptr;
    QPushButton* m_cmdGo = nullptr;
    QPushButton* m_cmdClose = nullptr;
};
