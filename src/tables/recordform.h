#pragma once

#include "data/history.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTableView;
class Recordset;
class RecordBinder;
class RecordsetModel;
class Workspace;

// The record window design shared by the engineering tables: one recordset per window,
// boxes bound to its columns, a grid over the same rows, a command bar (add, edit,
// delete, refresh, close; update and cancel while adding or editing), a navigation bar
// with a status label, the navigation keys and the resize rule. Errors of the bars'
// commands are shown with their own text (OK only, no icon, the program's title).
//
// A window supplies its query, its fields and, where it has them, its own steps after a
// move, before a delete, after an update and at unload, and buttons of its own.
//
// A dialog, so that the opener can show it modeless, run it modally or put it in the
// main window's client area. It loads when first shown, and again when shown after it
// was closed (a new recordset, the query's filter read again).
class RecordForm : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordForm)

public:
    ~RecordForm() override;

    // --- the window's parts (tests and the windows' own code)
    Recordset* recordset() const { return m_rs.get(); }
    RecordBinder* binder() const { return m_binder; }
    QLineEdit* txtFields(int index) const; // nullptr for a multi-line or missing box
    QCheckBox* chkFields(int index) const;
    QLabel* lblLabels(int index) const;
    // The other parts (the buttons, the status label "lblStatus", the scrolled area
    // "scrContent" with "picContent") are found by their object names.
    QTableView* grdDataGrid() const { return m_grid; }
    QWidget* picButtons() const { return m_picButtons; }
    QPushButton* cmdAdd() const { return m_cmdAdd; }
    QPushButton* cmdClose() const { return m_cmdClose; }

    bool isEditing() const { return m_isEditing; }
    bool isAdding() const { return m_isAdding; }
    qint64 returnBookmark() const { return m_returnBookmark; } // 0: none yet
    bool isLoaded() const { return m_loaded; }

    // Places the window, opens its query and binds the boxes and the grid. Runs by
    // itself at the first showing; errors are shown, the window then has no rows.
    void load();

    // The key table; shift is the bit mask 1 Shift, 2 Ctrl, 4 Alt. Returns true when the
    // key was one of the table's and the window was browsing.
    bool keyDown(int keyCode, int shift);
    void setBrowseButtons(bool browse);
    // Whether rows may come in now: an import table set and no record being added or edited
    // (else says so).
    bool readyToImport();

public slots:
    // Rows from a file or from the clipboard, through the preview (see enableImport).
    void importFile();
    void pasteRows();
    // The command bar.
    void addRecord();
    void editRecord();
    void updateRecord();
    void cancelRecord();
    void deleteRecord();
    void refreshRecords();
    void closeForm();
    // 历史记录: the current record's history; 恢复此值 writes an old value back.
    void showHistory();
    // The navigation bar.
    void moveFirst();
    void movePrevious();
    void moveNext();
    void moveLast();

