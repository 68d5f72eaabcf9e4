/*
 * Shows and edits the rows of tbl织物性能 and passes on to other windows what the current row holds.
 * After a move, afterMove puts the record's name and class into the session; the particulars and
 * sewing process windows read them there when they open their queries, so the session must be set
 * before either is built. The figure and report commands take the record straight from the
 * recordset through CurrentPerformanceOf instead. Figure windows are held in QPointers, one for
 * each kind, and goToFabric is the way back from the class map or the similar fabrics to a record.
 */
#include "tables/frmtblperformance.h"

#include "analysis/classify.h"
#include "controls/inputguards.h"
#include "data/crossdelete.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/workspace.h"
#include "forms/formhelpers.h"
#include "forms/progressdialog.h"
#include "forms/reportcommands.h"
#include "forms/waitcursor.h"
#include "platform/dberror.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "platform/twips.h"
#include "tables/frmsimilar.h"
#include "tables/frmtblparticulars.h"
#include "tables/frmtblprocess.h"
#include "tables/performancefigures.h"
#include "tables/recordbinder.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

FrmTblPerformance::FrmTblPerformance(Workspace& workspace, QWidget* parent)
    : RecordForm(workspace, QStringLiteral("frmtbl织物性能"), QStringLiteral("tbl织物性能"), 11475,
                 7800, 4380, parent) {
    // Two columns of boxes, in the rows as designed: (left index, right index).
    static const int rows[9][2] = {{0, 1},   {2, 3}, {12, 13}, {10, 11}, {8, 9},
                                   {14, 15}, {6, 7}, {4, 5},   {17, 16}};
    // The position in this array is the field's index, while rows decides where it stands. Row 2
    // holds the pair 12 and 13, so E5-1 and E5-2 stand at top 120 + 2 * 400 = 920, left and right.
    // Each index from 0 to 17 must occur exactly once in rows, or a column gets two boxes or none.
    static const char16_t* columns[18] = {
        u"ID",     u"名称",  u"F-1",   u"F-2",  u"B-1",  u"B-2", u"C-1", u"C-2", u"E100-1",
        u"E100-2", u"E20-1", u"E20-2", u"E5-1", u"E5-2", u"EB5", u"G",   u"ST",  u"W"};
    for (int row = 0; row < 9; ++row) {
        const int top = 120 + row * 400;
        const int left = rows[row][0];
        const int right = rows[row][1];
        addTextField(left, QString::fromUtf16(columns[left]), top, 120, 840);
        addTextField(right, QString::fromUtf16(columns[right]), top, 4320, 4920,
                     right == 1 ? 3255 : 3375);
    }

    // A drop-down list over the 名称 box: a name can only be chosen, not typed.
    m_comProduct = new QComboBox(this);
    m_comProduct->setObjectName(QStringLiteral("comProduct"));
    m_comProduct->setEditable(false);
    m_comProduct->setGeometry(twipsRect(5040, 120, 3390, 300));
    m_comProduct->raise();
    GuardNameList(m_comProduct);
    // activated comes only from a choice by the user, so the setCurrentIndex(-1) in afterPlacement
    // writes nothing to the record.
    connect(m_comProduct, &QComboBox::activated, this, &FrmTblPerformance::productChosen);

    m_lblKind = new QLabel(QStringLiteral("类别数据"), this);
    m_lblKind->setObjectName(QStringLiteral("lblKind"));
    m_lblKind->move(twips(8520), twips(3000));
    m_lblKind->adjustSize();

    // Positions count from the parent widget: 规格 and 缝纫工艺 sit at the top edge of the button panel,
    // 类别判定 directly on the form.
    m_command1 =
        addOwnButton(picButtons(), QStringLiteral("Command1"), QStringLiteral("规格"), 6000, 0);
    m_command3 =
        addOwnButton(picButtons(), QStringLiteral("Command3"), QStringLiteral("缝纫工艺"), 7320, 0);
    m_command2 =
        addOwnButton(this, QStringLiteral("Command2"), QStringLiteral("类别判定"), 6720, 3840);
    connect(m_command1, &QPushButton::clicked, this, &FrmTblPerformance::showParticulars);
    connect(m_command3, &QPushButton::clicked, this, &FrmTblPerformance::showSewingProcess);
    connect(m_command2, &QPushButton::clicked, this, &FrmTblPerformance::classify);
    enableImport(QStringLiteral("tbl织物性能"), 8640);

    // The figures of the current fabric, for every user level, in the free space beside
    // the right column of boxes.
    m_cmdFingerprint = addOwnButton(this, QStringLiteral("cmdFingerprint"),
                                    QStringLiteral("性能指纹图"), 8520, 600, 1335);
    m_cmdClassMap = addOwnButton(this, QStringLiteral("cmdClassMap"), QStringLiteral("类别分布图"),
                                 8520, 1080, 1335);
    m_cmdSimilar = addOwnButton(this, QStringLiteral("cmdSimilar"), QStringLiteral("相似面料"),
                                8520, 1560, 1335);
    m_cmdSheet = addOwnButton(this, QStringLiteral("cmdSheet"), QStringLiteral("面料报告"), 8520,
                              2040, 1335);
    connect(m_cmdFingerprint, &QPushButton::clicked, this, &FrmTblPerformance::showFingerprint);
    connect(m_cmdClassMap, &QPushButton::clicked, this, &FrmTblPerformance::showClassMap);
    connect(m_cmdSimilar, &QPushButton::clicked, this, &FrmTblPerformance::showSimilar);
    connect(m_cmdSheet, &QPushButton::clicked, this, &FrmTblPerformance::writeSheet);
}

