/*
 * Searches the fabric table and lists the matching rows in a read-only grid; a double click on a
 * row opens the picture it names. Each search, by typed text, by a list entry or for all rows,
 * ends in bindResults, which hands the new recordset to the grid's model and keeps it alive in
 * m_rs. The first load happens once, on showing or activation, whichever comes first, while
 * activate() also refills the two combo boxes. Clicks, loading and activation enter through
 * Guarded, so the search methods do no error handling of their own.
 */
#include "catalogue/frmfind.h"

#include "controls/formwidgets.h"
#include "controls/gridcopy.h"
#include "controls/inputguards.h"
#include "controls/usrtext.h"
#include "data/backend.h"
#include "data/currentdb.h"
#include "data/datafolder.h"
#include "data/lookup.h"
#include "data/recordset.h"
#include "data/recordsetmodel.h"
#include "data/workspace.h"
#include "forms/formhelpers.h"
#include "forms/windowsupport.h"
#include "platform/errorguard.h"
#include "platform/twips.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace {

const QString Table = QStringLiteral("tblProduct");
// Zero-based position of the picture's file name in the rows. The queries select *, so this
// depends on the column order of tblProduct: a column added before it would make the double click
// read the wrong field.
constexpr int FileColumn = 3;

// The searchable columns are the program's own names; they are quoted, never taken
// from input. Values always go in as parameters.
QString whereEquals(const clsCurrentDb& db, const QString& column) {
    // For column ClassID this gives select * from tblProduct where ClassID = ?, with both names
    // quoted by the backend. The single placeholder means callers pass exactly one value.
    const DbBackend& backend = db.backend();
    return QStringLiteral("select * from %1 where %2 = ?")
        .arg(backend.quote(Table), backend.quote(column));
}

} // namespace

FrmFind::FrmFind(Workspace& workspace, QWidget* parent) : QWidget(parent), m_workspace(workspace) {
    setObjectName(QStringLiteral("frmFind"));
    setWindowTitle(QStringLiteral("面料信息查找"));
    resize(twipsSize(12510, 6210));

    MakeLabel(this, QStringLiteral("lbl"), QStringLiteral("信息"), 120, 195);
    m_text = new UsrText(this);
    m_text->setObjectName(QStringLiteral("UsrText1"));
    m_text->setText(QString()); // not the control's sample text: that would be searched for
    m_text->setProperty("Tag", QStringLiteral("1"));
    m_text->setGeometry(twipsRect(720, 75, 2775, 300));

    auto* group = new QButtonGroup(this);
    // These captions are also column names: searchColumn() returns the checked button's text and
    // it goes into the query. Rewording one, or giving it an access key, would change the column
    // searched.
    const QString captions[3] = {QStringLiteral("编号"), QStringLiteral("名字"),
                                 QStringLiteral("文件")};
    const int lefts[3] = {3600, 4320, 5280};
    for (int i = 0; i < 3; ++i) {
        m_options[i] = new QRadioButton(captions[i], this);
        m_options[i]->setObjectName(QStringLiteral("OptOp%1").arg(i));
        m_options[i]->setProperty("Index", i);
        m_options[i]->setGeometry(twipsRect(lefts[i], 120, 855, 255));
        group->addButton(m_options[i], i);
    }
    // The button group is exclusive, so from here on one option stays checked.
    m_options[0]->setChecked(true);

    m_find = MakeButton(this, QStringLiteral("cmdFind"), QStringLiteral("查找"),
                        twipsRect(6240, 75, 1095, 300));
    m_all = MakeButton(this, QStringLiteral("cmdAll"), QStringLiteral("全部"),
                       twipsRect(7560, 75, 1095, 300));
    MakeLabel(this, QStringLiteral("Label4"), QStringLiteral("原料"), 120, 600);
    m_class = MakeEditableCombo(this, QStringLiteral("ComClass"), twipsRect(720, 480, 1695, 300));
    m_class->setProperty("Tag", QStringLiteral("1"));
    m_classFilter = MakeButton(this, QStringLiteral("cmdClassFilter"), QStringLiteral("原料筛选"),
                               twipsRect(2760, 480, 1455, 300));
    MakeLabel(this, QStringLiteral("Label5"), QStringLiteral("组织"), 4560, 600);
    m_subject =
        MakeEditableCombo(this, QStringLiteral("comSubject"), twipsRect(5280, 480, 1335, 300));
    m_subjectFilter = MakeButton(this, QStringLiteral("cmdSubjectFilter"),
                                 QStringLiteral("组织筛选"), twipsRect(6960, 480, 1455, 300));
    MakeLabel(this, QStringLiteral("Label1"), QStringLiteral("双击查看 面料样子"), 240, 960);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("dg"));
    m_grid->setGeometry(twipsRect(120, 1440, 11535, 4695));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DiscardTypedCharacters(m_grid);
    CopyCellsOnCopyKey(m_grid);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->setDefaultSectionSize(twips(300));
    // The model starts without a recordset; the first showAll() supplies one.
    m_model = new RecordsetModel(nullptr, this);
    ShowRefusedEdits(m_model);
    m_grid->setModel(m_model);

    connect(m_all, &QPushButton::clicked, this, [this] { Guarded([this] { showAll(); }); });
    connect(m_find, &QPushButton::clicked, this, [this] { Guarded([this] { findByText(); }); });
    connect(m_classFilter, &QPushButton::clicked, this,
            [this] { Guarded([this] { filterByClass(); }); });
    connect(m_subjectFilter, &QPushButton::clicked, this,
            [this] { Guarded([this] { filterBySubject(); }); });
    connect(m_grid, &QTableView::doubleClicked, this, &FrmFind::gridDoubleClicked);

    new ActivationWatcher(this, [this] { activate(); });
}

