/*
 * Shows the recorded changes of the database in a grid, narrowed by table, user and a range of
 * days, and exports them to a sheet. The constructor only builds the controls; the database is
 * first read when the window is shown, where load fills the two lists and runs the first query.
 * Each query turns the controls into a HistoryFilter, fills the grid and keeps that filter in
 * m_shown, from which the export builds its statement.
 */
#include "users/frmhistory.h"

#include "controls/inputguards.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/workspace.h"
#include "forms/historydialog.h"
#include "forms/reportcommands.h"
#include "platform/errorguard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Not editable, so the current text is one of the list's own entries and filter can pass it on as
// it stands.
QComboBox* MakeList(QWidget* parent, const QString& name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(false);
    GuardNameList(box);
    return box;
}

// Both dates start at today, so ticking 按日期 without touching them asks for today alone. Disabled
// here to match the unticked check box, which sends no toggled signal until it is first changed.
QDateEdit* MakeDate(QWidget* parent, const QString& name) {
    auto* box = new QDateEdit(QDate::currentDate(), parent);
    box->setObjectName(name);
    box->setCalendarPopup(true);
    box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    box->setEnabled(false);
    GuardSpinBox(box);
    return box;
}

} // namespace

FrmHistory::FrmHistory(Workspace& workspace, QWidget* parent)
    : QWidget(parent), m_workspace(workspace) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QStringLiteral("历史记录"));
    // Closing destroys the window, so it must be created with new, and an opener that keeps a
    // pointer to it needs one that notices the deletion.
    setAttribute(Qt::WA_DeleteOnClose);

    m_table = MakeList(this, QStringLiteral("cboTable"));
    m_user = MakeList(this, QStringLiteral("cboUser"));
    m_byDate = new QCheckBox(QStringLiteral("按日期"), this);
    m_byDate->setObjectName(QStringLiteral("chkDates"));
    m_from = MakeDate(this, QStringLiteral("dtpFrom"));
    m_to = MakeDate(this, QStringLiteral("dtpTo"));
    m_query = new QPushButton(QStringLiteral("查询"), this);
    m_query->setObjectName(QStringLiteral("cmdQuery"));
    m_query->setAutoDefault(false);
    m_export = new QPushButton(QStringLiteral("导出"), this);
    m_export->setObjectName(QStringLiteral("cmdExport"));
    m_export->setAutoDefault(false);

    m_model = new QStandardItemModel(0, 8, this);
    // The order of these eight headings is the order in which query appends its items; change both
    // together.
    m_model->setHorizontalHeaderLabels({QStringLiteral("时间"), QStringLiteral("用户"),
                                        QStringLiteral("动作"), QStringLiteral("表名"),
                                        QStringLiteral("记录"), QStringLiteral("字段"),
                                        QStringLiteral("原值"), QStringLiteral("新值")});
    m_grid = NewHistoryGrid(m_model, this);

    auto* filters = new QGridLayout;
    filters->addWidget(new QLabel(QStringLiteral("数据表"), this), 0, 0);
    filters->addWidget(m_table, 0, 1);
    filters->addWidget(new QLabel(QStringLiteral("用户"), this), 0, 2);
    filters->addWidget(m_user, 0, 3);
    filters->addWidget(m_byDate, 1, 0);
    filters->addWidget(m_from, 1, 1);
    filters->addWidget(new QLabel(QStringLiteral("至"), this), 1, 2);
    filters->addWidget(m_to, 1, 3);
    filters->addWidget(m_query, 0, 4);
    filters->addWidget(m_export, 1, 4);
    filters->setColumnStretch(1, 1);
    filters->setColumnStretch(3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_grid);
    resize(900, 520);

    connect(m_byDate, &QCheckBox::toggled, this, [this](bool on) {
        m_from->setEnabled(on);
        m_to->setEnabled(on);
    });
    // The window opens with the focus on the grid: the table list, first in the window,
    // would follow a wheel rolled over it unclicked.
    m_grid->setFocus(Qt::OtherFocusReason);
    connect(m_query, &QPushButton::clicked, this, [this] { Guarded([this] { query(); }); });
    connect(m_export, &QPushButton::clicked, this, [this] { Guarded([this] { exportSheet(); }); });
}

void FrmHistory::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Set before loading, so a load that fails is not tried again at the next showing; the lists
    // are filled only this once.
    if (!m_loaded) {
        m_loaded = true;
        Guarded([this] { load(); });
    }
}

void FrmHistory::load() {
    const QSqlDatabase db = m_workspace.db().database();
    m_table->clear();
    // The entry for everything must stay first: filter takes index 0 as no restriction. It is also
    // the one selected after filling, so the first query covers all tables and users.
    m_table->addItem(AllEntriesText);
    m_table->addItems(HistoryTables(db));
    m_user->clear();
    m_user->addItem(AllEntriesText);
    m_user->addItems(HistoryUsers(db));
    query();
}

HistoryFilter FrmHistory::filter() const {
    HistoryFilter f;
    // Above 0 leaves out both the first entry and -1, the index of a list with nothing selected.
    if (m_table->currentIndex() > 0)
        f.table = m_table->currentText();
    if (m_user->currentIndex() > 0)
        f.user = m_user->currentText();
    if (m_byDate->isChecked()) {
        f.since = m_from->date().startOfDay();
        // Midnight after the last day, so that the whole of that day lies before the bound:
        // 2024-03-05 in both boxes gives 03-05 00:00 to 03-06 00:00.
        f.until = m_to->date().addDays(1).startOfDay();
    }
    return f;
}

void FrmHistory::query() {
    const HistoryFilter wanted = filter();
    const QList<HistoryEntry> entries = ReadHistory(m_workspace.db().database(), wanted);
    // Kept only once the reading has succeeded: if ReadHistory throws, the old rows and the filter
    // they came from still belong together.
    m_shown = wanted;
    // Removes the rows only; the model's clear() would take the headings with them.
    m_model->removeRows(0, m_model->rowCount());
    for (const HistoryEntry& e : entries) {
        // Key and name share one column: key 12 with name P1 gives "12 P1". Without a key the text
        // starts with the blank, which trimmed() takes off below.
        QString record = e.key ? QString::number(*e.key) : QString();
        if (!e.name.isEmpty())
            record += QLatin1Char(' ') + e.name;
        m_model->appendRow(
            {new QStandardItem(
                 e.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
             new QStandardItem(e.user), new QStandardItem(e.action), new QStandardItem(e.table),
             new QStandardItem(record.trimmed()), new QStandardItem(e.column),
             new QStandardItem(ShownHistoryValue(e.before)),
             new QStandardItem(ShownHistoryValue(e.after))});
    }
    m_grid->resizeColumnsToContents();
}

void FrmHistory::exportSheet() {
    // What the grid shows, though the boxes may have been changed since without 查询.
    QVariantList params;
    // The statement and its params come from the same filter and must be passed on together. It is
    // run anew, so matching entries recorded since the last query can be in the sheet though not
    // in the grid.
    const QString statement = HistoryStatement(m_shown, &params);
    const std::unique_ptr<Recordset> rs = m_workspace.db().OpenXMl(statement, params);
    Reports().exportToExcel(m_workspace.session(), *rs, QStringLiteral("历史记录"));
}
