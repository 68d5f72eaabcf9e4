#pragma once

#include "data/history.h"

#include <QWidget>

class Workspace;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

// 历史记录 over the whole database (系统设置, level 1): every change, newest first, filtered
// by table, user and date; 导出 writes the entries shown into a sheet (times in UTC,
// every value with its kind, as stored).
class FrmHistory : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmHistory)

public:
    explicit FrmHistory(Workspace& workspace, QWidget* parent = nullptr);

    // The filter the boxes give (the dates are local days, both included).
    HistoryFilter filter() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void query();
    void exportSheet();

    Workspace& m_workspace;
    QComboBox* m_table = nullptr;
    QComboBox* m_user = nullptr;
    QCheckBox* m_byDate = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QPushButton* m_query = nullptr;
    QPushButton* m_export = nullptr;
    QTableView* m_grid = nullptr;
    QStandardItemModel* m_model = nullptr;
    HistoryFilter m_shown; // the filter of the entries in the grid (the last 查询)
    bool m_loaded = false;
};

// What the lists offer for "every table" and "every user".
inline const QString AllEntriesText = QStringLiteral("(全部)");