FrmTblPerformance::~FrmTblPerformance() = default;

// Not narrowed by the session's fabric name, so that goToFabric can find any fabric that was in
// the table when the rows were read.
std::unique_ptr<Recordset> FrmTblPerformance::openQuery() {
    return workspace().db().OpenRecordset(QStringLiteral("select * from tbl织物性能"));
}

void FrmTblPerformance::afterPlacement() {
    // The list is filled; nothing is chosen at first.
    m_comProduct->setCurrentIndex(-1);
}

// Choosing a name renames the current record; it does not look up another one. An index without an
// item gives an empty text and ends here. The session takes the name as read back from the
// recordset, so it matches what the record holds after setValue.
void FrmTblPerformance::productChosen(int index) {
    const QString name = m_comProduct->itemText(index);
    if (name.isEmpty() || !recordset() || !recordset()->hasCurrent())
        return;
    Guarded([&] {
        Recordset& r = rs();
        r.setValue(QStringLiteral("名称"), name);
        workspace().session().setCurrentFabricName(r.value(QStringLiteral("名称")).toString());
    });
}

void FrmTblPerformance::afterMove() {
    // Each value on its own: a field without a value leaves its cross-window value alone.
    if (!recordset() || !recordset()->hasCurrent())
        return;
    // Two separate try blocks: a DbError while reading the name must not keep the class from being
    // passed on. After an error the session keeps its earlier value.
    try {
        const QVariant name = rs().value(QStringLiteral("名称"));
        if (!name.isNull())
            workspace().session().setCurrentFabricName(name.toString());
    } catch (const DbError&) {
    }
    try {
        const QVariant fabricClass = rs().value(QStringLiteral("类别"));
        if (!fabricClass.isNull())
            workspace().session().setCurrentFabricClass(fabricClass.toString());
    } catch (const DbError&) {
    }
    // An open class map rings the fabric now current.
    if (m_classMap) { // the reports are loaded: the map came from them
        try {
            Reports().setClassMapCurrent(m_classMap, CurrentPerformanceOf(rs()).id);
        } catch (const DbError&) {
        }
    }
}

void FrmTblPerformance::deleteCurrent(Recordset& r) {
    DeletePerformanceRecord(r);
}

// Only reminds the user that the matching particulars must be entered; no row is made for them
// here.
void FrmTblPerformance::afterUpdate() {
    ShowMsg(QStringLiteral("提交成功,必须输入对应的规格"), 64);
}

void FrmTblPerformance::showParticulars() {
    // 面料规格管理 open from the menu is that window: it comes to the front.
    Guarded([&] {
        if (!BringOpenWindowToFront(QStringLiteral("frmtbl面料规格")))
            ExecOwned(new FrmTblParticulars(workspace(), this));
    });
    // Stands outside the guard, so the name is dropped on both paths: after ExecOwned returns, and
    // also when an open window was only brought forward.
    workspace().session().forgetCurrentFabricName();
}

