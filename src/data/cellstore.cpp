/*
 * Keeps a table's cells in memory column by column, each as 64 bits and a tag. Small values sit in
 * the bits themselves; longer text and bytes go through place() into blocks, the bits holding a
 * reference that at() resolves; remaining types go to m_other, the bits being the index. The
 * setters choose the tag and the readers interpret the bits by it, so both sides must agree on
 * each tag. A row must be added by appendRow() before its cells are set.
 */
#include "data/cellstore.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t BlockBytes = std::size_t(1) << 20;
constexpr std::size_t Header = sizeof(quint32);

quint64 BitsOf(double d) {
    quint64 b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

double DoubleOf(quint64 b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

} // namespace

CellStore::CellStore(int columns) : m_columns(std::size_t(std::max(columns, 0))) {}

// Puts off storing one tag per row for as long as it can. While tags is empty, the first
// sharedRows rows have the tag shared and the rows after them are Invalid. Filling downwards with
// one tag just raises sharedRows; a cell that breaks the pattern builds the full array. After
// three Double rows, a Double in row 3 makes sharedRows 4, whereas a Null there builds Double,
// Double, Double, Null.
void CellStore::Chunk::setOtherTag(std::size_t i, quint8 t) {
    if (!tags.empty()) {
        tags[i] = t;
        return;
    }
    if (i < sharedRows) {
        if (t == shared)
            return;
    } else if (t == Invalid) {
        return; // what the row holds already
    } else if (i == sharedRows && (sharedRows == 0 || t == shared)) {
        shared = t;
        ++sharedRows;
        return;
    }
    tags.reserve(bits.capacity());
    tags.assign(bits.size(), quint8(Invalid));
    std::fill_n(tags.begin(), sharedRows, shared);
    tags[i] = t;
}

qint64 CellStore::appendRow() {
    for (Column& c : m_columns) {
        if (c.chunks.empty() || c.chunks.back().bits.size() == ChunkRows) {
            // The first chunk grows as needed, so a short table does not pay for a full one; a
            // later chunk follows a full one and is sized at once.
            c.chunks.emplace_back();
            if (c.chunks.size() > 1)
                c.chunks.back().bits.reserve(ChunkRows);
        }
        Chunk& last = c.chunks.back();
        last.bits.push_back(0);
        // Once built, tags must stay as long as bits. Without it, the new row is Invalid by lying
        // past sharedRows.
        if (!last.tags.empty())
            last.tags.push_back(quint8(Invalid));
    }
    return m_rows++;
}

// Appends a four-byte length and the data, and returns where they lie: block number in the upper
// 32 bits, offset in the lower. Block 2 at offset 10 gives 0x20000000A. Blocks are not resized
// afterwards, so pointers from at() survive later additions.
quint64 CellStore::place(const void* data, qsizetype bytes, bool even) {
    const std::size_t need = Header + std::size_t(bytes);
    std::size_t block;
    std::size_t offset;
    if (need > BlockBytes / 4) {
        // A large value gets a block of its own; the ordinary block stays open.
        block = m_blocks.size();
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(need));
        offset = 0;
    } else {
        // UTF-16 text is read in place as QChar, so it starts at an even offset (7 becomes 8); the
        // four-byte header keeps the text behind it even.
        std::size_t start = even ? (m_used + 1) & ~std::size_t(1) : m_used;
        if (m_last == ~std::size_t(0) || start + need > BlockBytes) {
            m_last = m_blocks.size();
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(BlockBytes));
            start = 0;
        }
        block = m_last;
        offset = start;
        m_used = start + need;
    }
    char* p = m_blocks[block].get() + offset;
    const quint32 length = quint32(bytes);
    std::memcpy(p, &length, Header);
    if (bytes > 0)
        std::memcpy(p + Header, data, std::size_t(bytes));
    return (quint64(block) << 32) | quint64(offset);
}

const char* CellStore::at(quint64 ref, quint32* bytes) const {
    const char* p = m_blocks[std::size_t(ref >> 32)].get() + (ref & 0xffffffffu);
    std::memcpy(bytes, p, Header);
    return p + Header;
}

