/*
 * Presents a recordset to Qt item views as a flat table of rows and columns. Reads go straight
 * through to the recordset by visible row, while the row and column counts are cached here and
 * change only in step with the recordset's signals. Each before/after signal pair becomes a
 * begin/end pair of the model. Edits travel the other way: a cell edit first makes its row
 * current, then sets the field as a pending value, and errors come back as a signal.
 */
#include "data/recordsetmodel.h"

#include "data/recordset.h"
#include "platform/dberror.h"

#include <exception>

RecordsetModel::RecordsetModel(Recordset* recordset, QObject* parent)
    : QAbstractTableModel(parent) {
    setRecordset(recordset);
}

RecordsetModel::~RecordsetModel() {
    detach();
}

// The swap sits inside one model reset, so views drop their old indexes and read the new counts
// only at the end. Passing null leaves an empty table.
void RecordsetModel::setRecordset(Recordset* recordset) {
    beginResetModel();
    detach();
    m_rs = recordset;
    attach();
    endResetModel();
}

Recordset* RecordsetModel::recordset() const {
    return m_rs;
}

int RecordsetModel::currentRow() const {
    return m_rs ? m_rs->visibleRow() : -1;
}

// The recordset announces each change before and after it happens; the model passes the
// announcements on and keeps its own row count, so views never see a half-made change.
void RecordsetModel::attach() {
    if (!m_rs) {
        m_rows = m_columns = 0;
        return;
    }
    // Starting point for the counting below: later inserts and removals adjust it by one instead
    // of asking again.
    m_rows = m_rs->RecordCount();
    m_columns = m_rs->fieldCount();
    Recordset* rs = m_rs;
    m_connections << connect(rs, &Recordset::aboutToReset, this, [this] { beginResetModel(); });
    m_connections << connect(rs, &Recordset::rowsReset, this, [this] {
        m_rows = m_rs->RecordCount();
        m_columns = m_rs->fieldCount();
        endResetModel();
    });
    m_connections << connect(rs, &Recordset::rowAboutToBeInserted, this,
                             [this](int row) { beginInsertRows(QModelIndex(), row, row); });
    // The count must change before endInsertRows, because views ask for rowCount as soon as that
    // call announces the new row.
    m_connections << connect(rs, &Recordset::rowInserted, this, [this](int) {
        ++m_rows;
        endInsertRows();
    });
    m_connections << connect(rs, &Recordset::rowAboutToBeRemoved, this,
                             [this](int row) { beginRemoveRows(QModelIndex(), row, row); });
    m_connections << connect(rs, &Recordset::rowRemoved, this, [this](int) {
        --m_rows;
        endRemoveRows();
    });
    // With no columns the last index would be column -1, hence the test on m_columns.
    m_connections << connect(rs, &Recordset::rowChanged, this, [this](int row) {
        if (row >= 0 && row < m_rows && m_columns > 0)
            emit dataChanged(index(row, 0), index(row, m_columns - 1));
    });
    m_connections << connect(rs, &Recordset::MoveComplete, this,
                             [this] { emit currentRowChanged(currentRow()); });
    // destroyed is emitted from the QObject destructor, when the Recordset part is already gone,
    // so this handler touches only the model's own members.
    m_connections << connect(rs, &QObject::destroyed, this, [this] {
        beginResetModel();
        m_connections.clear();
        m_rows = m_columns = 0;
        endResetModel();
    });
}

void RecordsetModel::detach() {
    for (const auto& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_rows = m_columns = 0;
}

int RecordsetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int RecordsetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columns;
}

// The id must depend on row and column alone, since QModelIndex equality compares it too. Qt's
// hash of an index adds (row << 4), column and id; with a constant id, cells (0, 16) and (1, 0)
// would collide.
QModelIndex RecordsetModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    // splitmix64's finaliser: every bit of row and column reaches the low bits.
    quint64 x = (quint64(quint32(row)) << 32) | quint32(column);
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return createIndex(row, column, quintptr(x));
}

QVariant RecordsetModel::data(const QModelIndex& index, int role) const {
    if (!m_rs || !index.isValid() || index.row() >= m_rows || index.column() >= m_columns)
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const QVariant v = m_rs->valueAt(index.row(), index.column());
    return v.isNull() ? QVariant() : v; // a null shows as an empty cell
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (m_rs && section >= 0 && section < m_columns)
            return m_rs->fieldName(section);
        return QVariant();
    }
    // Row headers fall to the base class, which numbers them from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (m_rs && m_rs->isUpdatable())
        f |= Qt::ItemIsEditable;
    return f;
}

bool RecordsetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!m_rs || role != Qt::EditRole || !index.isValid() || index.row() >= m_rows ||
        index.column() >= m_columns || !m_rs->isUpdatable())
        return false;
    // Called from a view's editor: an error stops here and is announced, never thrown on.
    try {
        // Moving saves pending changes of the row being left and may throw, in which case setValue
        // is not reached. Staying on the row skips the move, so edits to several of its cells
        // gather in one pending edit.
        if (m_rs->visibleRow() != index.row())
            m_rs->moveToRow(index.row());
        m_rs->setValue(index.column(), value);
        return true;
    } catch (const DbError& e) {
        emit editRefused(e.text());
    } catch (const std::exception& e) {
        emit editRefused(QString::fromLocal8Bit(e.what()));
    }
    return false;
}
