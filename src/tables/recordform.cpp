#include "tables/recordform.h"

#include "controls/formwidgets.h"
#include "controls/gridcopy.h"
#include "controls/inputguards.h"
#include "controls/keycodes.h"
#include "data/crossdelete.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/recordsetmodel.h"
#include "data/workspace.h"
#include "forms/formhelpers.h"
#include "forms/historydialog.h"
#include "forms/importpreview.h"
#include "forms/progressdialog.h"
#include "forms/windowsupport.h"
#include "platform/dberror.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "platform/twips.h"
#include "tables/gridcolumns.h"
#include "tables/recordbinder.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <exception>

namespace {

constexpr int BarHeight = 300; // twips, both bars
constexpr int BarGap = 30;     // twips between a command bar button and the bar below

enum NavKind { NavFirst, NavPrevious, NavNext, NavLast };

// Arrows to first, previous, next and last, drawn rather than shipped as files.
QIcon navIcon(int kind) {
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    const bool left = kind == NavFirst || kind == NavPrevious;
    QPainterPath arrow;
    if (left) {
        arrow.moveTo(10.5, 2);
        arrow.lineTo(4.5, 7);
        arrow.lineTo(10.5, 12);
    } else {
        arrow.moveTo(3.5, 2);
        arrow.lineTo(9.5, 7);
        arrow.lineTo(3.5, 12);
    }
    arrow.closeSubpath();
    p.drawPath(arrow);
    if (kind == NavFirst)
        p.drawRect(QRectF(2, 2, 1.8, 10));
    if (kind == NavLast)
        p.drawRect(QRectF(10.2, 2, 1.8, 10));
    return QIcon(pm);
}

// A combo box or a part of one (an editable combo's text box).
bool insideComboBox(const QObject* o) {
    for (; o && !(o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()); o = o->parent())
        if (qobject_cast<const QComboBox*>(o))
            return true;
    return false;
}

// The window's scrolled area. It takes no focus and leaves the keys alone: the key table
// moves the record with them, and a key the focused box ignored goes on to the window.
// The wheel comes only when the control under the mouse did not scroll with it.
class ContentScrollArea : public QScrollArea {
public:
    explicit ContentScrollArea(QWidget* parent) : QScrollArea(parent) {
        setObjectName(QStringLiteral("scrContent"));
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setWidgetResizable(false);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override { event->ignore(); }
};

// Runs a step whose database errors are ignored; any other fault is not.
template <class F> void quietly(F&& f) {
    try {
        f();
    } catch (const DbError&) {
    }
}

} // namespace

RecordForm::RecordForm(Workspace& workspace, const QString& objectName, const QString& caption,
                       int designWidth, int designHeight, int gridTop, QWidget* parent)
    : QDialog(parent), m_binder(new RecordBinder(this)), m_workspace(workspace),
      m_gridTop(gridTop) {
    setObjectName(objectName);
    setWindowTitle(caption);
    setSizeGripEnabled(false);
    // Minimise and maximise as any window of its own; the opener decides on modality.
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    m_designSize = twipsSize(designWidth, designHeight);
    resize(m_designSize);

    // The controls sit on a content widget at least as large as the design: a window
    // made smaller (a small screen, a large scale) scrolls rather than hides them.
    m_scroll = new ContentScrollArea(this);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("picContent"));
    m_content->resize(m_designSize);
    m_scroll->setWidget(m_content);
    m_scroll->setGeometry(rect());

    m_grid = new QTableView(m_content);
    m_grid->setObjectName(QStringLiteral("grdDataGrid"));
    m_grid->setGeometry(0, twips(gridTop), width(), twips(1000));
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The window's own code never writes through the grid; the boxes are for editing.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setAlternatingRowColors(false);
    m_grid->verticalHeader()->setDefaultSectionSize(twips(255));
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->horizontalHeader()->setHighlightSections(false);
    // A typed character would move the record to the row it begins.
    DiscardTypedCharacters(m_grid);
    CopyCellsOnCopyKey(m_grid);

    m_picButtons = new QWidget(m_content);
    m_picButtons->setObjectName(QStringLiteral("picButtons"));
    m_picStatBox = new QWidget(m_content);
    m_picStatBox->setObjectName(QStringLiteral("picStatBox"));

