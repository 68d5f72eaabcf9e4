/*
 * Previews a sheet from a file or the clipboard, checks it against one table and writes its rows
 * once the user agrees. The work runs as a chain: readSource() parses into m_data, fillMapping()
 * proposes a target for each sheet column, and checkRows() tests the rows and refreshes the grid,
 * the refusal list and the import button. Each option enters the chain at the first step it
 * affects. While code sets the controls itself, m_filling is true and the three steps return at
 * once, so signals do not restart the chain. ImportFileInto() and PasteInto() open the window and
 * return the number of rows written.
 */
#include "forms/importpreview.h"

#include "controls/inputguards.h"
#include "data/currentdb.h"
#include "forms/progressdialog.h"
#include "platform/dialogs.h"
#include "platform/errorguard.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Stands for a sheet column without a target; its entry in the mapping lists carries the data -1.
const QString NotImported = QStringLiteral("(不导入)");

} // namespace

// The sheet's cells as read, the refused ones marked with their reason.
class SheetModel : public QAbstractTableModel {
public:
    explicit SheetModel(QObject* parent) : QAbstractTableModel(parent) {}

    // targets: where each sheet column goes (a table column's name, or none), shown under
    // its letter; header: the first row names columns and is no row to import.
    void reset(const SheetData* data, const ImportCheck* check, const QStringList& targets,
               bool header) {
        // The sheet is kept by pointer and read live, so it must outlive the model, and reset()
        // has to follow every change to it. The reasons are copied, so check is needed only during
        // this call.
        beginResetModel();
        m_data = data;
        m_targets = targets;
        m_header = header;
        // Refusals count sheet rows from 1, the model from 0: a refusal in row 5, column 2 is
        // stored under key(4, 2).
        m_reasons.clear();
        if (check)
            for (const ImportRefusal& r : check->refusals)
                m_reasons.insert(key(int(r.row - 1), r.sheetColumn), r.reason);
        endResetModel();
    }

    // A table has no child rows, so a valid parent gives 0, as does a model that has no sheet yet.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !m_data ? 0 : int(m_data->rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !m_data ? 0 : m_data->columnCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!m_data || !index.isValid())
            return {};
        const SheetRow& row = m_data->rows[std::size_t(index.row())];
        const auto reason = m_reasons.constFind(key(index.row(), index.column()));
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // Rows may be shorter than the widest one; the cells missing at their end show as
            // empty.
            return index.column() < int(row.size()) ? row[std::size_t(index.column())].text
                                                    : QString();
        case Qt::ToolTipRole:
            return reason != m_reasons.constEnd() ? *reason : QVariant();
        case Qt::BackgroundRole:
            // Red is tested before the grey of the header row, so a refused cell stays red
            // wherever it is.
            if (reason != m_reasons.constEnd())
                return QBrush(QColor(255, 200, 200));
            return m_header && index.row() == 0 ? QBrush(QColor(232, 232, 232)) : QVariant();
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        // The number is the sheet's own row number and counts the header row: with a header, the
        // first row to import shows 2, in step with the row numbers of the refusals.
        if (o == Qt::Vertical)
            return m_header && section == 0 ? QStringLiteral("列名") : QString::number(section + 1);
        // Two lines: the column's letter and, below it, the target. A column beyond the end of the
        // targets shows as not imported.
        return SheetColumnName(section) + u'\n' + m_targets.value(section, NotImported);
    }

private:
    // Packs the row into the upper 32 bits and the column into the lower: row 1, column 2 gives
    // 4294967296 + 2 = 4294967298. The cast to quint32 keeps a negative column from spilling into
    // the row's bits.
    static quint64 key(int row, int column) { return quint64(row) << 32 | quint32(column); }
    const SheetData* m_data = nullptr;
    QStringList m_targets;
    bool m_header = false;
    QHash<quint64, QString> m_reasons;
};

namespace {

// How many refused cells the list names; the grid marks every one.
constexpr int ListedRefusals = 1000;

} // namespace

