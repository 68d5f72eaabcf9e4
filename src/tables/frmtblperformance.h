#pragma once

#include "tables/recordform.h"

#include "tables/frmsimilar.h"

#include <QDialog>
#include <QPointer>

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
    explicit FrmTblPerformance(Workspace& workspace, QWidget* parent = nullptr);
    ~FrmTblPerformance() override;

    // The reports' chart windows (forms/reportcommands.h).
    QDialog* fingerprintWindow() const { return m_fingerprint; }
    QDialog* classMapWindow() const { return m_classMap; }
    FrmSimilar* similarWindow() const { return m_similar; }

public slots:
    void showParticulars();   // 规格
    void showSewingProcess(); // 缝纫工艺
    void classify();          // 类别判定
    void showFingerprint();   // 性能指纹图
    void showClassMap();      // 类别分布图
    void showSimilar();       // 相似面料
    void writeSheet();        // 面料报告
    // Makes the measured fabric with this ID the current record (from the class map and
    // the similar fabrics).
    void goToFabric(qint64 id);

protected:
    std::unique_ptr<Recordset> openQuery() override;
    void afterPlacement() override;
    void afterMove() override;
    void deleteCurrent(Recordset& r) override;
    void afterUpdate() override;

private:
    void productChosen(int index);
    // After 类别判定: the rows read again so that the classes written show at once.
    void showNewClasses();

    QComboBox* m_comProduct = nullptr;
    QLabel* m_lblKind = nullptr;
    QPushButton* m_command1 = nullptr;
    QPushButton* m_command2 = nullptr;
    QPushButton* m_command3 = nullptr;
    QPushButton* m_cmdFingerprint = nullptr;
    QPushButton* m_cmdClassMap = nullptr;
    QPushButton* m_cmdSimilar = nullptr;
    QPushButton* m_cmdSheet = nullptr;
    // One of each figure window at a time: a second press shows it anew.
    QPointer<QDialog> m_fingerprint;
    QPointer<QDialog> m_classMap;
    QPointer<FrmSimilar> m_similar;
};