    m_cmdAdd =
        makeBarButton(m_picButtons, QStringLiteral("cmdAdd"), QStringLiteral("添加(&A)"), 59);
    m_cmdEdit =
        makeBarButton(m_picButtons, QStringLiteral("cmdEdit"), QStringLiteral("编辑(&E)"), 1213);
    m_cmdDelete =
        makeBarButton(m_picButtons, QStringLiteral("cmdDelete"), QStringLiteral("删除(&D)"), 2367);
    m_cmdRefresh =
        makeBarButton(m_picButtons, QStringLiteral("cmdRefresh"), QStringLiteral("刷新(&R)"), 3521);
    m_cmdClose =
        makeBarButton(m_picButtons, QStringLiteral("cmdClose"), QStringLiteral("关闭(&C)"), 4675);
    m_cmdUpdate =
        makeBarButton(m_picButtons, QStringLiteral("cmdUpdate"), QStringLiteral("更新(&U)"), 59);
    m_cmdCancel =
        makeBarButton(m_picButtons, QStringLiteral("cmdCancel"), QStringLiteral("取消(&C)"), 1213);
    m_cmdUpdate->hide();
    m_cmdCancel->hide();

    m_cmdFirst = makeNavButton(QStringLiteral("cmdFirst"), 0, NavFirst);
    m_cmdPrevious = makeNavButton(QStringLiteral("cmdPrevious"), 345, NavPrevious);
    m_cmdNext = makeNavButton(QStringLiteral("cmdNext"), 4200, NavNext);
    m_cmdLast = makeNavButton(QStringLiteral("cmdLast"), 4545, NavLast);
    m_lblStatus = new QLabel(m_picStatBox);
    m_lblStatus->setObjectName(QStringLiteral("lblStatus"));
    m_lblStatus->setGeometry(twipsRect(690, 0, 3360, 285));
    m_lblStatus->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_lblStatus->setAutoFillBackground(true);
    QPalette pal = m_lblStatus->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_lblStatus->setPalette(pal);

    connect(m_cmdAdd, &QPushButton::clicked, this, &RecordForm::addRecord);
    connect(m_cmdEdit, &QPushButton::clicked, this, &RecordForm::editRecord);
    connect(m_cmdUpdate, &QPushButton::clicked, this, &RecordForm::updateRecord);
    connect(m_cmdCancel, &QPushButton::clicked, this, &RecordForm::cancelRecord);
    connect(m_cmdDelete, &QPushButton::clicked, this, &RecordForm::deleteRecord);
    connect(m_cmdRefresh, &QPushButton::clicked, this, &RecordForm::refreshRecords);
    connect(m_cmdClose, &QPushButton::clicked, this, &RecordForm::closeForm);
    connect(m_cmdFirst, &QPushButton::clicked, this, &RecordForm::moveFirst);
    connect(m_cmdPrevious, &QPushButton::clicked, this, &RecordForm::movePrevious);
    connect(m_cmdNext, &QPushButton::clicked, this, &RecordForm::moveNext);
    connect(m_cmdLast, &QPushButton::clicked, this, &RecordForm::moveLast);

    // The current record's history, beside the moves.
    m_cmdHistory = new QPushButton(QStringLiteral("历史记录"), m_picStatBox);
    m_cmdHistory->setObjectName(QStringLiteral("cmdHistory"));
    m_cmdHistory->setGeometry(twipsRect(5010, 0, 990, 300));
    m_cmdHistory->setAutoDefault(false);
    connect(m_cmdHistory, &QPushButton::clicked, this, &RecordForm::showHistory);

    applyResizeRule();
}

RecordForm::~RecordForm() {
    // The grid and the binder let go of the recordset before it goes.
    if (m_grid)
        m_grid->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    m_binder->setRecordset(nullptr);
}

QPushButton* RecordForm::makeBarButton(QWidget* bar, const QString& name, const QString& text,
                                       int left, int width, int height) {
    auto* b = new QPushButton(text, bar);
    b->setObjectName(name);
    // A gap under the command bar's buttons: the navigation bar below never covers them.
    b->setGeometry(twipsRect(left, 0, width, std::min(height, BarHeight - BarGap)));
    b->setAutoDefault(false);
    return b;
}

QPushButton* RecordForm::makeNavButton(const QString& name, int left, int kind) {
    auto* b = new QPushButton(m_picStatBox);
    b->setObjectName(name);
    b->setGeometry(twipsRect(left, 0, 345, 300));
    b->setIcon(navIcon(kind));
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus); // picture buttons: they never take the focus from a box
    return b;
}