// Builds the controls common to both sources and reads nothing; the two constructors that delegate
// to it set the source and then call readSource() themselves.
ImportPreview::ImportPreview(clsCurrentDb& db, const ImportTable& table, QWidget* parent)
    : QDialog(parent), m_db(db), m_table(table) {
    setObjectName(QStringLiteral("frmImport"));
    setWindowTitle(QStringLiteral("导入到 %1").arg(table.table));
    resize(900, 640);
    auto* layout = new QVBoxLayout(this);

    m_source = new QLabel(this);
    m_source->setObjectName(QStringLiteral("lblSource"));
    layout->addWidget(m_source);

    auto* options = new QHBoxLayout;
    m_encoding = new QComboBox(this);
    m_encoding->setObjectName(QStringLiteral("comEncoding"));
    // The fixed entries go in before the signals are connected: the first item added to an empty
    // combo box makes it current, which would call readSource() too early.
    m_encoding->addItem(QStringLiteral("UTF-8"), int(TextEncoding::Utf8));
    m_encoding->addItem(QStringLiteral("GB18030/GBK"), int(TextEncoding::Gb18030));
    m_separator = new QComboBox(this);
    m_separator->setObjectName(QStringLiteral("comSeparator"));
    m_separator->addItem(QStringLiteral("逗号"), QChar(u','));
    m_separator->addItem(QStringLiteral("分号"), QChar(u';'));
    m_separator->addItem(QStringLiteral("制表符"), QChar(u'\t'));
    m_sheet = new QComboBox(this);
    m_sheet->setObjectName(QStringLiteral("comSheet"));
    m_header = new QCheckBox(QStringLiteral("第一行是列名(&H)"), this);
    m_header->setObjectName(QStringLiteral("chkHeader"));
    for (QComboBox* c : {m_encoding, m_separator, m_sheet})
        GuardNameList(c);
    auto* encodingLabel = new QLabel(QStringLiteral("编码:"), this);
    auto* separatorLabel = new QLabel(QStringLiteral("分隔符:"), this);
    auto* sheetLabel = new QLabel(QStringLiteral("工作表:"), this);
    options->addWidget(encodingLabel);
    options->addWidget(m_encoding);
    options->addWidget(separatorLabel);
    options->addWidget(m_separator);
    options->addWidget(sheetLabel);
    options->addWidget(m_sheet);
    options->addWidget(m_header);
    options->addStretch();
    layout->addLayout(options);
    // Which options apply is decided by the source; the labels follow their lists.
    connect(m_encoding, &QComboBox::currentIndexChanged, this, [this] { readSource(); });
    connect(m_separator, &QComboBox::currentIndexChanged, this, [this] { readSource(); });
    connect(m_sheet, &QComboBox::currentIndexChanged, this, [this] { readSource(); });
    // The header box changes no cell, so the source is not parsed again. The mapping is proposed
    // afresh, which replaces targets the user had chosen by hand.
    connect(m_header, &QCheckBox::toggled, this, [this] {
        fillMapping();
        checkRows();
    });
    // Each list remembers its label, so that the constructors can show or hide the two together.
    m_encoding->setProperty("label", QVariant::fromValue<QObject*>(encodingLabel));
    m_separator->setProperty("label", QVariant::fromValue<QObject*>(separatorLabel));
    m_sheet->setProperty("label", QVariant::fromValue<QObject*>(sheetLabel));

    auto* middle = new QHBoxLayout;
    // One row for each sheet column, so the row number is the sheet column; the third column holds
    // the combo box with the target, which mappingOf() fetches.
    m_mapping = new QTableWidget(0, 3, this);
    m_mapping->setObjectName(QStringLiteral("lvwMapping"));
    m_mapping->setHorizontalHeaderLabels(
        {QStringLiteral("列"), QStringLiteral("第一行"), QStringLiteral("导入到")});
    m_mapping->verticalHeader()->hide();
    m_mapping->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_mapping->horizontalHeader()->setStretchLastSection(true);
    m_mapping->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The lists inside take the focus in turn (Tab goes through them); the table itself
    // would only keep Tab from leaving it.
    m_mapping->setFocusPolicy(Qt::NoFocus);
    m_mapping->setTabKeyNavigation(false);
    DiscardTypedCharacters(m_mapping);
    middle->addWidget(m_mapping);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grdCells"));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setTabKeyNavigation(false); // Tab leaves the cells for the next part
    // Room for 列名 beside the row of names, also when the box is ticked later (the view
    // does not widen its row heads by itself then).
    m_grid->verticalHeader()->setMinimumWidth(
        m_grid->verticalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("列名")) + 12);
    m_grid->setWordWrap(false);
    DiscardTypedCharacters(m_grid);
    m_model = new SheetModel(this);
    m_grid->setModel(m_model);
    middle->addWidget(m_grid, 1);
    layout->addLayout(middle, 1);

    m_refused = new QListWidget(this);
    m_refused->setObjectName(QStringLiteral("lstRefused"));
    m_refused->setMaximumHeight(140);
    DiscardTypedCharacters(m_refused);
    connect(m_refused, &QListWidget::currentRowChanged, this, &ImportPreview::showCell);
    layout->addWidget(m_refused);

    auto* bottom = new QHBoxLayout;
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblSummary"));
    m_summary->setWordWrap(true);
    bottom->addWidget(m_summary, 1);
    m_cmdImport = new QPushButton(QStringLiteral("导入(&I)"), this);
    m_cmdImport->setObjectName(QStringLiteral("cmdImport"));
    m_cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    for (QPushButton* b : {m_cmdImport, m_cmdCancel}) {
        b->setAutoDefault(false); // Enter in a list must not start the import
        bottom->addWidget(b);
    }
    layout->addLayout(bottom);
    connect(m_cmdImport, &QPushButton::clicked, this, &ImportPreview::importRows);
    connect(m_cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The preview opens with the focus on the cells: the first list of the window (the
    // encoding, the first column's place) would follow a wheel rolled over it unclicked.
    m_grid->setFocus(Qt::OtherFocusReason);
}

ImportPreview::ImportPreview(clsCurrentDb& db, const ImportTable& table, const QString& pastedText,
                             QWidget* parent)
    : ImportPreview(db, table, parent) {
    // m_file stays empty here, and that is how readSource() knows to parse m_text.
    m_text = pastedText;
    m_source->setText(QStringLiteral("从剪贴板粘贴的表格"));
    // Pasted text is split at tabs and is already decoded, so none of the three options applies.
    for (QComboBox* c : {m_encoding, m_separator, m_sheet}) {
        c->hide();
        qobject_cast<QWidget*>(c->property("label").value<QObject*>())->hide();
    }
    readSource();
}

// The unnamed bool is not read; it only tells this overload from the one for pasted text, which
// also takes a QString.
ImportPreview::ImportPreview(clsCurrentDb& db, const ImportTable& table, const QString& file, bool,
                             QWidget* parent)
    : ImportPreview(db, table, parent) {
    m_file = file;
    m_source->setText(QStringLiteral("文件:%1").arg(QFileInfo(file).fileName()));
    const bool workbook = IsXlsxFile(file);
    // Filling the lists below changes their current index, and each change would read the file.
    // With the flag set, the file is parsed once, by the readSource() at the end.
    m_filling = true;
    if (workbook) {
        try {
            m_sheet->addItems(XlsxSheetNames(file));
        } catch (const DbError& e) {
            m_readError = e.text();
        }
    } else {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            // The positions follow the order in which the entries were added: 0 is UTF-8, 1 is
            // GB18030. The detected encoding is only a preselection that the user can change.
            m_encoding->setCurrentIndex(DetectEncoding(bytes) == TextEncoding::Utf8 ? 0 : 1);
            // This text serves only to guess the separator. A decoding error is dropped here
            // because readSource() reads the file again and keeps the error text for display.
            const QString text = [&] {
                try {
                    return DecodeText(bytes, DetectEncoding(bytes));
                } catch (const DbError&) {
                    return QString();
                }
            }();
            m_separator->setCurrentIndex(m_separator->findData(DetectSeparator(text)));
        }
    }
    m_filling = false;
    for (QComboBox* c : {m_encoding, m_separator}) {
        c->setVisible(!workbook);
        qobject_cast<QWidget*>(c->property("label").value<QObject*>())->setVisible(!workbook);
    }
    m_sheet->setVisible(workbook);
    qobject_cast<QWidget*>(m_sheet->property("label").value<QObject*>())->setVisible(workbook);
    readSource();
}

