#pragma once

#include <QByteArrayView>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

// The values of many rows without a heap object per value: per column, one byte that
// says what a cell holds and eight bytes that hold it (a number, a short text itself, or
// where a longer text or bytes lie); texts and bytes packed into large shared blocks; the
// rare other kinds of value kept beside them. Everything is released in one go. A value
// comes back exactly as it was stored: its type, a null of a given type, a null text apart
// from an empty one.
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
    // A text as valid UTF-8 (the caller has checked it), kept so: a database's own form
    // takes no conversion on the way in and half the room of UTF-16 for most texts.
    void setUtf8Text(qint64 row, int column, const char* text, qsizetype length);
    void setBytes(qint64 row, int column, const char* bytes, qsizetype length);
    void setNull(qint64 row, int column, QMetaType type);
    // A stored text whose bytes are no valid UTF-8: it reads as its text (each broken
    // sequence a U+FFFD), and storedBytes() keeps the bytes themselves, so that a write
    // can tell the stored value from what was read byte for byte.
    void setUndecodedText(qint64 row, int column, const char* bytes, qsizetype length);
    // A text kept as UTF-8 (setUtf8Text), as its bytes without decoding them: for a writer
    // that takes UTF-8. Valid until the store changes; nullopt for any other value.
    std::optional<QByteArrayView> utf8(qint64 row, int column) const;
    // A cell as it is kept, for a writer that walks many cells without a QVariant each: a
    // number, a text kept as UTF-8 (as utf8() gives it), or nothing (a null of any type, a
    // cell never assigned). Other for any other value, which get() gives.
    struct Kept {
        enum Kind : quint8 { Other, Nothing, Integer, Real, Utf8 } kind = Other;
        qint64 integer = 0;  // Integer
        double real = 0;     // Real
        QByteArrayView utf8; // Utf8: valid until the store changes
    };
    Kept kept(qint64 row, int column) const;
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
        String, // UTF-16, placed
        NullString,
        Bytes,
        NullBytes,
        Other,     // bits: index into m_other
        Undecoded, // bits: index into m_other, which holds the bytes
        Utf8,      // placed
        ShortUtf8, // up to 7 bytes in bits: the length in its first byte, then the text
    };
    // One column's values in chunks of a fixed number of rows: a chunk, once full, never
    // moves, so a growing store copies no row twice and a large read needs no room for a
    // doubled copy. The first chunk grows as it fills, so small stores stay small.
    static constexpr int Shift = 12;
    static constexpr std::size_t ChunkRows = std::size_t(1) << Shift;
    struct Chunk {
        std::vector<quint64> bits;
        // One tag per row, made only once the rows stop sharing one: while it is empty,
        // the first sharedRows rows hold shared and the others Invalid. A column of one
        // kind (every measurement a real) then keeps no tags at all.
        std::vector<quint8> tags;
        quint8 shared = Invalid;
        quint16 sharedRows = 0;
        quint8 tag(std::size_t i) const {
            return !tags.empty() ? tags[i] : i < sharedRows ? shared : quint8(Invalid);
        }
        void setTag(std::size_t i, quint8 t) {
            if (tags.empty() && i == sharedRows && t == shared) {
                ++sharedRows; // the next row of a chunk of one kind: a read's usual step
                return;
            }
            setOtherTag(i, t);
        }
        void setOtherTag(std::size_t i, quint8 t);
    };
    struct Column {
        std::vector<Chunk> chunks;
        const Chunk& at(qint64 row) const { return chunks[std::size_t(row) >> Shift]; }
        Chunk& at(qint64 row) { return chunks[std::size_t(row) >> Shift]; }
    };
    static std::size_t within(qint64 row) { return std::size_t(row) & (ChunkRows - 1); }
    Tag tagOf(qint64 row, int column) const {
        return Tag(m_columns[std::size_t(column)].at(row).tag(within(row)));
    }
    // Room for a text or bytes: a 32-bit length, then the data, at an even offset when
    // asked (UTF-16).
    quint64 place(const void* data, qsizetype bytes, bool even);
    const char* at(quint64 ref, quint32* bytes) const;
    void put(qint64 row, int column, Tag tag, quint64 bits) {
        Chunk& c = m_columns[std::size_t(column)].at(row);
        const std::size_t i = within(row);
        c.setTag(i, tag);
        c.bits[i] = bits;
    }

    std::vector<Column> m_columns;
    qint64 m_rows = 0;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_used = 0;               // bytes used of the last ordinary block
    std::size_t m_last = ~std::size_t(0); // index of that block
    std::vector<QVariant> m_other;
};