QLabel* RecordForm::makeLabel(int index, const QString& text, int labelLeft, int top, int boxLeft,
                              int height) {
    auto* label = new QLabel(text, m_content);
    label->setObjectName(QStringLiteral("lblLabels(%1)").arg(index));
    label->setGeometry(twipsRect(labelLeft, top, std::max(boxLeft - labelLeft - 30, 300), height));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The captions were laid out for a smaller system font: one that does not fit beside
    // its box is drawn smaller rather than cut off.
    QFont font = label->font();
    while (QFontMetrics(font).horizontalAdvance(text) > label->width() && font.pointSizeF() > 6.5)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    if (font != label->font())
        label->setFont(font);
    m_labels[index] = label;
    return label;
}

QLineEdit* RecordForm::addTextField(int index, const QString& column, int top, int labelLeft,
                                    int boxLeft, int width, int height, const QString& caption) {
    makeLabel(index, caption.isEmpty() ? column + QStringLiteral(":") : caption, labelLeft, top,
              boxLeft, height);
    auto* box = new QLineEdit(m_content);
    box->setObjectName(QStringLiteral("txtFields(%1)").arg(index));
    box->setGeometry(twipsRect(boxLeft, top, width, height));
    box->setProperty("DataField", column);
    m_fields[index] = box;
    m_columns[index] = column;
    return box;
}

QPlainTextEdit* RecordForm::addMemoField(int index, const QString& column, int top, int labelLeft,
                                         int boxLeft, int width, int height,
                                         const QString& caption) {
    makeLabel(index, caption.isEmpty() ? column + QStringLiteral(":") : caption, labelLeft, top,
              boxLeft, std::min(height, 285));
    auto* box = new QPlainTextEdit(m_content);
    box->setObjectName(QStringLiteral("txtFields(%1)").arg(index));
    box->setGeometry(twipsRect(boxLeft, top, width, height));
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setTabChangesFocus(true);
    box->setProperty("DataField", column);
    m_fields[index] = box;
    m_columns[index] = column;
    return box;
}

QCheckBox* RecordForm::addCheckField(int index, const QString& column, int top, int labelLeft,
                                     int boxLeft, int width, int height, const QString& caption) {
    makeLabel(index, caption.isEmpty() ? column + QStringLiteral(":") : caption, labelLeft, top,
              boxLeft, height);
    auto* box = new QCheckBox(m_content);
    box->setObjectName(QStringLiteral("chkFields(%1)").arg(index));
    box->setGeometry(twipsRect(boxLeft, top, width, height));
    box->setProperty("DataField", column);
    m_fields[-1 - index] = box; // check boxes share indexes with text boxes
    m_columns[-1 - index] = column;
    return box;
}

QPushButton* RecordForm::addOwnButton(QWidget* parent, const QString& objectName,
                                      const QString& text, int left, int top, int width,
                                      int height) {
    if (parent == this)
        parent = m_content;
    auto* b = new QPushButton(text, parent);
    b->setObjectName(objectName);
    // In the command bar a button is as high as the bar's own.
    if (parent == m_picButtons)
        height = std::min(height, BarHeight - BarGap);
    b->setGeometry(twipsRect(left, top, width, height));
    b->setAutoDefault(false);
    return b;
}

void RecordForm::enableImport(const QString& table, int left) {
    m_importTable = table;
    m_cmdImport = addOwnButton(m_picButtons, QStringLiteral("cmdImport"),
                               QStringLiteral("导入文件…"), left, 0, 1095, 300);
    connect(m_cmdImport, &QPushButton::clicked, this, &RecordForm::importFile);
    auto* paste = new QAction(QStringLiteral("粘贴行(&P)"), m_grid);
    auto* file = new QAction(QStringLiteral("导入文件(&F)…"), m_grid);
    connect(paste, &QAction::triggered, this, &RecordForm::pasteRows);
    connect(file, &QAction::triggered, this, &RecordForm::importFile);
    m_grid->addActions({paste, file});
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    OnPasteKey(m_grid, [this] { pasteRows(); });
}

bool RecordForm::readyToImport() {
    if (m_importTable.isEmpty())
        return false;
    if (m_isAdding || m_isEditing) {
        ShowMsg(QStringLiteral("请先更新或取消正在编辑的记录,再导入"), 64);
        return false;
    }
    return true;
}