ImportPreview::~ImportPreview() = default;

// Null when the row has no combo box in its third column.
QComboBox* ImportPreview::mappingOf(int sheetColumn) const {
    return qobject_cast<QComboBox*>(m_mapping->cellWidget(sheetColumn, 2));
}

// Runs the whole chain. A source that cannot be read leaves an empty sheet and its error text, and
// the later steps still run, so the window shows the error instead of the former rows.
void ImportPreview::readSource() {
    if (m_filling)
        return;
    m_readError.clear();
    m_data = {};
    try {
        if (!m_file.isEmpty()) {
            SheetFileOptions options;
            options.sheet = m_sheet->currentText();
            options.csv.encoding = TextEncoding(m_encoding->currentData().toInt());
            options.csv.separator = m_separator->currentData().toChar();
            m_data = ReadSheetFile(m_file, options);
        } else {
            // Tabs are what spreadsheet programs put between the cells of copied text, so the
            // separator list plays no part here.
            m_data = ParseDelimited(m_text, u'\t');
        }
    } catch (const DbError& e) {
        m_readError = e.text();
        m_data = {};
    }
    // The header guess is made anew on each read and replaces the user's tick. Its signal is held
    // back because it comes only when the box really changes; the direct calls below run the next
    // steps once in either case.
    m_filling = true;
    m_header->setChecked(LooksLikeHeader(m_table, m_data));
    m_filling = false;
    fillMapping();
    checkRows();
}

