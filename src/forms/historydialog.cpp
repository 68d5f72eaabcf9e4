/*
 * Shows the history of one record in a grid and hands a chosen entry to the caller's restore
 * function. load() reads the entries into m_entries and adds one grid row per entry in the same
 * order, so a grid row number doubles as an index into m_entries. updateButton() and
 * restoreChosen() both depend on that match, so sorting the grid would break them. A successful
 * restore ends in load() again, so the grid follows the stored history.
 */
#include "forms/historydialog.h"

#include "controls/inputguards.h"
#include "data/currentdb.h"
#include "data/session.h"
#include "platform/errorguard.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

// A null and an empty text look alike in the grid, so the entry itself has to be asked where the
// difference matters.
QString ShownHistoryValue(const HistoryValue& value) {
    return value.isNull() ? QString() : value.text;
}

QTableView* NewHistoryGrid(QStandardItemModel* model, QWidget* parent) {
    auto* grid = new QTableView(parent);
    grid->setObjectName(QStringLiteral("grdHistory"));
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->verticalHeader()->hide();
    DiscardTypedCharacters(grid);
    return grid;
}

// db and session are kept as references and must outlive the dialog.
HistoryDialog::HistoryDialog(clsCurrentDb& db, const Session& session, const QString& table,
                             qint64 key, const QString& caption, RestoreFn restore, QWidget* parent)
    : QDialog(parent), m_db(db), m_session(session), m_table(table), m_key(key),
      m_restore(std::move(restore)) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(caption.isEmpty() ? QStringLiteral("历史记录")
                                     : QStringLiteral("历史记录 - ") + caption);
    // The six columns stand in the order in which load() lists the items of a row.
    m_model = new QStandardItemModel(0, 6, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("用户"),
                                        QStringLiteral("动作"), QStringLiteral("字段"),
                                        QStringLiteral("原值"), QStringLiteral("新值")});
    m_grid = NewHistoryGrid(m_model, this);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);

    m_cmdRestore = new QPushButton(QStringLiteral("恢复此值"), this);
    m_cmdRestore->setObjectName(QStringLiteral("cmdRestore"));
    m_cmdRestore->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    close->setAutoDefault(false);
    // Restoring is for the administrators; everyone may look.
    m_cmdRestore->setVisible(m_session.may(Permission::RestoreValues));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cmdRestore);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid);
    layout->addLayout(buttons);
    resize(760, 420);

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_cmdRestore, &QPushButton::clicked, this, &HistoryDialog::restoreChosen);
    // The grid gets its selection model from setModel(), so this connection has to come after
    // NewHistoryGrid().
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &HistoryDialog::updateButton);
    Guarded([this] { load(); });
}

bool HistoryDialog::Restorable(const HistoryEntry& entry) {
    return !entry.column.isEmpty() &&
           !(entry.table == QLatin1String("tblUser") && entry.column == QLatin1String("Password"));
}

void HistoryDialog::load() {
    HistoryFilter filter;
    filter.table = m_table;
    filter.key = m_key;
    // The read comes before the grid is emptied: if it throws, the old rows and m_entries both
    // stay and still match.
    m_entries = ReadHistory(m_db.database(), filter);
    m_model->removeRows(0, m_model->rowCount());
    for (const HistoryEntry& e : m_entries) {
        QList<QStandardItem*> row{
            new QStandardItem(e.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
            new QStandardItem(e.user),
            new QStandardItem(e.action),
            new QStandardItem(e.column),
            new QStandardItem(ShownHistoryValue(e.before)),
            new QStandardItem(ShownHistoryValue(e.after))};
        m_model->appendRow(row);
    }
    m_grid->resizeColumnsToContents();
    updateButton();
}

void HistoryDialog::updateButton() {
    const QModelIndexList rows = m_grid->selectionModel()->selectedRows();
    // The size test also covers the moment in load() when m_entries is already new and the old
    // rows are being removed, which changes the selection and can run this slot.
    m_cmdRestore->setEnabled(!rows.isEmpty() && rows.first().row() < m_entries.size() &&
                             Restorable(m_entries.at(rows.first().row())));
}

void HistoryDialog::restoreChosen() {
    // The button shows for levels 1 and 2 only; the level is checked again all the same.
    if (!m_session.may(Permission::RestoreValues))
        return;
    const QModelIndexList rows = m_grid->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= m_entries.size())
        return;
    // A copy, because load() replaces the list it comes from.
    const HistoryEntry entry = m_entries.at(rows.first().row());
    if (!Restorable(entry))
        return;
    // The history is read again only after a restore that went through; a failed one leaves the
    // rows and the selection as they were.
    if (Guarded([&] { m_restore(entry); }))
        Guarded([this] { load(); });
}
