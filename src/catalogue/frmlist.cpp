/*
 * Shows the names of one database table as icons and lets a permitted user add, rename and delete
 * them through a toolbar. The first show checks the permission and opens the table into m_rs; the
 * list is filled from that recordset, and an icon carries its row's id. A click copies the name
 * into the name box and the id into the window's Tag. Saving an edit uses both, deleting uses the
 * name alone, and both write through m_rs inside a transaction. Afterwards the table is opened
 * again, also when the write threw.
 */
#include "catalogue/frmlist.h"

#include "controls/inputguards.h"
#include "controls/usrbar.h"
#include "data/currentdb.h"
#include "data/newrow.h"
#include "data/recordset.h"
#include "data/transaction.h"
#include "data/workspace.h"
#include "forms/formhelpers.h"
#include "forms/windowsupport.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "platform/twips.h"

#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPointer>
#include <QResizeEvent>
#include <QSet>

// The resources live in the static UI library: register them before the first icon.
static void initCatalogueResources() {
    // The initializer of a function-local static runs once, so later windows skip the
    // registration. Q_INIT_RESOURCE must not be used inside a namespace, hence this function's
    // place outside the one below.
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

const QString IdColumn = QStringLiteral("id");

// A row's id against the selected id text: numbers compare as numbers, a null or an
// unreadable text never matches.
bool sameId(const QVariant& rowId, const QString& selected) {
    // Tested before converting: a null of a numeric type can convert to 0 and would then match a
    // selected "0".
    if (rowId.isNull())
        return false;
    bool ok = false;
    // An empty text, as before the first click, fails to convert and so matches no row; "7"
    // becomes 7.0 and equals an integer id 7.
    const double wanted = selected.trimmed().toDouble(&ok);
    if (!ok)
        return false;
    bool rowOk = false;
    const double have = rowId.toDouble(&rowOk);
    return rowOk && have == wanted;
}

// The recordset's rows may no longer match the database after a failed write.
template <class Work> void reloadAfterFailure(FrmList* window, Work&& work) {
    // The bare throw passes the original exception on after the reload, so the caller's remaining
    // steps are skipped: in save() the toolbar does not get SaveStatic(true).
    try {
        work();
    } catch (...) {
        Guarded([window] { window->ListViewLoadData(); });
        throw;
    }
}

} // namespace

// The texts are matched to Definition's members by position. All are QString, so reordering the
// members would still compile and silently swap them.
const FrmList::Definition& FrmList::classDefinition() {
    static const Definition d{QStringLiteral("frmClass"), QStringLiteral("原料信息管理"),
                              QStringLiteral("原料名称"), QStringLiteral("tblClass"),
                              QStringLiteral("原料名称"), QStringLiteral("您选择的原料信息重复")};
    return d;
}

const FrmList::Definition& FrmList::subjectDefinition() {
    // Here the caption of the name box (组织名称) and the table's column (组织) differ, so database
    // access has to go through column, never label.
    static const Definition d{QStringLiteral("frmSubject"), QStringLiteral("组织信息管理"),
                              QStringLiteral("组织名称"),   QStringLiteral("tblSubject"),
                              QStringLiteral("组织"),       QStringLiteral("您选择的组织信息重复")};
    return d;
}

FrmList* FrmList::createClassList(Workspace& workspace, QWidget* parent) {
    return new FrmList(workspace, classDefinition(), parent);
}

FrmList* FrmList::createSubjectList(Workspace& workspace, QWidget* parent) {
    return new FrmList(workspace, subjectDefinition(), parent);
}

FrmList::FrmList(Workspace& workspace, const Definition& definition, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_def(definition) {
    initCatalogueResources();
    setObjectName(m_def.objectName);
    setWindowTitle(m_def.caption);
    resize(twipsSize(8235, 5355));

    m_label = new QLabel(m_def.label, this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setGeometry(twipsRect(120, 120, 735, 255));

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("txtClassName"));
    // Tag "1" marks a field that must be filled, for CheckRequired in save(). The window's own Tag
    // is something else: the id of the chosen entry.
    m_name->setProperty("Tag", QStringLiteral("1"));
    m_name->setGeometry(twipsRect(1200, 120, 1815, 270));

    m_bar = new UsrBar(m_workspace.session(), this);
    m_bar->setObjectName(QStringLiteral("usrBar1"));
    m_bar->move(twips(3120), twips(120));

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lvw"));
    m_list->setGeometry(twipsRect(240, 960, 4695, 3135));
    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(32, 32));
    m_list->setGridSize(QSize(96, 64));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setWordWrap(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The entry that 修改 and 删除 act on is the one clicked, never one a typed key found.
    DiscardTypedCharacters(m_list);

    setProperty("Tag", QString());

    connect(m_list, &QListWidget::itemClicked, this, &FrmList::itemClicked);
    connect(m_bar, &UsrBar::AddNew, this, &FrmList::addNew);
    connect(m_bar, &UsrBar::Save, this, &FrmList::save);
    connect(m_bar, &UsrBar::DelData, this, &FrmList::deleteData);
}

FrmList::~FrmList() = default;

QString FrmList::selectedId() const {
    return property("Tag").toString();
}

void FrmList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensureLoaded();
}

bool FrmList::ensureLoaded() {
    // The flag is set before load() runs, so a show event arriving during its message box cannot
    // start a second load. A failed read is not retried by later shows; save() and deleteData()
    // reload when m_rs is null.
    if (!m_loadStarted) {
        m_loadStarted = true;
        Guarded([this] { load(); });
    }
    return !m_refused;
}