void RecordForm::importFile() {
    if (!readyToImport())
        return;
    // Not one guarded action: each step of the preview is one of its own, with its own
    // lock wait.
    if (ImportFileInto(m_workspace.db(), this, m_importTable) > 0)
        refreshRecords();
}

void RecordForm::pasteRows() {
    if (!readyToImport())
        return;
    if (PasteInto(m_workspace.db(), this, m_importTable) > 0)
        refreshRecords();
}

QLineEdit* RecordForm::txtFields(int index) const {
    auto it = m_fields.find(index);
    return it == m_fields.end() ? nullptr : qobject_cast<QLineEdit*>(it->second);
}

QCheckBox* RecordForm::chkFields(int index) const {
    auto it = m_fields.find(-1 - index);
    return it == m_fields.end() ? nullptr : qobject_cast<QCheckBox*>(it->second);
}

QLabel* RecordForm::lblLabels(int index) const {
    auto it = m_labels.find(index);
    return it == m_labels.end() ? nullptr : it->second;
}

Recordset& RecordForm::rs() const {
    if (!m_rs)
        throw DbError(QStringLiteral("数据表没有打开"));
    return *m_rs;
}

// ---------------------------------------------------------------------------------------
// Load and unload

void RecordForm::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    m_unloading = false;
    m_isEditing = false;
    m_isAdding = false;
    m_returnBookmark = 0;
    adoptChildren();
    installKeyPreview(this);

    // Release what an earlier opening of this window held.
    m_grid->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    m_binder->setRecordset(nullptr);
    m_rs.reset();

    Guarded([&] {
        InitChildForm(m_workspace.db(), this);
        afterPlacement();
        try {
            m_rs = ReadWithProgress(this, windowTitle(), [&] { return openQuery(); });
        } catch (const WorkCancelled&) {
            // Stopped before all its rows came, the window shows none: it closes.
            CloseFormWindow(this);
            throw;
        }
        Recordset* r = m_rs.get();
        connect(r, &Recordset::MoveComplete, this, &RecordForm::onMoveComplete);

        // Bind the boxes (once: the binder keeps them across openings).
        if (!m_boxesBound) {
            for (const auto& [key, widget] : m_fields) {
                const QString& column = m_columns[key];
                if (auto* line = qobject_cast<QLineEdit*>(widget)) {
                    m_binder->bind(line, column,
                                   m_anyChange.count(key) ? RecordBinder::Trigger::AnyChange
                                                          : RecordBinder::Trigger::Typed);
                    if (const auto digits = m_shownDigits.find(key); digits != m_shownDigits.end())
                        m_binder->setShownDigits(line, digits->second);
                } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
                    m_binder->bind(memo, column);
                else if (auto* check = qobject_cast<QCheckBox*>(widget))
                    m_binder->bind(check, column);
            }
            m_boxesBound = true;
        }
        m_binder->setRecordset(r);

        m_model = new RecordsetModel(r, this);
        ShowRefusedEdits(m_model);
        m_grid->setModel(m_model);
        FitColumnsToCaptions(m_grid);
        connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current, const QModelIndex&) {
                    if (!m_syncingGrid && current.isValid())
                        gridRowChosen(current.row());
                });
    });
    setBrowseButtons(true);
    // The window shows its first row: the status label and the window's own step follow
    // it as after any move.
    onMoveComplete();
    applyResizeRule();
}

void RecordForm::adoptChildren() {
    // In their order, so that the one over another stays over it; the tab order is the
    // window's and stays as it is.
    const auto children = this->children();
    for (QObject* o : children) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w == m_scroll || w->isWindow())
            continue;
        const bool hidden = w->isHidden();
        const QRect geometry = w->geometry();
        w->setParent(m_content);
        w->setGeometry(geometry);
        if (!hidden)
            w->show();
    }
}

void RecordForm::showEvent(QShowEvent* event) {
    adoptChildren();
    QDialog::showEvent(event);
    if (!m_loaded)
        load();
}

bool RecordForm::hasUnsavedChanges() const {
    return m_rs && (m_rs->hasPendingChanges() || m_binder->hasRefusedText());
}