// The model and grid are child objects, deleted by the base class only after the member m_rs has
// released its recordset. Detaching both here keeps them from reaching a recordset that is gone.
FrmFind::~FrmFind() {
    m_grid->setModel(nullptr);
    m_model->setRecordset(nullptr);
}

void FrmFind::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensureLoaded();
}

// The flag is set before the work, so a call arriving during the load does not start a second one.
// A failed load is not tried again; later calls return the stored result.
bool FrmFind::ensureLoaded() {
    if (!m_loadStarted) {
        m_loadStarted = true;
        m_loaded = Guarded([this] {
            FitToMdi(this);
            showAll();
        });
    }
    return m_loaded;
}

void FrmFind::activate() {
    Guarded([this] {
        // Activation may come before the show event. The result is ignored here, so a load that
        // returned false does not by itself keep the lists from being filled.
        ensureLoaded();
        FillClassCombo(m_workspace.db(), m_class);
        FillSubjectCombo(m_workspace.db(), m_subject);
    });
}

QString FrmFind::searchColumn() const {
    for (QRadioButton* option : m_options)
        if (option->isChecked())
            return option->text();
    // Reached only when no option is checked; 编号 is then the column.
    return m_options[0]->text();
}

// Takes ownership of rs, while the model only borrows the pointer. Callers run their query before
// this is entered, so one that throws leaves the former result on display.
void FrmFind::bindResults(std::unique_ptr<Recordset> rs) {
    // The grid lets go of the previous result before it is released.
    m_model->setRecordset(rs.get());
    m_rs = std::move(rs);
}

void FrmFind::showAll() {
    bindResults(m_workspace.db().OpenXMl(Table));
}

// The comparison is for equality, so part of a name does not match, and an empty box does not mean
// all rows.
void FrmFind::findByText() {
    bindResults(
        m_workspace.db().OpenXMl(whereEquals(m_workspace.db(), searchColumn()), {m_text->Text()}));
}

void FrmFind::filterByClass() {
    filterByList(false);
}

void FrmFind::filterBySubject() {
    filterByList(true);
}

void FrmFind::filterByList(bool subject) {
    // A name found in its list wins; otherwise, with 名字 selected, the typed name
    // decides; otherwise every fabric is shown.
    const auto id =
        subject ? LookupValue(m_workspace.db(), QStringLiteral("tblSubject"), QStringLiteral("id"),
                              QStringLiteral("组织"), m_subject->currentText())
                : LookupValue(m_workspace.db(), QStringLiteral("tblClass"), QStringLiteral("id"),
                              QStringLiteral("原料名称"), m_class->currentText());
    // An id that is null or empty counts as not found. With subject true and a name whose id is 7,
    // the rows with SubjectID = 7 are shown.
    if (id && !id->toString().isEmpty()) {
        const QString column = subject ? QStringLiteral("SubjectID") : QStringLiteral("ClassID");
        bindResults(m_workspace.db().OpenXMl(whereEquals(m_workspace.db(), column), {*id}));
    } else if (searchColumn() == QStringLiteral("名字")) {
        // The name compared here comes from the text box, not from the combo box that was looked
        // up.
        bindResults(m_workspace.db().OpenXMl(whereEquals(m_workspace.db(), QStringLiteral("名字")),
                                             {m_text->Text()}));
    } else {
        showAll();
    }
}

void FrmFind::gridDoubleClicked(const QModelIndex& index) {
    Guarded([this, index] {
        if (!m_rs || !index.isValid() || m_rs->fieldCount() <= FileColumn)
            return;
        // The grid's row serves directly as the record number, which holds while the grid shows
        // m_model itself; a sorting proxy in between would need its index mapped back first.
        const QString name = m_rs->valueAt(index.row(), FileColumn).toString();
        // Only a bare file name, so that the picture opened is one in the image folder.
        if (!IsBareFileName(name))
            return;
        // The folder and name are joined without a separator, so imageDir() has to end in one.
        ShellOpen(m_workspace.imageDir() + name);
    });
}