void FrmTblPerformance::showSewingProcess() {
    Guarded([&] {
        // The class as the recordset holds it now; without a record or a class the
        // window lists the rows of the class last current.
        if (recordset() && recordset()->hasCurrent()) {
            // Has to happen before FrmTblProcess opens its query, which picks its rows by the
            // class in the session.
            const QVariant fabricClass = rs().value(QStringLiteral("类别"));
            if (!fabricClass.isNull())
                workspace().session().setCurrentFabricClass(fabricClass.toString());
        }
        if (!BringOpenWindowToFront(QStringLiteral("frmtbl缝纫工艺")))
            ExecOwned(new FrmTblProcess(workspace(), this));
    });
}

void FrmTblPerformance::classify() {
    // The window may be destroyed while the classification runs; alive is then null, and no member
    // may be touched after that.
    const QPointer<FrmTblPerformance> alive(this);
    const bool classified = Guarded([&] {
        // Both objects live only inside this lambda, so they are gone before the closing message
        // appears.
        WaitCursor wait;
        ProgressDialog progress(this, QStringLiteral("类别判定"));
        ClassifyFabrics(workspace().db().database(), &progress);
    });
    if (!classified || !alive)
        return;
    // Guarded on its own: the classification has succeeded by now, and trouble in showing the
    // classes does not hold back the message.
    Guarded([&] { showNewClasses(); });
    ShowMsg(QStringLiteral("生成完毕测试 类别字段是否 正确"), 64);
}

void FrmTblPerformance::showNewClasses() {
    // The rows again, on the record that was current, its 类别 column in view.
    Recordset& r = rs();
    // Input still in the boxes is dealt with before Requery replaces the rows, and the bookmark is
    // taken before it too. 0 stands for no current record, in which case no position is restored.
    binder()->ensureAccepted();
    const qint64 current = r.hasCurrent() ? r.Bookmark() : 0;
    r.Requery();
    if (current > 0)
        r.setBookmark(current);
    // The grid is addressed by the recordset's visible row, not by its bookmark. A negative column
    // or row means there is no cell to scroll to.
    const int column = r.fieldIndex(QStringLiteral("类别"));
    QTableView* grid = grdDataGrid();
    if (column >= 0 && r.visibleRow() >= 0 && grid->model())
        grid->scrollTo(grid->model()->index(r.visibleRow(), column));
}

namespace {

// A figure window shown again replaces the one open before.
template <class Window> void Replace(QPointer<Window>& slot, Window* window) {
    // The new window is an argument of the call and so already exists here: if opening it throws,
    // the old one stays open and in its slot. A slot whose window was destroyed is null and needs
    // no closing.
    if (slot)
        slot->close();
    slot = window;
    window->raise();
    window->activateWindow();
}

} // namespace

void FrmTblPerformance::showFingerprint() {
    Guarded([&] {
        Replace(m_fingerprint,
                OpenFingerprintWindow(workspace(), this, CurrentPerformanceOf(rs())));
    });
}

void FrmTblPerformance::showClassMap() {
    Guarded([&] {
        // The map needs no current record; without one, current stays empty and the map opens with
        // no fabric named to it.
        std::optional<qint64> current;
        if (recordset() && recordset()->hasCurrent())
            current = CurrentPerformanceOf(rs()).id;
        Replace(m_classMap, OpenClassMapWindow(workspace(), this, current,
                                               [this](qint64 id) { goToFabric(id); }));
    });
}

void FrmTblPerformance::showSimilar() {
    Guarded([&] {
        // The lambda holds a pointer to this form, so it must not be called once the form is gone.
        Replace(m_similar, OpenSimilarWindow(workspace(), this, CurrentPerformanceOf(rs()),
                                             [this](qint64 id) { goToFabric(id); }));
    });
}

void FrmTblPerformance::writeSheet() {
    Guarded([&] {
        // Name and ID come from the record itself, since showParticulars drops the name held in
        // the session.
        const CurrentPerformance fabric = CurrentPerformanceOf(rs());
        Reports().writeFabricSheet(workspace().db(), workspace().session(), fabric.name, fabric.id);
    });
}

void FrmTblPerformance::goToFabric(qint64 id) {
    Guarded([&] {
        // The search covers the rows as last read, so a fabric added to the table since then is
        // not found until they are refreshed.
        if (!MoveToId(rs(), id))
            ShowMsg(QStringLiteral("这块面料不在本窗口的记录中,请先按“刷新”"), 64);
    });
}
