#include "catalogue/frmproduct.h"

#include "catalogue/frmlist.h"
#include "controls/formwidgets.h"
#include "controls/gridcopy.h"
#include "controls/inputguards.h"
#include "controls/usrbar.h"
#include "controls/usrtext.h"
#include "data/currentdb.h"
#include "data/datafolder.h"
#include "data/lookup.h"
#include "data/recordset.h"
#include "data/recordsetmodel.h"
#include "data/savefabric.h"
#include "data/transaction.h"
#include "data/workspace.h"
#include "forms/formhelpers.h"
#include "forms/historydialog.h"
#include "forms/mainwindowlink.h"
#include "forms/progressdialog.h"
#include "forms/reportcommands.h"
#include "forms/windowsupport.h"
#include "platform/dberror.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"
#include "platform/twips.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QTableView>

namespace {

const QString ColId = QStringLiteral("id");
const QString ColNumber = QStringLiteral("编号");
const QString ColName = QStringLiteral("名字");
const QString ColFile = QStringLiteral("文件");
const QString ColNote = QStringLiteral("说明");
const QString ColClass = QStringLiteral("ClassID");
const QString ColSubject = QStringLiteral("SubjectID");

UsrText* makeText(const QString& name, QWidget* parent, const QRect& geometry, bool required) {
    auto* t = new UsrText(parent);
    t->setObjectName(name);
    t->setText(QString()); // the control starts with a sample text; the fields start empty
    if (required)
        t->setProperty("Tag", QStringLiteral("1"));
    t->setGeometry(geometry);
    return t;
}

// Draws a wrapped label's text smaller until its lines take no more than `height`.
void fitTextAbove(QLabel* label, int height) {
    QFont font = label->font();
    const bool points = font.pointSizeF() > 0;
    qreal size = points ? font.pointSizeF() : font.pixelSize();
    const QRect room(0, 0, label->contentsRect().width(), 100000);
    while (size > 5 &&
           QFontMetrics(font).boundingRect(room, Qt::TextWordWrap, label->text()).height() >
               height) {
        size -= points ? 0.5 : 1;
        if (points)
            font.setPointSizeF(size);
        else
            font.setPixelSize(int(size));
    }
    label->setFont(font);
}

// Standalone windows (no main window) keep one list window of each kind.
QPointer<QWidget>& standaloneList(bool subject) {
    static QPointer<QWidget> lists[2];
    return lists[subject ? 1 : 0];
}

} // namespace