protected:
    // designSize in twips, as the window was designed; gridTop: the grid's top in twips.
    // The window works in workspace: its database and its user's session.
    RecordForm(Workspace& workspace, const QString& objectName, const QString& caption,
               int designWidth, int designHeight, int gridTop, QWidget* parent);

    Workspace& workspace() const { return m_workspace; }

    // A box bound to column, its caption (column and ":" unless given) at labelLeft.
    // Positions and sizes in twips.
    QLineEdit* addTextField(int index, const QString& column, int top, int labelLeft, int boxLeft,
                            int width = 3375, int height = 285, const QString& caption = QString());
    QPlainTextEdit* addMemoField(int index, const QString& column, int top, int labelLeft,
                                 int boxLeft, int width, int height,
                                 const QString& caption = QString());
    QCheckBox* addCheckField(int index, const QString& column, int top, int labelLeft, int boxLeft,
                             int width = 3375, int height = 285,
                             const QString& caption = QString());
    // A button of the window's own, in parent (the window or the command bar); the
    // browse and edit forms leave it alone.
    QPushButton* addOwnButton(QWidget* parent, const QString& objectName, const QString& text,
                              int left, int top, int width = 990, int height = 360);
    // Rows come in from a spreadsheet into table: a 导入文件… button in the command bar
    // at left (twips), and the paste key and a menu on the grid. The window shows the
    // new rows afterwards.
    void enableImport(const QString& table, int left);

    // Text boxes written at any change of their text (by the program too), not only when
    // typed; set before load.
    void setWriteOnAnyChange(int index) { m_anyChange[index] = true; }
    // A number in this text box is shown with at most `digits` significant digits, as the
    // grid shows it; the field keeps its exact value. Set before load.
    void setShownDigits(int index, int digits) { m_shownDigits[index] = digits; }

    // --- what a window supplies
    // Opens the window's query (CurrentDb's OpenRecordset).
    virtual std::unique_ptr<Recordset> openQuery() = 0;
    // After InitChildForm, before the query is opened.
    virtual void afterPlacement() {}
    // After every completed move, once the status label shows the position. Errors are
    // ignored.
    virtual void afterMove() {}
    // Deletes the current record (with the rows of other tables that go with it: see
    // data/crossdelete.h), all or nothing.
    virtual void deleteCurrent(Recordset& r);
    // After a successful update, before the move to a new record.
    virtual void afterUpdate() {}
    // When the window closes.
    virtual void atUnload() {}

    // The recordset, or a DbError when the query could not be opened.
    Recordset& rs() const;

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    void done(int result) override;

private:
    QPushButton* makeBarButton(QWidget* bar, const QString& name, const QString& text, int left,
                               int width = 1095, int height = 300);
    QPushButton* makeNavButton(const QString& name, int left, int kind);
    QLabel* makeLabel(int index, const QString& text, int labelLeft, int top, int boxLeft,
                      int height);
    void applyResizeRule();
    // Moves the controls a window put straight on itself into the scrolled content.
    void adoptChildren();
    bool hasUnsavedChanges() const;
    // Before closing: true when nothing typed is left unsaved (saved, dropped or none).
    bool settleUnsavedChanges();
    void onMoveComplete();
    void restoreValue(const HistoryEntry& entry);
    void syncGrid();
    void gridRowChosen(int row);
    void installKeyPreview(QWidget* root);

    RecordBinder* m_binder = nullptr; // a child: lives as long as the window
    Workspace& m_workspace;
    std::unique_ptr<Recordset> m_rs;
    RecordsetModel* m_model = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QSize m_designSize; // pixels
    QTableView* m_grid = nullptr;
    QWidget* m_picButtons = nullptr;
    QWidget* m_picStatBox = nullptr;
    QLabel* m_lblStatus = nullptr;
    QPushButton* m_cmdImport = nullptr;
    QString m_importTable;
    QPushButton* m_cmdAdd = nullptr;
    QPushButton* m_cmdHistory = nullptr;
    QPushButton* m_cmdEdit = nullptr;
    QPushButton* m_cmdDelete = nullptr;
    QPushButton* m_cmdRefresh = nullptr;
    QPushButton* m_cmdClose = nullptr;
    QPushButton* m_cmdUpdate = nullptr;
    QPushButton* m_cmdCancel = nullptr;
    QPushButton* m_cmdFirst = nullptr;
    QPushButton* m_cmdPrevious = nullptr;
    QPushButton* m_cmdNext = nullptr;
    QPushButton* m_cmdLast = nullptr;

    std::map<int, QWidget*> m_fields;
    std::map<int, QLabel*> m_labels;
    std::map<int, QString> m_columns;
    std::map<int, bool> m_anyChange;
    std::map<int, int> m_shownDigits;

    int m_gridTop = 0; // twips
    bool m_isEditing = false;
    bool m_isAdding = false;
    qint64 m_returnBookmark = 0;
    bool m_loaded = false;
    bool m_boxesBound = false;
    bool m_unloading = false;
    bool m_askingToClose = false;
    bool m_syncingGrid = false;
    // The key press being delivered: a key that a box ignores travels on to the box's
    // parents, whose filters must not act on it a second time.
    const QKeyEvent* m_keyEvent = nullptr;
    QPointer<QObject> m_keyReceiver;
};