bool RecordForm::settleUnsavedChanges() {
    if (!hasUnsavedChanges())
        return true;
    const QPointer<RecordForm> alive(this);
    const int answer = AskSaveBeforeClose();
    if (!alive)
        return false;
    switch (answer) {
    case 6:
        // A failed save has shown its error; the window stays open in its mode.
        updateRecord();
        return !hasUnsavedChanges();
    case 7:
        cancelRecord();
        return true;
    default:
        return false;
    }
}

void RecordForm::done(int result) {
    // Every way of closing ends here: 关闭, Esc, the frame, and the main window closing.
    // The recordset goes with the window: what was typed and not yet written is saved or
    // dropped as the user says, never lost unasked.
    if (m_loaded && !m_unloading) {
        if (m_askingToClose)
            return;
        m_askingToClose = true;
        const QPointer<RecordForm> alive(this);
        const bool settled = settleUnsavedChanges();
        if (!alive)
            return;
        m_askingToClose = false;
        if (!settled)
            return;
    }
    if (m_loaded && !m_unloading) {
        m_unloading = true;
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        quietly([&] { atUnload(); });
        m_loaded = false;
    }
    QDialog::done(result);
    // In the main window's client area the frame around the window closes with it.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
}

// ---------------------------------------------------------------------------------------
// Browse and edit forms

void RecordForm::setBrowseButtons(bool browse) {
    m_cmdAdd->setVisible(browse);
    m_cmdEdit->setVisible(browse);
    m_cmdDelete->setVisible(browse);
    m_cmdClose->setVisible(browse);
    m_cmdRefresh->setVisible(browse);
    m_cmdUpdate->setVisible(!browse);
    m_cmdCancel->setVisible(!browse);
    m_cmdNext->setEnabled(browse);
    m_cmdFirst->setEnabled(browse);
    m_cmdLast->setEnabled(browse);
    m_cmdPrevious->setEnabled(browse);
}

void RecordForm::addRecord() {
    Guarded([&] {
        Recordset& r = rs();
        m_binder->ensureAccepted();
        if (!(r.isBOF() && r.isEOF()))
            m_returnBookmark = r.Bookmark();
        r.AddNew();
        m_lblStatus->setText(QStringLiteral("添加记录"));
        m_isAdding = true;
        setBrowseButtons(false);
    });
}

void RecordForm::editRecord() {
    Guarded([&] {
        m_lblStatus->setText(QStringLiteral("编辑记录"));
        m_isEditing = true;
        setBrowseButtons(false);
    });
}

void RecordForm::updateRecord() {
    const QPointer<RecordForm> alive(this);
    Guarded([&] {
        Recordset& r = rs();
        m_binder->ensureAccepted();
        r.UpdateBatch();
        afterUpdate();
        // A window's step may show a message, while which the window can be closed.
        if (!alive)
            return;
        if (m_isAdding)
            r.MoveLast();
        m_isEditing = false;
        m_isAdding = false;
        setBrowseButtons(true);
        // Saved in place (no move follows an edit): browsing shows the record's position.
        m_lblStatus->setText(QStringLiteral("Record: ") + QString::number(r.AbsolutePosition()));
    });
}

void RecordForm::cancelRecord() {
    // Every step runs; errors are not reported.
    quietly([&] { setBrowseButtons(true); });
    m_isEditing = false;
    m_isAdding = false;
    quietly([&] { rs().CancelUpdate(); });
    quietly([&] {
        if (m_returnBookmark > 0)
            rs().setBookmark(m_returnBookmark);
        else
            rs().MoveFirst();
    });
    // The boxes show the record as it is now, whatever of the above failed.
    quietly([&] { m_binder->refresh(); });
}

void RecordForm::deleteRecord() {
    Guarded([&] {
        Recordset& r = rs();
        if (!r.hasCurrent())
            throw DbError(Recordset::NoCurrentRecordText);
        deleteCurrent(r);
        r.MoveNext();
        // The only record gone leaves nothing to move to, which is no error.
        if (r.isEOF() && r.RecordCount() > 0)
            r.MoveLast();
    });
}

void RecordForm::deleteCurrent(Recordset& r) {
    DeleteCurrentRecord(r);
}

void RecordForm::showHistory() {
    const QPointer<RecordForm> alive(this);
    Guarded([&] {
        Recordset& r = rs();
        if (!r.hasCurrent() || r.RowKey() == 0)
            throw DbError(NoRecordForHistoryMessage);
        HistoryDialog dialog(
            m_workspace.db(), m_workspace.session(), r.tableName(), r.RowKey(), windowTitle(),
            [this, alive](const HistoryEntry& e) {
                if (alive)
                    restoreValue(e);
            },
            this);
        dialog.exec();
    });
}