void ImportPreview::fillMapping() {
    if (m_filling)
        return;
    m_filling = true;
    const bool header = m_header->isChecked();
    // An empty sheet has no first row to take names from, whatever the box says.
    const std::vector<int> mapping = MapColumns(m_table, m_data, header && !m_data.rows.empty());
    m_mapping->setRowCount(int(mapping.size()));
    for (int j = 0; j < int(mapping.size()); ++j) {
        m_mapping->setItem(j, 0, new QTableWidgetItem(SheetColumnName(j)));
        const SheetRow* first = m_data.rows.empty() ? nullptr : &m_data.rows.front();
        m_mapping->setItem(j, 1,
                           new QTableWidgetItem(first && j < int(first->size())
                                                    ? (*first)[std::size_t(j)].text
                                                    : QString()));
        auto* combo = new QComboBox;
        combo->setObjectName(QStringLiteral("comMapping%1").arg(j));
        // The data of each entry is an index into m_table.columns, not its place in the list: this
        // entry takes place 0, so table column 2 stands at place 3. That is why the proposal is
        // looked up with findData().
        combo->addItem(NotImported, -1);
        for (int t = 0; t < int(m_table.columns.size()); ++t)
            combo->addItem(m_table.columns[std::size_t(t)].name, t);
        combo->setCurrentIndex(combo->findData(mapping[std::size_t(j)]));
        GuardNameList(combo);
        // Tells eventFilter() which row to scroll to when this list takes the focus.
        combo->setProperty("mappingRow", j);
        combo->installEventFilter(this);
        // Connected after the proposed entry is set, so that only later changes start a check.
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { checkRows(); });
        // The table takes ownership of the list and discards the one that a former call had put in
        // this cell.
        m_mapping->setCellWidget(j, 2, combo);
    }
    // Tab: the options, each column's list in order, the cells, the refusals, the buttons.
    QWidget* previous = m_header;
    for (int j = 0; j < m_mapping->rowCount(); ++j) {
        QWidget::setTabOrder(previous, mappingOf(j));
        previous = mappingOf(j);
    }
    QWidget::setTabOrder(previous, m_grid);
    QWidget::setTabOrder(m_grid, m_refused);
    QWidget::setTabOrder(m_refused, m_cmdImport);
    QWidget::setTabOrder(m_cmdImport, m_cmdCancel);
    fitMapping();
    m_filling = false;
}

