#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class QTableView;
class Recordset;
class RecordsetModel;
class Workspace;

// A viewer of one table, in a grid, with the table's name and its numbers of rows and
// columns in the caption. The table is read again each time the window becomes active.
// Any number of viewers may be open, several on the same table too.
class FrmView : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmView)

public:
    FrmView(Workspace& workspace, const QString& tableName, QWidget* parent = nullptr);
    ~FrmView() override;

    QString tableName() const { return m_table; }
    Recordset* recordset() const { return m_rs.get(); }
    int activations() const { return m_activations; }

    // Reads the table again and sets the caption (what activation does).
    void activate();

    // The caption's first part: the table name without "xls" and "tbl".
    static QString baseCaption(const QString& tableName);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Workspace& m_workspace;
    QString m_table;
    QTableView* m_grid = nullptr;
    std::unique_ptr<Recordset> m_rs;
    RecordsetModel* m_model = nullptr;
    bool m_loaded = false;
    bool m_inSubWindow = false;
    int m_activations = 0;
};