FrmProduct::FrmProduct(Workspace& workspace, QWidget* parent)
    : QWidget(parent), m_workspace(workspace) {
    setObjectName(QStringLiteral("frmProduct"));
    setWindowTitle(QStringLiteral("面料信息录入"));
    resize(twipsSize(11295, 5415));

    m_baseInfo = MakeFrame(this, QStringLiteral("frabaseInfo"), QStringLiteral("基本信息"),
                           twipsRect(0, 120, 5415, 1695));
    // The name field is created first: the required check reports 名字 before 编号.
    QLabel* nameLabel =
        MakeLabel(m_baseInfo, QStringLiteral("Label1"), QStringLiteral("名字"), 120, 1320);
    m_name =
        makeText(QStringLiteral("UsrText5"), m_baseInfo, twipsRect(960, 1320, 4335, 300), true);
    QLabel* numberLabel =
        MakeLabel(m_baseInfo, QStringLiteral("Label25"), QStringLiteral("编号"), 120, 360);
    m_number =
        makeText(QStringLiteral("UsrText1"), m_baseInfo, twipsRect(960, 240, 4335, 300), true);
    m_number->setIsNumber(true);
    QLabel* classLabel =
        MakeLabel(m_baseInfo, QStringLiteral("Label4"), QStringLiteral("原料"), 120, 720);
    m_class =
        MakeEditableCombo(m_baseInfo, QStringLiteral("ComClass"), twipsRect(960, 600, 3015, 300));
    m_class->setProperty("Tag", QStringLiteral("1"));
    m_addClass = MakeButton(m_baseInfo, QStringLiteral("cmdAddClass"), QStringLiteral("新增原料"),
                            twipsRect(4200, 600, 1095, 300));
    QLabel* subjectLabel =
        MakeLabel(m_baseInfo, QStringLiteral("Label5"), QStringLiteral("组织"), 120, 960);
    m_subject =
        MakeEditableCombo(m_baseInfo, QStringLiteral("comSubject"), twipsRect(960, 960, 3015, 300));
    m_addSubject = MakeButton(m_baseInfo, QStringLiteral("cmdAddSubject"),
                              QStringLiteral("新增组织"), twipsRect(4200, 960, 1095, 300));
    // Enter moves on from the two lists as from every other box of the form.
    EnterMovesOn(m_class);
    EnterMovesOn(m_subject);
    // Each caption level with its box: drawn in another font than designed for, the
    // designed tops leave 原料 low and 组织 high, next to each other.
    LevelWith(nameLabel, m_name);
    LevelWith(numberLabel, m_number);
    LevelWith(classLabel, m_class);
    LevelWith(subjectLabel, m_subject);

    m_otherInfo = MakeFrame(this, QStringLiteral("fracomInfo"), QStringLiteral("其  它"),
                            twipsRect(6000, 120, 5295, 1275)); // ends above 查看图片
    MakeLabel(m_otherInfo, QStringLiteral("Label6"), QStringLiteral("说明"), 240, 240);
    m_note = new QPlainTextEdit(m_otherInfo);
    m_note->setObjectName(QStringLiteral("UsrText4"));
    m_note->setGeometry(twipsRect(1200, 240, 3735, 975));
    m_note->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_note->setTabChangesFocus(true);
    // The chosen fabric's history, under the caption of its note.
    m_history = MakeButton(m_otherInfo, QStringLiteral("cmdHistory"), QStringLiteral("历史记录"),
                           twipsRect(120, 840, 990, 300));

    // Two lines, broken between words: wrapped by the label, "目录" would be cut in two.
    m_pictureHint = MakeLabel(this, QStringLiteral("Label2"),
                              QStringLiteral("请将图片拷贝到\n目录的tu文件夹中"), 5640, 1440);
    m_pictureHint->setWordWrap(false);
    m_pictureHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pictureHint->setGeometry(twipsRect(5640, 1440, 1455, 495));
    // 打印明细 covers the label's lower part: its lines have to end above the button.
    fitTextAbove(m_pictureHint, twips(1800 - 1440));
    m_file = makeText(QStringLiteral("UsrText3"), this, twipsRect(7200, 1440, 2295, 300), true);
    m_viewPicture = MakeButton(this, QStringLiteral("cmdViewPicture"), QStringLiteral("查看图片"),
                               twipsRect(9600, 1440, 1335, 300));
    m_importPicture = MakeButton(this, QStringLiteral("cmdImportPicture"),
                                 QStringLiteral("导入图片"), twipsRect(9600, 1800, 1335, 300));
    m_print = MakeButton(this, QStringLiteral("cmdPrint"), QStringLiteral("打印明细"),
                         twipsRect(6600, 1800, 2985, 375)); // ends before 导入图片
    // The data sheet of the current fabric, beside the toolbar.
    m_sheet = MakeButton(this, QStringLiteral("cmdSheet"), QStringLiteral("面料报告"),
                         twipsRect(5280, 1920, 1215, 300));

    m_bar = new UsrBar(m_workspace.session(), this);
    m_bar->setObjectName(QStringLiteral("usrBar1"));
    m_bar->move(twips(120), twips(1920));

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("dg"));
    m_grid->setGeometry(twipsRect(0, 2280, 11175, 1335));
    // Typing never edits the grid, nor chooses a row: a typed character is discarded.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DiscardTypedCharacters(m_grid);
    CopyCellsOnCopyKey(m_grid);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->setDefaultSectionSize(twips(300));

    setTabOrder(m_number, m_class);
    setTabOrder(m_class, m_subject);
    setTabOrder(m_subject, m_name);
    setTabOrder(m_name, m_note);
    setTabOrder(m_note, m_file);

    connect(m_addClass, &QPushButton::clicked, this, [this] { openList(false); });
    connect(m_addSubject, &QPushButton::clicked, this, [this] { openList(true); });
    connect(m_viewPicture, &QPushButton::clicked, this, &FrmProduct::viewPicture);
    connect(m_importPicture, &QPushButton::clicked, this, &FrmProduct::importPicture);
    connect(m_print, &QPushButton::clicked, this, &FrmProduct::print);
    connect(m_sheet, &QPushButton::clicked, this, &FrmProduct::writeSheet);
    connect(m_history, &QPushButton::clicked, this, &FrmProduct::showHistory);
    connect(m_grid, &QTableView::clicked, this, &FrmProduct::gridClicked);
    connect(m_bar, &UsrBar::AddNew, this, &FrmProduct::addNew);
    connect(m_bar, &UsrBar::Edit, this, &FrmProduct::edit);
    connect(m_bar, &UsrBar::Cancel, this, &FrmProduct::cancel);
    connect(m_bar, &UsrBar::Save, this, &FrmProduct::save);
    connect(m_bar, &UsrBar::DelData, this, &FrmProduct::deleteData);

    new ActivationWatcher(this, [this] { activate(); });
}

