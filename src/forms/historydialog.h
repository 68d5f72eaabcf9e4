#pragma once

#include "data/history.h"

#include <QDialog>
#include <QList>
#include <functional>

class QPushButton;
class QStandardItemModel;
class Session;
class clsCurrentDb;
class QTableView;

// 历史记录 of one record: its history, newest first, in a grid (时间, 用户, 动作, 字段, 原值,
// 新值). For levels 1 and 2, 恢复此值 hands the chosen entry to the window's restore step,
// which writes its old value back as a new edit (recorded as 恢复); the grid then shows
// the record's history again.
class HistoryDialog : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryDialog)

public:
    using RestoreFn = std::function<void(const HistoryEntry&)>;

    // The history is read from db; session says whether the user may restore.
    HistoryDialog(clsCurrentDb& db, const Session& session, const QString& table, qint64 key,
                  const QString& caption, RestoreFn restore, QWidget* parent = nullptr);

    // Whether an entry's old value can be written back: a value of a column, never a
    // password.
    static bool Restorable(const HistoryEntry& entry);

    void load();

private:
    void restoreChosen();
    void updateButton();

    clsCurrentDb& m_db;
    const Session& m_session;
    QString m_table;
    qint64 m_key;
    RestoreFn m_restore;
    QTableView* m_grid = nullptr;
    QStandardItemModel* m_model = nullptr;
    QPushButton* m_cmdRestore = nullptr;
    QList<HistoryEntry> m_entries;
};

// A value of the history as a grid shows it (a null as nothing).
QString ShownHistoryValue(const HistoryValue& value);

// A read-only grid of history entries over model ("grdHistory"): whole rows selected,
// typed characters dropped, the last column stretched.
QTableView* NewHistoryGrid(QStandardItemModel* model, QWidget* parent);

inline const QString NoRecordForHistoryMessage = QStringLiteral("没有当前记录,无法查看历史记录。");
inline const QString RestoreWhileEditingMessage =
    QStringLiteral("请先更新或取消当前的编辑,再恢复历史中的值。");