// The old value of an entry back into the current record as a new edit: through the
// recordset, so the optimistic check guards against a change made meanwhile, and recorded
// as 恢复.
void RecordForm::restoreValue(const HistoryEntry& entry) {
    Recordset& r = rs();
    if (m_isAdding || m_isEditing || r.hasPendingChanges())
        throw DbError(RestoreWhileEditingMessage);
    if (!r.hasCurrent() || r.RowKey() != entry.key.value_or(-1))
        throw DbError(NoRecordForHistoryMessage);
    r.setValue(entry.column, FromHistoryValue(entry.before));
    r.setChangeAction(entry.column, ChangeAction::Restored);
    try {
        r.UpdateBatch();
    } catch (...) {
        r.CancelUpdate();
        m_binder->refresh();
        throw;
    }
    m_binder->refresh();
}

void RecordForm::refreshRecords() {
    Guarded([&] {
        Recordset& r = rs();
        m_binder->ensureAccepted();
        // Stopped, the rows read before stay.
        ReadWithProgress(this, windowTitle(), [&] { r.Requery(); });
    });
}

void RecordForm::closeForm() {
    close();
}

// ---------------------------------------------------------------------------------------
// Navigation

void RecordForm::moveFirst() {
    Guarded([&] {
        m_binder->ensureAccepted();
        rs().MoveFirst();
    });
}

void RecordForm::moveLast() {
    Guarded([&] {
        m_binder->ensureAccepted();
        rs().MoveLast();
    });
}

void RecordForm::moveNext() {
    Guarded([&] {
        Recordset& r = rs();
        m_binder->ensureAccepted();
        if (!r.isEOF())
            r.MoveNext();
        if (r.isEOF() && r.RecordCount() > 0) {
            Dialogs().beep();
            r.MoveLast();
        }
    });
}

void RecordForm::movePrevious() {
    Guarded([&] {
        Recordset& r = rs();
        m_binder->ensureAccepted();
        if (!r.isBOF())
            r.MovePrevious();
        if (r.isBOF() && r.RecordCount() > 0) {
            Dialogs().beep();
            r.MoveFirst();
        }
    });
}

void RecordForm::onMoveComplete() {
    if (m_rs)
        m_lblStatus->setText(QStringLiteral("Record: ") +
                             QString::number(m_rs->AbsolutePosition()));
    syncGrid();
    quietly([&] { afterMove(); });
}

void RecordForm::syncGrid() {
    if (!m_model || !m_rs || !m_grid->selectionModel())
        return;
    m_syncingGrid = true;
    const int row = m_rs->visibleRow();
    if (row >= 0 && row < m_model->rowCount()) {
        const int column = std::max(0, m_grid->currentIndex().column());
        const QModelIndex index = m_model->index(row, column);
        m_grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
        m_grid->scrollTo(index);
    } else {
        m_grid->selectionModel()->clearSelection();
    }
    m_syncingGrid = false;
}

void RecordForm::gridRowChosen(int row) {
    if (!m_rs || row == m_rs->visibleRow())
        return;
    const bool moved = Guarded([&] {
        m_binder->ensureAccepted();
        m_rs->moveToRow(row);
    });
    if (!moved)
        syncGrid(); // the row could not be left: the grid marks it again
}

// ---------------------------------------------------------------------------------------
// Keys

bool RecordForm::keyDown(int keyCode, int shift) {
    if (m_isEditing || m_isAdding)
        return false;
    const bool ctrlAlone = shift == 2;
    switch (keyCode) {
    case KeyCode::Escape:
        closeForm();
        return true;
    case KeyCode::End:
        moveLast();
        return true;
    case KeyCode::Home:
        moveFirst();
        return true;
    case KeyCode::Up:
    case KeyCode::PageUp:
        if (ctrlAlone)
            moveFirst();
        else
            movePrevious();
        return true;
    case KeyCode::Down:
    case KeyCode::PageDown:
        if (ctrlAlone)
            moveLast();
        else
            moveNext();
        return true;
    default:
        return false;
    }
}

void RecordForm::installKeyPreview(QWidget* root) {
    root->installEventFilter(this);
    const auto children = root->findChildren<QWidget*>();
    for (QWidget* w : children)
        w->installEventFilter(this);
}