FrmProduct::~FrmProduct() {
    // The grid's model goes before the recordset it shows.
    m_grid->setModel(nullptr);
    delete m_model;
}

void FrmProduct::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensureLoaded();
}

bool FrmProduct::ensureLoaded() {
    if (!m_loadStarted) {
        m_loadStarted = true;
        Guarded([this] { load(); });
    }
    return !m_refused && m_rs;
}

void FrmProduct::load() {
    if (!m_workspace.may(Permission::EnterFabrics)) {
        m_refused = true;
        ShowMsg(QStringLiteral("权限不足,无法完成此动作!"), 64);
        CloseFormWindow(this);
        return;
    }
    FitToMdi(this);
    try {
        m_rs = ReadWithProgress(this, windowTitle(), [&] {
            return m_workspace.db().OpenXMl(QStringLiteral("tblProduct"));
        });
    } catch (const WorkCancelled&) {
        // Stopped before all the fabrics came, the window shows none: it closes.
        m_refused = true;
        CloseFormWindow(this);
        throw;
    }
    m_model = new RecordsetModel(m_rs.get(), this);
    ShowRefusedEdits(m_model);
    m_grid->setModel(m_model);
    // The grid follows the recordset's current row, however it moved.
    connect(m_model, &RecordsetModel::currentRowChanged, this, [this] { syncGrid(); });
    // A row chosen with the keys is chosen as a click chooses it: the fields, the grid's
    // highlight and the row that 删除 and 编辑 act on stay the same row.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!m_changingRows && current.isValid() && m_rs &&
                    current.row() != m_rs->visibleRow())
                    gridClicked(current);
            });
    syncGrid();
}

void FrmProduct::activate() {
    Guarded([this] {
        if (!ensureLoaded())
            return;
        // While a fabric is being entered or changed the user may step out to a list
        // window (新增原料) and come back: the lists then hold the new entry and the
        // fields keep what was typed.
        const bool typing = m_adding || m_bar->CurrentSate() != UsrBar::Idle;
        const QString classText = m_class->currentText();
        const QString subjectText = m_subject->currentText();
        FillClassCombo(m_workspace.db(), m_class);
        FillSubjectCombo(m_workspace.db(), m_subject);
        if (typing) {
            m_class->setEditText(classText);
            m_subject->setEditText(subjectText);
            return;
        }
        LoadData();
    });
}

void FrmProduct::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutGrid();
}

