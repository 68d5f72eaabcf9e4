#pragma once

#include "tables/recordform.h"

class QComboBox;
class QLabel;

// The fabric performance window over tbl织物性能, a child window of the main window and
// the hub of the engineering data: its current record's 名称 and 类别 become the
// current fabric name and class, which select the rows that 规格 and 缝纫工艺 show;
// 类别判定 classifies every fabric.
class FrmTblPerformance : public RecordForm {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmTblPerformance)

public:
    explicit FrmTblPerformance(QWidget* parent = nullptr);
    ~FrmTblPerformance() override;

    QComboBox* comProduct() const { return m_comProduct; }
    QPushButton* command1() const { return m_command1; } // 规格
    QPushButton* command2() const { return m_command2; } // 类别判定
    QPushButton* command3() const { return m_command3; } // 缝纫工艺

public slots:
    void showSpecifications(); // 规格
    void showSewingProcess();  // 缝纫工艺
    void classify();           // 类别判定

protected:
    std::unique_ptr<Recordset> openQuery() override;
    void afterPlacement() override;
    void afterMove() override;
    void beforeDelete() override;
    void afterUpdate() override;

private:
    void productChosen(int index);

    QComboBox* m_comProduct = nullptr;
    QLabel* m_lblKind = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command3 = nullptr;
};
