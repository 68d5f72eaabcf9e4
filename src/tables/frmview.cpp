/*
 * Shows one table in a grid without editing and reads it again on activation. showEvent does the
 * one-time set-up and finds out whether the window sits in an MDI sub-window; from then on
 * activation is heard either from that sub-window or through changeEvent, not both. Each way leads
 * to activate, which builds a new recordset and model and then drops the old pair. The model is
 * given a plain pointer to the recordset, so a model has to go before its recordset.
 */
#include "tables/frmview.h"

#include "controls/gridcopy.h"
#include "controls/inputguards.h"
#include "data/backend.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/recordsetmodel.h"
#include "data/tableimport.h"
#include "data/workspace.h"
#include "forms/formhelpers.h"
#include "forms/importpreview.h"
#include "platform/errorguard.h"
#include "platform/twips.h"
#include "tables/gridcolumns.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QTableView>
#include <QVBoxLayout>

FrmView::FrmView(Workspace& workspace, const QString& tableName, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_table(tableName) {
    setObjectName(QStringLiteral("frmView"));
    setWindowTitle(QStringLiteral("Form1"));
    setProperty("Tag", tableName);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(8.25);
    setFont(font);
    resize(twipsSize(6795, 4845));

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("DataGrid1"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CopyCellsOnCopyKey(m_grid);
    DiscardTypedCharacters(m_grid);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The super administrator brings rows in (the reference tables have no window of
    // their own); the table is read again afterwards.
    if (m_workspace.may(Permission::ImportIntoTables) && ImportTableNamed(tableName)) {
        // Shared by the menu actions and the paste key. The table is read again only if the import
        // reports more than zero; otherwise the grid keeps its rows.
        auto bringIn = [this](qint64 (*how)(clsCurrentDb&, QWidget*, const QString&)) {
            // each step of the preview is an action of its own
            if (how(m_workspace.db(), this, m_table) > 0)
                activate();
        };
        auto* paste = new QAction(QStringLiteral("粘贴行(&P)"), m_grid);
        auto* file = new QAction(QStringLiteral("导入文件(&F)…"), m_grid);
        connect(paste, &QAction::triggered, this, [bringIn] { bringIn(PasteInto); });
        connect(file, &QAction::triggered, this, [bringIn] { bringIn(ImportFileInto); });
        m_grid->addActions({paste, file});
        m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
        OnPasteKey(m_grid, [bringIn] { bringIn(PasteInto); });
    }
    // The grid fills the window from its top-left corner.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
}

// The model is a child of this widget, and children are deleted only after the members. Left to
// that, it would outlive m_rs, so it is deleted here while the recordset still exists.
FrmView::~FrmView() {
    m_grid->setModel(nullptr);
    delete m_model;
}

// Removes each occurrence, wherever it stands, in lower case only: "tbl线缝" becomes "线缝", while
// "TBL线缝" stays as it is.
QString FrmView::baseCaption(const QString& tableName) {
    QString caption = tableName;
    caption.remove(QStringLiteral("xls"), Qt::CaseSensitive);
    caption.remove(QStringLiteral("tbl"), Qt::CaseSensitive);
    return caption;
}

void FrmView::activate() {
    ++m_activations;
    const QString caption = baseCaption(m_table);
    setWindowTitle(caption);
    Guarded([&] {
        clsCurrentDb& db = m_workspace.db();
        auto rs = db.OpenRecordset(QStringLiteral("select * from ") + db.backend().quote(m_table));
        auto* model = new RecordsetModel(rs.get(), this);
        ShowRefusedEdits(model);
        m_grid->setModel(model);
        FitColumnsToCaptions(m_grid);
        // The grid already shows the new model, so the old one can go; its recordset follows when
        // m_rs is assigned. Moving the unique_ptr does not move the Recordset, so the pointer
        // given to the new model stays valid.
        delete m_model;
        m_model = model;
        m_rs = std::move(rs);
        setWindowTitle(caption + QStringLiteral(" 记录数 ") + QString::number(m_rs->RecordCount()) +
                       QStringLiteral("  列数 ") + QString::number(m_rs->fieldCount()));
    });
}

void FrmView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_loaded)
        return;
    // Show events come repeatedly; the flag keeps the set-up and the connection below from being
    // made twice.
    m_loaded = true;
    Guarded([&] { InitChildForm(m_workspace.db(), this); });
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        // In the main window's client area activation is the sub-window's.
        m_inSubWindow = true;
        connect(sub, &QMdiSubWindow::windowStateChanged, this,
                [this](Qt::WindowStates oldState, Qt::WindowStates newState) {
                    // Only the step from inactive to active counts: maximizing an already active
                    // sub-window changes its state too, but reads nothing.
                    if (!(oldState & Qt::WindowActive) && (newState & Qt::WindowActive))
                        activate();
                });
        // A sub-window that was active before the connection was made sends no signal for it, so
        // the first read is done here.
        if (sub->windowState() & Qt::WindowActive)
            activate();
    }
}

void FrmView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // ActivationChange also comes when the window loses activation; isActiveWindow lets only the
    // gain through.
    if (!m_inSubWindow && event->type() == QEvent::ActivationChange && isActiveWindow())
        activate();
}