// Wide enough for every name a list offers and the first row's texts (up to a limit), so
// that nothing is cut off and no sideways scrolling is needed.
void ImportPreview::fitMapping() {
    m_mapping->resizeColumnToContents(0);
    m_mapping->resizeColumnToContents(1);
    m_mapping->setColumnWidth(1, std::min(m_mapping->columnWidth(1), 180));
    int lists = m_mapping->horizontalHeader()->sectionSizeHint(2);
    // Never shown: it holds the same names as the real lists, so its size hint gives the width
    // that the longest name needs.
    QComboBox probe;
    probe.addItem(NotImported);
    for (const ImportColumn& c : m_table.columns)
        probe.addItem(c.name);
    probe.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    lists = std::max(lists, probe.sizeHint().width() + 4);
    m_mapping->setColumnWidth(2, lists);
    // The room for the vertical scroll bar is always included. The horizontal bar is switched off,
    // so a width short of this sum would hide part of the lists with no bar to reach it.
    m_mapping->setFixedWidth(2 * m_mapping->frameWidth() + m_mapping->columnWidth(0) +
                             m_mapping->columnWidth(1) + lists +
                             m_mapping->verticalScrollBar()->sizeHint().width());
}

bool ImportPreview::eventFilter(QObject* watched, QEvent* event) {
    // A list reached with Tab comes into view.
    if (event->type() == QEvent::FocusIn && watched->property("mappingRow").isValid())
        m_mapping->scrollTo(m_mapping->model()->index(watched->property("mappingRow").toInt(), 2));
    // The event is passed on, not consumed here, so the list still handles its own focus.
    return QDialog::eventFilter(watched, event);
}

// Tests the sheet with the mapping now chosen and rebuilds all that shows the result. It writes no
// rows; importRows() does that with a TableImport of its own.
void ImportPreview::checkRows() {
    if (m_filling)
        return;
    std::vector<int> mapping;
    for (int j = 0; j < m_mapping->rowCount(); ++j)
        mapping.push_back(mappingOf(j) ? mappingOf(j)->currentData().toInt() : -1);
    m_check = {};
    m_refused->clear();
    // After a read error the sheet is empty and there is nothing to check, so the error text
    // stands as the only problem.
    if (!m_readError.isEmpty()) {
        m_check.problems << m_readError;
    } else {
        Guarded([&] {
            const TableImport import(m_table, m_data, m_header->isChecked(), mapping);
            m_check = import.check(m_db.database());
        });
    }
    QStringList targets;
    for (const int t : mapping)
        targets << (t >= 0 && t < int(m_table.columns.size()) ? m_table.columns[std::size_t(t)].name
                                                              : NotImported);
    // Comes once m_data, the check and the targets are all settled, because the grid asks the
    // model for its cells again after this.
    m_model->reset(&m_data, &m_check, targets, m_header->isChecked() && !m_data.rows.empty());
    for (const QString& p : m_check.problems)
        m_refused->addItem(p);
    // With 1500 refusals the list names 1000 and a last line tells of the other 500.
    const int listed = std::min(int(m_check.refusals.size()), ListedRefusals);
    for (int i = 0; i < listed; ++i) {
        auto* item = new QListWidgetItem(ImportRefusalText(m_check.refusals[std::size_t(i)]));
        // Problems come first in the list, so a list row is not a refusal's index: after two
        // problems, refusal 0 stands in row 2. The index is therefore stored with the item.
        item->setData(Qt::UserRole, i);
        m_refused->addItem(item);
    }
    if (int(m_check.refusals.size()) > listed)
        m_refused->addItem(
            QStringLiteral("另有 %1 个单元格不能导入").arg(int(m_check.refusals.size()) - listed));
    if (m_check.ok()) {
        m_summary->setText(QStringLiteral("共 %1 行,都可以导入").arg(m_check.rows));
    } else {
        QStringList wrong;
        if (!m_check.problems.isEmpty())
            wrong << QStringLiteral("%1 个问题").arg(m_check.problems.size());
        if (!m_check.refusals.empty())
            wrong << QStringLiteral("%1 个单元格不能导入(标为红色)").arg(m_check.refusals.size());
        m_summary->setText(
            QStringLiteral("有 %1;改正以前不会写入任何行").arg(wrong.join(QStringLiteral("、"))));
    }
    // The button follows the latest check, so a change of any option or target can switch it
    // either way.
    m_cmdImport->setEnabled(m_check.ok());
}

