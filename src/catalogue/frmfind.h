#pragma once

#include <QModelIndex>
#include <QString>
#include <QWidget>
#include <memory>

class Workspace;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;
class Recordset;
class RecordsetModel;
class UsrText;

// The fabric search window: fabrics of tblProduct whose number, name or file equals a
// typed text, or whose raw material or weave is the one named; a double-click on a row
// opens its photograph. The window writes nothing.
class FrmFind : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmFind)

public:
    explicit FrmFind(Workspace& workspace, QWidget* parent = nullptr);
    ~FrmFind() override;

    // The searches, as their buttons run them.
    void showAll();         // 全部
    void findByText();      // 查找
    void filterByClass();   // 原料筛选
    void filterBySubject(); // 组织筛选
    // The steps run each time the window becomes active: both lists refilled.
    void activate();

    // The column the search text is compared with: the caption of the selected option.
    QString searchColumn() const;
    Recordset* results() const { return m_rs.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool ensureLoaded();
    void filterByList(bool subject);
    void bindResults(std::unique_ptr<Recordset> rs);
    void gridDoubleClicked(const QModelIndex& index);

    Workspace& m_workspace;
    UsrText* m_text = nullptr;
    QRadioButton* m_options[3] = {};
    QPushButton* m_find = nullptr;
    QPushButton* m_all = nullptr;
    QComboBox* m_class = nullptr;
    QPushButton* m_classFilter = nullptr;
    QComboBox* m_subject = nullptr;
    QPushButton* m_subjectFilter = nullptr;
    QTableView* m_grid = nullptr;

    std::unique_ptr<Recordset> m_rs;
    RecordsetModel* m_model = nullptr;
    bool m_loadStarted = false;
    bool m_loaded = false;
};