QVariant CellStore::get(qint64 row, int column) const {
    const Chunk& c = m_columns[std::size_t(column)].at(row);
    const std::size_t i = within(row);
    const quint64 bits = c.bits[i];
    switch (Tag(c.tag(i))) {
    case Invalid:
        return QVariant();
    case Null:
        return QVariant(QMetaType(int(bits)));
    case Int:
        return QVariant(int(qint64(bits)));
    case LongLong:
        return QVariant(qlonglong(bits));
    case Double:
        return QVariant(DoubleOf(bits));
    case Bool:
        return QVariant(bits != 0);
    case String: {
        quint32 bytes = 0;
        const char* p = at(bits, &bytes);
        return QVariant(QString(reinterpret_cast<const QChar*>(p), qsizetype(bytes / 2)));
    }
    case NullString:
        return QVariant(QString());
    case Bytes: {
        quint32 bytes = 0;
        const char* p = at(bits, &bytes);
        return QVariant(QByteArray(p, qsizetype(bytes)));
    }
    case NullBytes:
        return QVariant(QByteArray());
    case Other:
        return m_other[std::size_t(bits)];
    case Undecoded:
        return QVariant(QString::fromUtf8(m_other[std::size_t(bits)].toByteArray()));
    case Utf8: {
        quint32 bytes = 0;
        const char* p = at(bits, &bytes);
        return QVariant(QString::fromUtf8(p, qsizetype(bytes)));
    }
    case ShortUtf8: {
        char b[8];
        std::memcpy(b, &bits, sizeof b);
        return QVariant(QString::fromUtf8(b + 1, qsizetype(quint8(b[0]))));
    }
    }
    return QVariant();
}

void CellStore::set(qint64 row, int column, const QVariant& v) {
    if (!v.isValid()) {
        put(row, column, Invalid, 0);
        return;
    }
    // Tested before the type: a null int would otherwise go through toInt() and be stored as 0.
    if (v.isNull()) {
        put(row, column, Null, quint64(v.metaType().id()));
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
        put(row, column, Int, quint64(qint64(v.toInt())));
        return;
    case QMetaType::LongLong:
        setInteger(row, column, v.toLongLong());
        return;
    case QMetaType::Double:
        setReal(row, column, v.toDouble());
        return;
    case QMetaType::Bool:
        put(row, column, Bool, v.toBool() ? 1 : 0);
        return;
    case QMetaType::QString: {
        const QString s = v.toString();
        if (s.isNull())
            put(row, column, NullString, 0);
        else
            setText(row, column, reinterpret_cast<const char16_t*>(s.utf16()), s.size());
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        if (b.isNull())
            put(row, column, NullBytes, 0);
        else
            setBytes(row, column, b.constData(), b.size());
        return;
    }
    default:
        m_other.push_back(v);
        put(row, column, Other, quint64(m_other.size() - 1));
        return;
    }
}

void CellStore::setInteger(qint64 row, int column, qint64 value) {
    put(row, column, LongLong, quint64(value));
}

void CellStore::setReal(qint64 row, int column, double value) {
    put(row, column, Double, BitsOf(value));
}

void CellStore::setText(qint64 row, int column, const char16_t* text, qsizetype length) {
    put(row, column, String, place(text, length * 2, true));
}

void CellStore::setUtf8Text(qint64 row, int column, const char* text, qsizetype length) {
    // Qt's decoding drops a byte-order mark that opens a text; such a text (rare) is kept
    // as UTF-16, mark included, so that it reads back whole.
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        // All opening marks are counted and put back by hand, since decoding would drop the second
        // if only the first were cut off. Two marks and "a" give marks = 2 and a string of three
        // characters.
        qsizetype marks = 0;
        while (length - 3 * marks >= 3 && std::memcmp(text + 3 * marks, "\xEF\xBB\xBF", 3) == 0)
            ++marks;
        const QString whole =
            QString(marks, QChar(0xFEFF)) + QString::fromUtf8(text + 3 * marks, length - 3 * marks);
        setText(row, column, reinterpret_cast<const char16_t*>(whole.utf16()), whole.size());
        return;
    }
    // Up to seven bytes fit beside their length in the 64 bits and need no block: "abc" is kept as
    // 3, a, b, c and four zero bytes.
    if (length <= 7) {
        char b[8] = {char(length)};
        if (length > 0)
            std::memcpy(b + 1, text, std::size_t(length));
        quint64 bits;
        std::memcpy(&bits, b, sizeof bits);
        put(row, column, ShortUtf8, bits);
        return;
    }
    put(row, column, Utf8, place(text, length, false));
}

void CellStore::setBytes(qint64 row, int column, const char* bytes, qsizetype length) {
    put(row, column, Bytes, place(bytes, length, false));
}