bool RecordForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
        m_keyEvent = nullptr;
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // A key the focused control ignored comes by again at each of its parents.
    if (key == m_keyEvent && m_keyReceiver && watched != m_keyReceiver) {
        auto* w = qobject_cast<QWidget*>(watched);
        auto* first = qobject_cast<QWidget*>(m_keyReceiver.data());
        if (w && first && w->isAncestorOf(first))
            return QDialog::eventFilter(watched, event);
    }
    m_keyEvent = key;
    m_keyReceiver = watched;
    const int code = VirtualKey(key);
    if (code == 0)
        return QDialog::eventFilter(watched, event);
    const QPointer<QObject> guard(watched);
    const bool handled = keyDown(code, ShiftMask(key->modifiers()));
    // The key goes on to the focused control, except to the grid, whose own moves would
    // move the record a second time, and to a name list, whose own handling would choose
    // a name for the record just moved to and so rename it.
    if (handled && guard && m_grid && (watched == m_grid || watched == m_grid->viewport()))
        return true;
    if (handled && guard && insideComboBox(watched))
        return true;
    return QDialog::eventFilter(watched, event);
}

void RecordForm::keyPressEvent(QKeyEvent* event) {
    // Esc is the key table's (it closes only while browsing), and no button is pressed by
    // Enter: the dialog's own handling of both keys is left out.
    event->ignore();
}

// ---------------------------------------------------------------------------------------
// Resize

void RecordForm::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    applyResizeRule();
}

void RecordForm::applyResizeRule() {
    // The content keeps at least the designed size; the window shows it whole at that size
    // or larger, and scrolls it when smaller.
    const int sbWidth = m_scroll->verticalScrollBar()->sizeHint().width();
    const int sbHeight = m_scroll->horizontalScrollBar()->sizeHint().height();
    const int bar = twips(BarHeight);
    const int belowGrid = twips(30 + BarHeight + BarHeight);
    const int gridTop = twips(m_gridTop);
    bool hBar = m_designSize.width() > width();
    bool vBar = false;
    int shownHeight = 0;
    int gridHeight = 0;
    int neededHeight = 0;
    const auto fitHeight = [&] {
        shownHeight = height() - (hBar ? sbHeight : 0);
        // 2. The grid fills the height between its top and the bars; too low a window
        //    keeps the grid's height.
        const int ruled = toTwips(shownHeight) - m_gridTop - 30 - BarHeight - BarHeight;
        gridHeight = ruled >= 0 ? twips(ruled) : m_grid->height();
        neededHeight = std::max(m_designSize.height(), gridTop + gridHeight + belowGrid);
        vBar = neededHeight > shownHeight;
    };
    fitHeight();
    if (vBar && !hBar && m_designSize.width() > width() - sbWidth) {
        hBar = true;
        fitHeight();
    }
    const int contentWidth = std::max(m_designSize.width(), width() - (vBar ? sbWidth : 0));
    const int contentHeight = std::max(neededHeight, shownHeight);
    m_scroll->setGeometry(rect());
    m_content->resize(contentWidth, contentHeight);

    // The two bars keep to the bottom, the navigation bar lowest.
    m_picStatBox->setGeometry(0, contentHeight - bar, contentWidth, bar);
    m_picButtons->setGeometry(0, contentHeight - 2 * bar, contentWidth, bar);

    // 1. The grid takes the inner width (the window's, where it is narrower than the
    //    content, so that the grid's own scroll bars stay in sight) and the height down
    //    to the bars.
    m_grid->setGeometry(0, gridTop, std::min(width(), contentWidth),
                        contentHeight - gridTop - belowGrid);
    // 3. The status label: the outer width less 1500; a narrower window keeps its width.
    const QWidget* outer = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
    const int labelWidth = toTwips(outer->frameGeometry().width()) - 1500;
    if (labelWidth >= 0)
        m_lblStatus->resize(twips(labelWidth), m_lblStatus->height());
    // 4. and 5. The next and last buttons follow it, side by side (the design's overlap
    //    of five twips would put one pixel of the one under the other).
    const int nextLeft = toTwips(m_lblStatus->width()) + 700;
    m_cmdNext->move(twips(nextLeft), 0);
    m_cmdLast->move(m_cmdNext->geometry().right() + 1, 0);
}
