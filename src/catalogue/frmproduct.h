#pragma once

#include "data/history.h"

#include <QModelIndex>
#include <QWidget>
#include <memory>

class Workspace;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class Recordset;
class RecordsetModel;
class UsrBar;
class UsrText;

// The fabric entry window: number, name, raw material, weave, description and photograph
// of the fabrics in tblProduct, a grid of them all, and the record toolbar that drives
// adding, editing, saving and deleting.
class FrmProduct : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmProduct)

public:
    explicit FrmProduct(Workspace& workspace, QWidget* parent = nullptr);
    ~FrmProduct() override;

    // Shows the fabric recordset's current row in the fields.
    void LoadData();
    // Empties the fields; the combo lists stay.
    void ClearFields();
    // The steps run each time the window becomes active: both lists refilled, then the
    // current row shown again.
    void activate();

    Recordset* fabrics() const { return m_rs.get(); }
    bool isAdding() const { return m_adding; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The fields hold something that 保存 would write and that is not stored yet.
    bool hasTypedChanges() const;
    bool ensureLoaded();
    void load();
    void layoutGrid();
    void syncGrid();
    void recoverFabrics();
    void gridClicked(const QModelIndex& index);
    void addNew();
    void edit();
    void cancel();
    void save();
    void deleteData();
    void viewPicture();
    void importPicture();
    void print();
    void writeSheet();  // 面料报告 of the current fabric
    void showHistory(); // 历史记录 of the current fabric
    void restoreValue(const HistoryEntry& entry);
    void openList(bool subject);

    Workspace& m_workspace;
    QGroupBox* m_baseInfo = nullptr;
    UsrText* m_number = nullptr;
    QComboBox* m_class = nullptr;
    QPushButton* m_addClass = nullptr;
    QComboBox* m_subject = nullptr;
    QPushButton* m_addSubject = nullptr;
    UsrText* m_name = nullptr;
    QGroupBox* m_otherInfo = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QLabel* m_pictureHint = nullptr;
    UsrText* m_file = nullptr;
    QPushButton* m_viewPicture = nullptr;
    QPushButton* m_importPicture = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_sheet = nullptr;
    QPushButton* m_history = nullptr;
    UsrBar* m_bar = nullptr;
    QTableView* m_grid = nullptr;

    std::unique_ptr<Recordset> m_rs;
    RecordsetModel* m_model = nullptr;
    bool m_adding = false;
    bool m_loadStarted = false;
    bool m_refused = false;      // the user may not use the window
    bool m_changingRows = false; // the grid's moves come from the window's own work
};