void FrmList::load() {
    if (!m_workspace.may(Permission::EditLists)) {
        m_refused = true;
        ShowMsg(QStringLiteral("权限不足,无法完成此动作!"), 64);
        CloseFormWindow(this);
        return;
    }
    FitToMdi(this);
    ListViewLoadData();
}

void FrmList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutList();
}

void FrmList::closeEvent(QCloseEvent* event) {
    if (!MayCloseWithToolbar(m_bar, hasTypedChanges())) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool FrmList::hasTypedChanges() const {
    const QString name = m_name->text();
    if (m_bar->CurrentSate() != UsrBar::Editing)
        return !name.isEmpty();
    // Rebuilds the key ListViewLoadData gave the icon: Tag "12" looks for "a12".
    const QString key = QStringLiteral("a") + selectedId();
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->data(Qt::UserRole).toString() == key)
            return m_list->item(i)->text() != name;
    return false; // no entry chosen: 保存 renames nothing
}

void FrmList::layoutList() {
    FitBelowBar(this, m_bar, m_list);
}

void FrmList::ListViewLoadData() {
    m_list->clear();
    // Dropped before opening, so if OpenXMl throws, m_rs is null instead of holding outdated rows.
    m_rs.reset();
    m_rs = m_workspace.db().OpenXMl(m_def.table);
    const QIcon icon(QStringLiteral(":/images/swatch.png"));
    QSet<QString> keys;
    while (!m_rs->isEOF()) {
        const QString key = QStringLiteral("a") + m_rs->value(IdColumn).toString();
        // Keys are unique: of two rows with one id only the first is listed.
        if (!keys.contains(key)) {
            keys.insert(key);
            auto* item = new QListWidgetItem(icon, m_rs->value(m_def.column).toString(), m_list);
            item->setData(Qt::UserRole, key);
        }
        m_rs->MoveNext();
    }
}

void FrmList::itemClicked(QListWidgetItem* item) {
    if (!item)
        return;
    m_name->setText(item->text());
    // "a12" becomes "12". remove() takes out every 'a', which in a numeric id's key is just the
    // prefix.
    setProperty("Tag", item->data(Qt::UserRole).toString().remove(QLatin1Char('a')));
}

void FrmList::addNew() {
    m_name->clear();
}

void FrmList::save() {
    // Until the save has gone through, the toolbar keeps its adding or editing form.
    m_bar->SaveStatic(false);
    Guarded([this] {
        if (!CheckRequired(this))
            return;
        // A name of blanks names nothing; fabric entry's empty box would match it.
        if (m_name->text().trimmed().isEmpty()) {
            ShowMsg(QStringLiteral("必填项,不允许为空!"), 64);
            m_name->setFocus(Qt::OtherFocusReason);
            return;
        }
        const int state = m_bar->CurrentSate();
        reloadAfterFailure(this, [&] { saveInTransaction(state); });
        m_bar->SaveStatic(true);
        ListViewLoadData();
    });
}

void FrmList::saveInTransaction(int state) {
    if (!m_rs)
        ListViewLoadData();
    // Bound only after the possible reload above, which replaces the object m_rs points to.
    Recordset& rs = *m_rs;
    const QString name = m_name->text();
    Transaction tx(m_workspace.db().database());
    if (state == UsrBar::Editing) {
        // Renaming goes by id; a name another entry has already is accepted.
        const QString selected = selectedId();
        // Filling the list left the recordset past its last row; without this move the loop would
        // visit nothing.
        if (rs.RecordCount() > 0)
            rs.MoveFirst();
        // The loop does not stop at the first match: rows sharing the id are all renamed, though
        // the list shows one.
        while (!rs.isEOF()) {
            if (sameId(rs.value(IdColumn), selected))
                rs.setValue(m_def.column, name);
            rs.MoveNext();
        }
        rs.UpdateBatch();
    } else if (state == UsrBar::Adding) {
        if (rs.RecordCount() > 0)
            rs.MoveFirst();
        while (!rs.isEOF()) {
            const QVariant v = rs.value(m_def.column);
            // The comparison is exact: case and surrounding blanks count, so "Wool" and "wool" may
            // both be added.
            if (!v.isNull() && v.toString() == name) {
                ShowMsg(m_def.duplicateMessage, 64);
                return;
            }
            rs.MoveNext();
        }
        // The new id is one more than the id of the last row in table order, taken with the
        // table held: a desktop adding at the same moment waits for this save.
        const qlonglong id = NextIdForAdding(m_workspace.db().database(), m_def.table, IdColumn);
        if (rs.RecordCount() > 0)
            rs.MoveLast();
        rs.AddNew();
        rs.setValue(IdColumn, id);
        rs.setValue(m_def.column, name);
        rs.UpdateBatch();
    }
    // The duplicate return above leaves without reaching this commit.
    tx.commit();
}

void FrmList::deleteData() {
    Guarded([this] {
        // The name is taken before the question is asked, so what is deleted is what the user
        // confirmed. It comes from the box, not from the chosen id. The window may be gone once
        // DelInfo returns, so StillOpen is tested before any member is used again.
        const QString name = m_name->text();
        const QPointer<QWidget> window(this);
        if (!m_bar->DelInfo(QStringLiteral("名称:") + name) || !StillOpen(window))
            return;
        if (!m_rs)
            ListViewLoadData();
        reloadAfterFailure(this, [&] {
            Transaction tx(m_workspace.db().database());
            DeleteMatching(*m_rs, m_def.column, name);
            tx.commit();
        });
        ListViewLoadData();
    });
}
