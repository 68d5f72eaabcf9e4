#pragma once

#include <QVariant>
#include <memory>
#include <vector>

// The values of many rows without a heap object per value: per column, one byte that
// says what a cell holds and eight bytes that hold it (a number, or where its text or
// bytes lie); texts and bytes packed into large shared blocks; the rare other kinds of
// value kept beside them. Everything is released in one go. A value comes back exactly
// as it was stored: its type, a null of a given type, a null text apart from an empty one.
class CellStore {
public:
    explicit CellStore(int columns = 0);

    int columns() const { return int(m_columns.size()); }
    qint64 rows() const { return m_rows; }

    // A new row of invalid (never assigned) values; returns its index.
    qint64 appendRow();
    QVariant get(qint64 row, int column) const;
    void set(qint64 row, int column, const QVariant& value);

    // What a reader of SQLite's own results stores, without building a QVariant.
    void setInteger(qint64 row, int column, qint64 value);
    void setReal(qint64 row, int column, double value);
    void setText(qint64 row, int column, const char16_t* text, qsizetype length);
    void setBytes(qint64 row, int column, const char* bytes, qsizetype length);
    void setNull(qint64 row, int column, QMetaType type);

    void swap(CellStore& other) noexcept;

private:
    enum Tag : quint8 {
        Invalid,
        Null, // bits: the metatype id
        Int,
        LongLong,
        Double,
        Bool,
        String,
        NullString,
        Bytes,
        NullBytes,
        Other, // bits: index into m_other
    };
    struct Column {
        std::vector<quint8> tags;
        std::vector<quint64> bits;
    };
    // Room for a text or bytes: a 32-bit length, then the data, 8-byte aligned.
    quint64 place(const void* data, qsizetype bytes);
    const char* at(quint64 ref, quint32* bytes) const;
    void put(qint64 row, int column, Tag tag, quint64 bits) {
        Column& c = m_columns[std::size_t(column)];
        c.tags[std::size_t(row)] = tag;
        c.bits[std::size_t(row)] = bits;
    }

    std::vector<Column> m_columns;
    qint64 m_rows = 0;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_used = 0;               // bytes used of the last ordinary block
    std::size_t m_last = ~std::size_t(0); // index of that block
    std::vector<QVariant> m_other;
};
