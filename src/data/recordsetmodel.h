#pragma once

#include <QAbstractTableModel>
#include <QPointer>

class Recordset;

// A grid's view of a recordset: the same rows (deleted ones gone, a row being added
// included) and the same current row. Editing a cell first makes its row current, so the
// recordset's save-on-leave applies, and then assigns the field. The recordset is not
// owned and must outlive the model, or be detached with setRecordset(nullptr).
class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordsetModel)

public:
    explicit RecordsetModel(Recordset* recordset = nullptr, QObject* parent = nullptr);
    ~RecordsetModel() override;

    void setRecordset(Recordset* recordset);
    Recordset* recordset() const;
    // The recordset's current row among the grid's rows, -1 when none.
    int currentRow() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Each cell's index carries a number mixed from its row and column. Qt hashes a model
    // index as 16 * row + column + that number: with the number zero, a table of more than
    // 16 columns crowds its hash table, and every cell that assistive technology holds (a
    // persistent index each) then costs time in proportion to all the others.
    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Errors (a refused value, a failed save on leaving the previous row) are announced by
    // editRefused before false is returned; the cell then keeps its old value.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    // After every move of the recordset, with currentRow().
    void currentRowChanged(int row);
    // An edit of a cell was refused, with the reason to show (Chinese); emitted inside
    // setData. The model shows nothing itself: a window's grid shows it (ShowRefusedEdits).
    void editRefused(const QString& reason);

private:
    void attach();
    void detach();

    QPointer<Recordset> m_rs;
    int m_rows = 0;    // rows as last announced to views
    int m_columns = 0; // fields as last announced
    QList<QMetaObject::Connection> m_connections;
};
