#pragma once

#include "data/history.h"

#include <QByteArrayView>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// Whole-table reads and writes below the recordset, for the work that touches every row
// of a table (the classification, the grading, the export). Each back end brings one
// implementation that talks to its client library on the connection's own handle, so
// that no value passes through a QVariant; BulkTable::For picks it from the driver.
//
// Rows are addressed by their row identity and read in row order: the rowid on SQLite,
// the table's key on PostgreSQL (the same identity and order as the recordset's).

using RowKey = qint64;

// How a column is read into a double.
enum class BulkRead : quint8 {
    Number, // a finite number, or a text that reads as one (blanks around allowed);
            // NaN for a null, any other text, a blob or an infinite value
    Flag,   // a yes/no value (ReadYesNo): 1 for yes, 0 for no or null; NaN for a value
            // that is neither, which the caller refuses
};

struct BulkColumn {
    QString name;
    BulkRead as = BulkRead::Number;
};

// How a value is stored by a write.
enum class BulkStore : quint8 {
    Integer, // a whole number of the 64-bit range; anything else is refused
    Real,    // a double (a NaN or an infinity stores no value)
    Text,    // the whole number's decimal text, as "3" (the same range)
};

struct BulkValue {
    double value = 0.0;
    BulkStore store = BulkStore::Real;
};

// One value of a row that insert() adds.
struct InsertValue {
    enum Kind : quint8 {
        Null,
        Real,
        Integer,
        Text,
        Utf8,  // a text given as its UTF-8 bytes, in bytes
        Bytes, // a blob (on a server, a bytea in its hex form)
    };
    Kind kind = Null;
    double real = 0.0;
    qint64 integer = 0; // also a yes/no value: 1 or 0
    QString text;
    QByteArrayView bytes; // Utf8 and Bytes: the filler's, valid until the row is written
};

// A run of consecutive rows handed to a reader: column-major, valid only during the call.
class BulkBlock {
public:
    BulkBlock(qint64 firstRow, qint64 rows, const RowKey* keys, const double* values, qint64 stride)
        : m_firstRow(firstRow), m_rows(rows), m_keys(keys), m_values(values), m_stride(stride) {}

    qint64 firstRow() const { return m_firstRow; } // position of the first row, from 0
    qint64 rows() const { return m_rows; }
    const RowKey* keys() const { return m_keys; }
    // The rows() values of the j-th requested column.
    const double* column(int j) const { return m_values + qint64(j) * m_stride; }
    // Distance between two columns in values (for a column-major matrix view).
    qint64 stride() const { return m_stride; }

private:
    qint64 m_firstRow;
    qint64 m_rows;
    const RowKey* m_keys;
    const double* m_values;
    qint64 m_stride;
};

// Given columns of every row, gathered: keys and one array per requested column.
struct BulkColumns {
    std::vector<RowKey> keys;
    std::vector<std::vector<double>> columns;
    qint64 rows() const { return qint64(keys.size()); }
};

class BulkTable {
public:
    // Rows per block handed to a reader and between two ticks of a writer.
    static constexpr qint64 BlockRows = 4096;

    using BlockFn = std::function<void(const BulkBlock&)>;
    using TickFn = std::function<void(qint64 rowsDone)>;
    // Fills the values of the row-th new row (from 0), one per column, into values.
    using FillFn = std::function<void(qint64 row, std::span<InsertValue> values)>;

    // The implementation of db's back end (DbBackend::bulkTable). Throws DbError when
    // the connection is not open.
    static std::unique_ptr<BulkTable> For(const QSqlDatabase& db);

    virtual ~BulkTable() = default;

    // The number of rows of table.
    virtual qint64 rowCount(const QString& table) = 0;

    // Reads the given columns of every row of table in row order, handing them to
    // onBlock BulkRows rows at a time (the last block may be shorter; an empty table
    // gives no call). onBlock may throw to stop the read; the exception passes through.
    virtual void read(const QString& table, const QList<BulkColumn>& columns,
                      const BlockFn& onBlock) = 0;

    // Every value of column of table that is not null, as the Qt driver's value would read
    // as text, handed to onText in no particular order (for the lists and keys an import
    // checks against).
    using TextFn = std::function<void(const QString& text)>;
    virtual void texts(const QString& table, const QString& column, const TextFn& onText) = 0;

    // One value of one row, as the Qt driver would give it (for messages that name a
    // row); a null QVariant when the row is gone.
    virtual QVariant value(const QString& table, const QString& column, RowKey key) = 0;

    // Sets column of the row with keys[i] to values[i], for every i, statement prepared
    // once. Must run inside the caller's Transaction (throws DbError otherwise), which
    // makes the writes one change with the caller's others. tick, if given, is called
    // with the rows written so far every BlockRows rows and may throw to stop; the
    // caller's transaction then undoes what was written. A key that names no row is
    // not an error (nothing is written for it). Keys and values of unequal number, and a
    // whole-number store of a value that is no 64-bit whole number, are refused before
    // anything is written.
    // not an error (nothing is written for it). On a database with the change history
    // every value changed is recorded under action, in the same transaction; a row that
    // already holds its value as it would be stored is left alone and not recorded.
    virtual void write(const QString& table, const QString& column, std::span<const RowKey> keys,
                       std::span<const BulkValue> values, const TickFn& tick = {},
                       ChangeAction action = ChangeAction::Edited) = 0;

    // Adds rows new rows to table with values in the given columns (the others get their
    // defaults: a new auto number, a null), asking fill for each row's values; the
    // statement is prepared once (on a server, one COPY). Must run inside the caller's
    // Transaction (throws DbError otherwise); tick as for write(). On a database with the
    // change history every new row is recorded under action with each value it holds, as
    // stored, in the same transaction; without an action nothing is recorded (for a
    // caller that records the change its own way, as a copy of a whole database does).
    virtual void insert(const QString& table, const QStringList& columns, qint64 rows,
                        const FillFn& fill, const TickFn& tick = {},
                        std::optional<ChangeAction> action = ChangeAction::Added) = 0;

    // read() gathered into arrays.
    BulkColumns readAll(const QString& table, const QList<BulkColumn>& columns);
};

// What every write() checks first: as many keys as values, and every whole-number store
// a whole number of the 64-bit range (the refusal names the column and the row's key).
void CheckBulkWrite(const QString& table, const QString& column, std::span<const RowKey> keys,
                    std::span<const BulkValue> values);

// A yes/no text read as a Flag column reads it: 1, 0 (no, or nothing), NaN when the
// text says neither.
double FlagOfText(QStringView text);

// Gathers the rows an implementation reads into the blocks a reader receives.
class BulkBlockBuffer {
public:
    BulkBlockBuffer(int columns, const BulkTable::BlockFn& onBlock);
    // Starts the next row: its first cell; the j-th column's cell is j * BlockRows further.
    double* startRow(RowKey key);
    // Ends the row begun last; a full block goes to the reader.
    void endRow();
    // Hands on the last, shorter block (none for an empty table).
    void finish();

private:
    const BulkTable::BlockFn& m_onBlock;
    std::vector<RowKey> m_keys;
    std::vector<double> m_values;
    qint64 m_first = 0;
    qint64 m_filled = 0;
};
