#pragma once

#include <QString>
#include <QWidget>
#include <memory>

class Workspace;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class Recordset;
class UsrBar;

// One of the two catalogue lists (raw materials, weaves): the names of a table shown as
// icons, with adding, renaming and deleting by name through the record toolbar. Both
// windows are this class over a different table; the factories give each its texts.
class FrmList : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FrmList)

public:
    // What tells the two lists apart.
    struct Definition {
        QString objectName;       // "frmClass"
        QString caption;          // window caption
        QString label;            // caption of the name box
        QString table;            // "tblClass"
        QString column;           // the name column
        QString duplicateMessage; // adding a name that is present
    };

    static const Definition& classDefinition();
    static const Definition& subjectDefinition();
    static FrmList* createClassList(Workspace& workspace, QWidget* parent = nullptr);
    static FrmList* createSubjectList(Workspace& workspace, QWidget* parent = nullptr);

    FrmList(Workspace& workspace, const Definition& definition, QWidget* parent = nullptr);
    ~FrmList() override;

    const Definition& definition() const { return m_def; }

    // Reloads the list from the table.
    void ListViewLoadData();
    // The id of the entry last clicked, as text (also the window's "Tag").
    QString selectedId() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The name box holds a name that 保存 would write: a new one, or a new name for the
    // entry chosen.
    bool hasTypedChanges() const;
    bool ensureLoaded();
    void load();
    void layoutList();
    void itemClicked(QListWidgetItem* item);
    void addNew();
    void save();
    void saveInTransaction(int state);
    void deleteData();

    Workspace& m_workspace;
    Definition m_def;
    QLabel* m_label = nullptr;
    QLineEdit* m_name = nullptr;
    UsrBar* m_bar = nullptr;
    QListWidget* m_list = nullptr;
    std::unique_ptr<Recordset> m_rs;
    bool m_loadStarted = false;
    bool m_refused = false;
};
