#pragma once

#include <QVariant>
#include <memory>
#include <optional>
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
    // A stored text whose bytes are no valid UTF-8: it reads as its text (each broken
    // sequence a U+FFFD), and storedBytes() keeps the bytes themselves, so that a write
    // can tell the stored value from what was read byte for byte.
    void setUndecodedText(qint64 row, int column, const char* bytes, qsizetype length);
    // The bytes of such a text; nullopt for any other value.
    std::optional<QByteArray> storedBytes(qint64 row, int column) const;
    // The cell of another store, as it is there (undecoded bytes included).
    void copyCell(qint64 row, int column, const CellStore& from, qint64 fromRow, int fromColumn);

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
        Other,     // bits: index into m_other
        Undecoded, // bits: index into m_other, which holds the bytes
    };
    // One column's values in chunks of a fixed number of rows: a chunk, once full, never
    // moves, so a growing store copies no row twice and a large read needs no room for a
    // doubled copy. The first chunk grows as it fills, so small stores stay small.
    template <class T> class Chunks {
    public:
        static constexpr int Shift = 12;
        static constexpr std::size_t Rows = std::size_t(1) << Shift;
        void push_back(T value) {
            if (m_chunks.empty() || m_chunks.back().size() == Rows) {
                m_chunks.emplace_back();
                if (m_chunks.size() > 1)
                    m_chunks.back().reserve(Rows);
            }
            m_chunks.back().push_back(value);
        }
        T& operator[](std::size_t i) { return m_chunks[i >> Shift][i & (Rows - 1)]; }
        const T& operator[](std::size_t i) const { return m_chunks[i >> Shift][i & (Rows - 1)]; }

    private:
        std::vector<std::vector<T>> m_chunks;
    };
    struct Column {
        Chunks<quint8> tags;
        Chunks<quint64> bits;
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
