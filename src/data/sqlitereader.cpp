/*
 * Runs one statement on the SQLite handle behind a Qt connection and copies its result into a
 * CellStore. The parameters are bound before the first step; then each cell goes into the store by
 * its SQLite type, with texts checked as UTF-8 on the way. The caller gets a complete result, a
 * nullopt given before a row is read, or an exception. Whichever way it ends, the locals release
 * the mutex and finalize the statement.
 */
#include "data/sqlitereader.h"

#include "data/sqlitecall.h"
#include "platform/progress.h"

#include <algorithm>
#include <cstring>

namespace {

// Binds as Qt's SQLite driver binds these kinds; false for any other kind.
bool Bind(sqlite3_stmt* s, int at, const QVariant& v) {
    // Nulls are bound before the type is looked at, so a null of a kind the switch does not list
    // still binds.
    if (v.isNull())
        return sqlite3_bind_null(s, at) == SQLITE_OK;
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(s, at, v.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
        return sqlite3_bind_double(s, at, v.toDouble()) == SQLITE_OK;
    case QMetaType::QString: {
        const QString text = v.toString();
        // The length is in bytes, so "ab" gives 4. SQLITE_TRANSIENT makes SQLite take a copy,
        // which it needs because text is gone before the statement is stepped.
        return sqlite3_bind_text16(s, at, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        return sqlite3_bind_blob(s, at, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }
    default:
        return false;
    }
}

// Whether the bytes are valid UTF-8 (no overlong form, surrogate or value beyond
// U+10FFFF); runs of plain ASCII pass eight bytes at a time.
bool IsValidUtf8(const char* text, int length) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    while (p < end) {
        // Eight bytes are loaded only while eight remain, and through memcpy because p may be
        // unaligned.
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int more = 0;
        char32_t cp = 0;
        char32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            more = 1, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, cp = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A sequence needs more + 1 bytes; without this test one cut off at the end would be read
        // past the length.
        if (end - p <= more)
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            // Each following byte adds six bits: E4 B8 AD goes from 0x4 over 0x138 to 0x4E2D.
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        // C0 80 decodes to 0, below the least value 0x80 for two bytes, and is refused as
        // overlong.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += more + 1;
    }
    return true;
}

} // namespace

std::optional<SqliteRows> ReadSqliteRows(const QSqlDatabase& db, const QString& sql,
                                         const QVariantList& params, bool firstIsKey,
                                         WorkProgress* progress) {
    sqlite3* h = sqlitecall::HandleOf(db);
    sqlitecall::Statement q(h, sql);
    sqlite3_stmt* s = q.get();
    for (qsizetype i = 0; i < params.size(); ++i)
        if (!Bind(s, int(i + 1), params[i]))
            return std::nullopt;
    const int first = firstIsKey ? 1 : 0;
    const int columns = sqlite3_column_count(s);
    // A statement without columns gives 0 - 1 with firstIsKey, which is raised to 0.
    const int n = std::max(columns - first, 0);
    SqliteRows out{{}, CellStore(n), {}};
    for (int i = first; i < columns; ++i)
        out.names << QString::fromUtf16(static_cast<const char16_t*>(sqlite3_column_name16(s, i)));
    CellStore& cells = out.cells;
    const QMetaType nullType = QMetaType::fromType<QString>();
    const ProgressReport report(progress);
    report.stage(WorkStage::Reading);
    // Taken after q is made, so it is released before q is finalized. An error message read by a
    // failing step is also still that step's own.
    sqlitecall::HeldMutex held(h);
    while (q.step()) {
        const qint64 row = cells.appendRow();
        if (report && row % 1024 == 0 && row > 0)
            report.advance(row);
        if (firstIsKey)
            out.keys.push_back(sqlite3_column_int64(s, 0));
        for (int i = 0; i < n; ++i) {
            // One call into SQLite per cell; the value's own functions take no lock.
            sqlite3_value* v = sqlite3_column_value(s, i + first);
            // The type is asked first, since SQLite leaves it undefined once a value has been
            // converted.
            switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER:
                cells.setInteger(row, i, sqlite3_value_int64(v));
                break;
            case SQLITE_FLOAT:
                cells.setReal(row, i, sqlite3_value_double(v));
                break;
            case SQLITE_TEXT: {
                // The bytes as stored first: a text that another program stored as no
                // valid UTF-8 keeps them, for the write's check.
                const auto* raw = reinterpret_cast<const char*>(sqlite3_value_text(v));
                // The byte count has to follow sqlite3_value_text, which may convert the text to
                // UTF-8 and so change its length.
                const int rawBytes = sqlite3_value_bytes(v);
                if (IsValidUtf8(raw, rawBytes))
                    cells.setUtf8Text(row, i, raw, rawBytes);
                else
                    cells.setUndecodedText(row, i, raw, rawBytes);
                break;
            }
            case SQLITE_BLOB:
                cells.setBytes(row, i, static_cast<const char*>(sqlite3_value_blob(v)),
                               sqlite3_value_bytes(v));
                break;
            default:
                cells.setNull(row, i, nullType);
                break;
            }
        }
    }
    // Reports the remainder too: 2,500 rows are heard as 1,024, 2,048 and 2,500.
    report.advance(cells.rows());
    return out;
}