// Takes the grid to the refused cell. Problems and the closing line about further refusals carry
// no index and lead nowhere; row -1, reported when the list loses its current row, has no item.
void ImportPreview::showCell(int listRow) {
    const QListWidgetItem* item = m_refused->item(listRow);
    if (!item || !item->data(Qt::UserRole).isValid())
        return;
    // The stored index fits only the m_check that filled the list; checkRows() renews both
    // together.
    const ImportRefusal& r = m_check.refusals[std::size_t(item->data(Qt::UserRole).toInt())];
    const QModelIndex cell = m_model->index(int(r.row - 1), r.sheetColumn);
    m_grid->setCurrentIndex(cell);
    m_grid->scrollTo(cell);
}

void ImportPreview::importRows() {
    std::vector<int> mapping;
    for (int j = 0; j < m_mapping->rowCount(); ++j)
        mapping.push_back(mappingOf(j)->currentData().toInt());
    // The mapping is read from the lists again and the import built anew from it. m_written is set
    // only when write() returns, so a failure adds no count.
    const bool ok = Guarded([&] {
        const TableImport import(m_table, m_data, m_header->isChecked(), mapping);
        // Lives only inside the guarded step, so it is gone before the closing message appears or
        // the rows are checked again.
        ProgressDialog progress(this, QStringLiteral("导入"));
        m_written = import.write(m_db.database(), &progress);
    });
    if (!ok) {
        checkRows(); // the table may have changed meanwhile: show why
        return;
    }
    ShowMsg(QStringLiteral("已把 %1 行导入 %2").arg(m_written).arg(m_table.table), 64);
    accept();
}

namespace {

// Cancelling or closing the window gives 0, so a caller can take any other result as rows added to
// the table.
qint64 runPreview(ImportPreview& preview) {
    preview.exec();
    return preview.result() == QDialog::Accepted ? preview.rowsWritten() : 0;
}

} // namespace

// An unknown table or a cancelled file choice ends with 0 before any preview is built.
qint64 ImportFileInto(clsCurrentDb& db, QWidget* parent, const QString& table) {
    const std::optional<ImportTable> t = ImportTableNamed(table);
    if (!t)
        return 0;
    const QString file = Dialogs().openFile(QStringLiteral("导入文件"),
                                            QStringLiteral("表格 (*.csv *.xlsx *.txt);;(*.*)"));
    if (file.isEmpty())
        return 0;
    ImportPreview preview(db, *t, file, true, parent);
    return runPreview(preview);
}

qint64 PasteInto(clsCurrentDb& db, QWidget* parent, const QString& table) {
    const std::optional<ImportTable> t = ImportTableNamed(table);
    if (!t)
        return 0;
    const QString text = QApplication::clipboard()->text();
    // Trimming is for this test alone. The preview gets the text as it was copied, since a leading
    // tab means an empty first cell: a tab followed by 5 puts the 5 in the second column.
    if (text.trimmed().isEmpty()) {
        ShowMsg(QStringLiteral("剪贴板中没有可以粘贴的表格"), 64);
        return 0;
    }
    ImportPreview preview(db, *t, text, parent);
    return runPreview(preview);
}