void CellStore::setNull(qint64 row, int column, QMetaType type) {
    put(row, column, Null, quint64(type.id()));
}

// Keeps the bytes as given: get() decodes them on each read, which can replace invalid sequences,
// while storedBytes() returns them unaltered.
void CellStore::setUndecodedText(qint64 row, int column, const char* bytes, qsizetype length) {
    m_other.push_back(QVariant(QByteArray(bytes, length)));
    put(row, column, Undecoded, quint64(m_other.size() - 1));
}

// Gives a view without copying, for the two UTF-8 tags only; text kept as UTF-16 yields nothing.
// The view of a short text points into the cell itself, so setting that cell or appending a row
// can invalidate it.
std::optional<QByteArrayView> CellStore::utf8(qint64 row, int column) const {
    const Chunk& c = m_columns[std::size_t(column)].at(row);
    const std::size_t i = within(row);
    switch (Tag(c.tag(i))) {
    case Utf8: {
        quint32 bytes = 0;
        const char* p = at(c.bits[i], &bytes);
        return QByteArrayView(p, qsizetype(bytes));
    }
    case ShortUtf8: {
        const char* p = reinterpret_cast<const char*>(&c.bits[i]);
        return QByteArrayView(p + 1, qsizetype(quint8(p[0])));
    }
    default:
        return std::nullopt;
    }
}

CellStore::Kept CellStore::kept(qint64 row, int column) const {
    const Chunk& c = m_columns[std::size_t(column)].at(row);
    const std::size_t i = within(row);
    const quint64 bits = c.bits[i];
    Kept k;
    switch (Tag(c.tag(i))) {
    case Invalid:
    case Null:
    case NullString:
    case NullBytes:
        k.kind = Kept::Nothing;
        break;
    case Int:
    case LongLong:
        k.kind = Kept::Integer;
        k.integer = qint64(bits);
        break;
    case Double:
        k.kind = Kept::Real;
        k.real = DoubleOf(bits);
        break;
    case Utf8: {
        quint32 bytes = 0;
        const char* p = at(bits, &bytes);
        k.kind = Kept::Utf8;
        k.utf8 = QByteArrayView(p, qsizetype(bytes));
        break;
    }
    case ShortUtf8: {
        // Taken from the chunk and not from the local bits, whose address would be dead once the
        // view is returned.
        const char* p = reinterpret_cast<const char*>(&c.bits[i]);
        k.kind = Kept::Utf8;
        k.utf8 = QByteArrayView(p + 1, qsizetype(quint8(p[0])));
        break;
    }
    default:
        break;
    }
    return k;
}

std::optional<QByteArray> CellStore::storedBytes(qint64 row, int column) const {
    if (tagOf(row, column) != Undecoded)
        return std::nullopt;
    const Chunk& c = m_columns[std::size_t(column)].at(row);
    return m_other[std::size_t(c.bits[within(row)])].toByteArray();
}

// Carries over the tags that a trip through QVariant would change: UTF-8 text would turn into
// UTF-16, and undecoded bytes would be decoded for good.
void CellStore::copyCell(qint64 row, int column, const CellStore& from, qint64 fromRow,
                         int fromColumn) {
    const Tag tag = from.tagOf(fromRow, fromColumn);
    const quint64 bits = from.m_columns[std::size_t(fromColumn)].at(fromRow).bits[within(fromRow)];
    if (tag == ShortUtf8) {
        put(row, column, ShortUtf8, bits);
    } else if (tag == Utf8) {
        // The reference names a block of from, so the bytes themselves are placed anew in this
        // store.
        quint32 bytes = 0;
        const char* p = from.at(bits, &bytes);
        put(row, column, Utf8, place(p, qsizetype(bytes), false));
    } else if (const std::optional<QByteArray> stored = from.storedBytes(fromRow, fromColumn)) {
        setUndecodedText(row, column, stored->constData(), stored->size());
    } else {
        set(row, column, from.get(fromRow, fromColumn));
    }
}

// The columns refer into m_blocks and m_other, and m_used and m_last describe the block still
// being filled, so all of them must change hands together.
void CellStore::swap(CellStore& other) noexcept {
    std::swap(m_columns, other.m_columns);
    std::swap(m_rows, other.m_rows);
    std::swap(m_blocks, other.m_blocks);
    std::swap(m_used, other.m_used);
    std::swap(m_last, other.m_last);
    std::swap(m_other, other.m_other);
}
