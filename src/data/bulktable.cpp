/*
 * Holds the parts of bulk table access that are the same for each back end. For() leaves the
 * choice of implementation to DbBackend, readAll() gathers the blocks of a read() into arrays, and
 * CheckBulkWrite() vets the input of a write. BulkBlockBuffer turns single rows into column-major
 * blocks: startRow(), cells filled through the returned pointer, endRow(), and one finish() after
 * the last row.
 */
#include "data/bulktable.h"

#include "data/backend.h"
#include "data/valuetypes.h"
#include "platform/dberror.h"

#include <algorithm>
#include <limits>

std::unique_ptr<BulkTable> BulkTable::For(const QSqlDatabase& db) {
    if (!db.isOpen())
        throw DbError(QStringLiteral("数据库没有打开"));
    return DbBackend::Of(db).bulkTable(db);
}

BulkColumns BulkTable::readAll(const QString& table, const QList<BulkColumn>& columns) {
    BulkColumns out;
    out.columns.resize(std::size_t(columns.size()));
    // The count only sizes the arrays ahead; the rows that arrive decide their length.
    const qint64 expected = rowCount(table);
    out.keys.reserve(std::size_t(expected));
    for (auto& c : out.columns)
        c.reserve(std::size_t(expected));
    read(table, columns, [&](const BulkBlock& b) {
        out.keys.insert(out.keys.end(), b.keys(), b.keys() + b.rows());
        for (int j = 0; j < int(columns.size()); ++j)
            out.columns[std::size_t(j)].insert(out.columns[std::size_t(j)].end(), b.column(j),
                                               b.column(j) + b.rows());
    });
    return out;
}

void CheckBulkWrite(const QString& table, const QString& column, std::span<const RowKey> keys,
                    std::span<const BulkValue> values) {
    if (keys.size() != values.size())
        throw DbError(QStringLiteral("批量写入的行标识与数值个数不一致(%1 个行标识,%2 个数值)")
                          .arg(keys.size())
                          .arg(values.size()));
    // Every value is checked before returning, so a bad last value is refused as early as a bad
    // first one. Real values pass unchecked, NaN included.
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].store == BulkStore::Real || ExactInteger(values[i].value))
            continue;
        throw DbError(QStringLiteral("数值 %1 不是 64 位范围内的整数,不能写入表“%2”的整数字段“%3”"
                                     "(行标识 %4),什么也没有写入")
                          .arg(QString::fromLatin1(ExactText(values[i].value)), table, column)
                          .arg(keys[i]));
    }
}

// Keeps a reference to onBlock, so that function must outlive the buffer. Room for at least one
// column is allotted even when none is asked for.
BulkBlockBuffer::BulkBlockBuffer(int columns, const BulkTable::BlockFn& onBlock)
    : m_onBlock(onBlock), m_keys(std::size_t(BulkTable::BlockRows)),
      m_values(std::size_t(BulkTable::BlockRows) * std::size_t(std::max(columns, 1))) {}

double* BulkBlockBuffer::startRow(RowKey key) {
    // Column j of row i lies at j * 4096 + i: column 2 of row 5 is at 8197.
    m_keys[std::size_t(m_filled)] = key;
    return m_values.data() + m_filled;
}

void BulkBlockBuffer::endRow() {
    if (++m_filled < BulkTable::BlockRows)
        return;
    m_onBlock(BulkBlock(m_first, m_filled, m_keys.data(), m_values.data(), BulkTable::BlockRows));
    m_first += m_filled;
    m_filled = 0;
}

void BulkBlockBuffer::finish() {
    if (m_filled > 0)
        m_onBlock(
            BulkBlock(m_first, m_filled, m_keys.data(), m_values.data(), BulkTable::BlockRows));
    m_first += m_filled;
    m_filled = 0;
}

double FlagOfText(QStringView text) {
    switch (ReadYesNoText(text)) {
    case YesNo::Yes:
        return 1.0;
    case YesNo::No:
    case YesNo::Null:
        return 0.0;
    case YesNo::Unreadable:
        break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}