void FrmProduct::closeEvent(QCloseEvent* event) {
    if (!MayCloseWithToolbar(m_bar, hasTypedChanges())) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool FrmProduct::hasTypedChanges() const {
    const QStringList shown{m_number->Text(),       m_name->Text(),
                            m_file->Text(),         m_note->toPlainText(),
                            m_class->currentText(), m_subject->currentText()};
    QStringList stored(shown.size());
    // A new fabric starts from empty fields; an edited one from the row being edited. When
    // the row cannot be read back, what is shown counts as typed: the user is asked.
    if (!m_adding)
        try {
            if (!m_rs || !m_rs->hasCurrent())
                return false;
            const auto text = [this](const QString& column) {
                return m_rs->value(column).toString();
            };
            stored = {text(ColNumber),
                      text(ColName),
                      text(ColFile),
                      text(ColNote),
                      LookupText(m_workspace.db(), QStringLiteral("tblClass"),
                                 QStringLiteral("原料名称"), ColId, m_rs->value(ColClass)),
                      LookupText(m_workspace.db(), QStringLiteral("tblSubject"),
                                 QStringLiteral("组织"), ColId, m_rs->value(ColSubject))};
        } catch (const std::exception&) {
            return true;
        }
    return shown != stored;
}

void FrmProduct::layoutGrid() {
    FitBelowBar(this, m_bar, m_grid);
}

void FrmProduct::syncGrid() {
    if (!m_model || !m_grid->selectionModel())
        return;
    const int row = m_rs ? m_rs->visibleRow() : -1;
    if (row < 0) {
        m_grid->selectionModel()->clearCurrentIndex();
        m_grid->clearSelection();
    } else {
        const QModelIndex index = m_model->index(row, 0);
        m_grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    }
}

void FrmProduct::gridClicked(const QModelIndex& index) {
    Guarded([this, index] {
        if (!m_rs || !index.isValid())
            return;
        m_rs->moveToRow(index.row());
        LoadData();
    });
}

void FrmProduct::LoadData() {
    if (!m_rs || m_rs->RecordCount() == 0)
        return;
    // After a delete or an export no row is current until the user chooses one; the
    // fields keep what they show.
    if (!m_rs->hasCurrent())
        return;
    const auto text = [this](const QString& column) { return m_rs->value(column).toString(); };
    m_number->setText(text(ColNumber));
    m_name->setText(text(ColName));
    m_file->setText(text(ColFile));
    m_note->setPlainText(text(ColNote));
    m_subject->setEditText(LookupText(m_workspace.db(), QStringLiteral("tblSubject"),
                                      QStringLiteral("组织"), ColId, m_rs->value(ColSubject)));
    m_class->setEditText(LookupText(m_workspace.db(), QStringLiteral("tblClass"),
                                    QStringLiteral("原料名称"), ColId, m_rs->value(ColClass)));
}

void FrmProduct::ClearFields() {
    m_number->setText(QString());
    m_name->setText(QString());
    m_subject->setEditText(QString());
    m_file->setText(QString());
    m_note->setPlainText(QString());
    m_class->setEditText(QString());
}

void FrmProduct::addNew() {
    ClearFields();
    m_adding = true;
    m_grid->setEnabled(true);
}

void FrmProduct::edit() {
    m_grid->setEnabled(false);
}

void FrmProduct::cancel() {
    m_adding = false;
    m_grid->setEnabled(true);
    // Abandoned typing, of a new fabric or of an edit, gives way to the stored fields of
    // the fabric the grid shows: the next 编辑 starts from them, and its 保存 must never
    // write what was abandoned.
    LoadData();
}

void FrmProduct::recoverFabrics() {
    // After a failed write the rows held may differ from the database: read them again.
    const QScopedValueRollback changing(m_changingRows, true);
    Guarded([this] {
        if (!m_rs)
            return;
        if (m_rs->editMode() != Recordset::EditMode::None)
            m_rs->CancelUpdate();
        m_rs->Requery();
        syncGrid();
    });
}

void FrmProduct::save() {
    // Until the fabric is written the toolbar keeps its adding or editing form.
    m_bar->SaveStatic(false);
    const QScopedValueRollback changing(m_changingRows, true);
    Guarded([this] {
        if (!ensureLoaded())
            return;
        if (!CheckRequired(this))
            return;
        const bool adding = m_adding;
        const FabricFields fields{m_number->Text(),       m_name->Text(),
                                  m_file->Text(),         m_note->toPlainText(),
                                  m_class->currentText(), m_subject->currentText()};
        FabricSaveOutcome outcome = FabricSaveOutcome::Saved;
        try {
            outcome = SaveFabric(m_workspace.db(), *m_rs, fields, adding);
        } catch (...) {
            recoverFabrics();
            throw;
        }
        switch (outcome) {
        case FabricSaveOutcome::Saved:
            m_bar->SaveStatic(true);
            break;
        case FabricSaveOutcome::UnknownMaterial:
            ShowMsg(QStringLiteral("您选择的原料信息错误,请确认"), 64);
            return;
        case FabricSaveOutcome::NumberTaken:
            m_bar->SaveStatic(false);
            ShowMsg(QStringLiteral("新增编号信息重复 ") + fields.number +
                        QStringLiteral(" 编号的信息! 无法保存..."),
                    64);
            m_number->setFocus(Qt::OtherFocusReason);
            break;
        case FabricSaveOutcome::NumberOfAnother:
            ShowMsg(QStringLiteral("编号 ") + fields.number +
                        QStringLiteral(" 已是另一面料的编号! 无法保存修改..."),
                    64);
            m_number->setFocus(Qt::OtherFocusReason);
            break;
        case FabricSaveOutcome::NoFabricChosen:
            ShowMsg(QStringLiteral("请先在表格中选择要修改的面料"), 64);
            break;
        }
        // A new fabric refused stays a new fabric; a refused edit stays an edit: the grid
        // stays locked to the row being edited.
        m_adding = outcome == FabricSaveOutcome::NumberTaken;
        if (outcome == FabricSaveOutcome::Saved || adding)
            m_grid->setEnabled(true);
        syncGrid();
    });
}

void FrmProduct::deleteData() {
    const QScopedValueRollback changing(m_changingRows, true);
    Guarded([this] {
        if (!ensureLoaded())
            return;
        // After a delete or an export no row is chosen: asking to delete "编号:" would
        // delete the rows without a number.
        if (!m_rs->hasCurrent()) {
            ShowMsg(QStringLiteral("请先在表格中选择要删除的面料"), 64);
            return;
        }
        const int numberColumn = m_rs->fieldIndex(ColNumber);
        const QString key = numberColumn >= 0 ? m_rs->value(numberColumn).toString() : QString();
        const QPointer<QWidget> window(this);
        if (!m_bar->DelInfo(QStringLiteral("编号:") + key) || !StillOpen(window))
            return;
        try {
            Transaction tx(m_workspace.db().database());
            DeleteMatching(*m_rs, ColNumber, key);
            tx.commit();
        } catch (...) {
            recoverFabrics();
            throw;
        }
        syncGrid();
    });
}

void FrmProduct::viewPicture() {
    const QString name = m_file->Text();
    if (!IsBareFileName(name))
        return;
    ShellOpen(m_workspace.imageDir() + name);
}

void FrmProduct::importPicture() {
    Guarded([this] {
        const QPointer<QWidget> window(this);
        const QString chosen =
            Dialogs().openFile(QStringLiteral("导入图片"), QStringLiteral("(*.jpg);;(*.*)"));
        if (chosen.isEmpty() || !StillOpen(window))
            return;
        const QFileInfo source(chosen);
        const QString name = source.fileName();
        const QString folder = QDir::cleanPath(m_workspace.imageDir());
        const QString target = folder + QLatin1Char('/') + name;

        // The picture chosen may be the very file in the image folder: nothing to copy.
        const QFileInfo existing(target);
        if (!(existing.exists() && existing.canonicalFilePath() == source.canonicalFilePath())) {
            QFile in(chosen);
            if (!in.open(QIODevice::ReadOnly)) {
                ShowMsg(QStringLiteral("无法读取图片 %1: %2")
                            .arg(QDir::toNativeSeparators(chosen), in.errorString()),
                        64);
                return;
            }
            if (!QDir().mkpath(folder)) {
                ShowMsg(
                    QStringLiteral("无法创建图片文件夹 %1").arg(QDir::toNativeSeparators(folder)),
                    64);
                return;
            }
            // Written aside and then put in place, so a failed copy never leaves half a
            // picture where a good one was.
            QSaveFile out(target);
            if (!out.open(QIODevice::WriteOnly) || out.write(in.readAll()) < 0 || !out.commit()) {
                ShowMsg(QStringLiteral("无法把图片复制到 %1: %2")
                            .arg(QDir::toNativeSeparators(target), out.errorString()),
                        64);
                return;
            }
        }
        m_file->setText(name);
    });
}

void FrmProduct::print() {
    const QScopedValueRollback changing(m_changingRows, true);
    Guarded([this] {
        if (!ensureLoaded())
            return;
        Reports().exportToExcel(m_workspace.session(), *m_rs, QStringLiteral("面料明细"));
        syncGrid();
    });
}

void FrmProduct::writeSheet() {
    Guarded([&] {
        if (!m_rs || !m_rs->hasCurrent())
            throw DbError(Recordset::NoCurrentRecordText);
        Reports().writeFabricSheet(m_workspace.db(), m_workspace.session(),
                                   m_rs->value(QStringLiteral("名字")).toString(), {});
    });
}

void FrmProduct::showHistory() {
    const QPointer<FrmProduct> alive(this);
    Guarded([&] {
        if (!m_rs || !m_rs->hasCurrent() || m_rs->RowKey() == 0)
            throw DbError(NoRecordForHistoryMessage);
        HistoryDialog dialog(
            m_workspace.db(), m_workspace.session(), m_rs->tableName(), m_rs->RowKey(),
            m_rs->value(ColNumber).toString() + QLatin1Char(' ') + m_rs->value(ColName).toString(),
            [this, alive](const HistoryEntry& e) {
                if (alive)
                    restoreValue(e);
            },
            this);
        dialog.exec();
    });
}

// An old value back into the chosen fabric as a new edit, checked and recorded as the
// recordset writes every edit (recorded as 恢复); the fields show the fabric again.
void FrmProduct::restoreValue(const HistoryEntry& entry) {
    if (!m_rs || m_bar->CurrentSate() != UsrBar::Idle || m_rs->hasPendingChanges())
        throw DbError(RestoreWhileEditingMessage);
    if (!m_rs->hasCurrent() || m_rs->RowKey() != entry.key.value_or(-1))
        throw DbError(NoRecordForHistoryMessage);
    m_rs->setValue(entry.column, FromHistoryValue(entry.before));
    m_rs->setChangeAction(entry.column, ChangeAction::Restored);
    try {
        m_rs->Update();
    } catch (...) {
        m_rs->CancelUpdate();
        throw;
    }
    LoadData();
}

void FrmProduct::openList(bool subject) {
    Guarded([this, subject] {
        // Through the main window's command: one list window of each kind, in its area.
        if (RunMainCommand(subject ? QStringLiteral("mnuSubject") : QStringLiteral("mnuClass")))
            return;
        QPointer<QWidget>& slot = standaloneList(subject);
        if (slot && slot->isVisible()) {
            slot->raise();
            slot->activateWindow();
            return;
        }
        delete slot.data();
        QWidget* list = subject ? FrmList::createSubjectList(m_workspace)
                                : FrmList::createClassList(m_workspace);
        list->setAttribute(Qt::WA_DeleteOnClose);
        slot = list;
        list->show();
    });
}
