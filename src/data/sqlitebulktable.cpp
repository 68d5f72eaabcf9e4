#include "data/sqlitebulktable.h"

#include "data/sqlitecall.h"

#include "data/dberrortext.h"
#include "data/valuetypes.h"
#include "platform/dberror.h"

#include <QByteArray>
#include <QLocale>
#include <QSqlDriver>
#include <QSqlError>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <sqlite3.h>

namespace {

using namespace sqlitecall;

// Stands for a cell without a usable number. It is NaN, which is unequal even to itself, so test
// for it with std::isnan.
constexpr double Missing = std::numeric_limits<double>::quiet_NaN();

// A text of up to 15 digits, perhaps after a minus, as the number toDouble would make of it
// (a class or a count kept as text: the common case, taken without a conversion to UTF-16);
// nullopt for any other text.
std::optional<double> ShortWholeNumber(const char* text, int bytes) {
    const bool negative = bytes > 0 && text[0] == '-';
    if (bytes - int(negative) < 1 || bytes - int(negative) > 15)
        return std::nullopt;
    qint64 n = 0;
    for (int i = int(negative); i < bytes; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        n = n * 10 + (text[i] - '0');
    }
    return negative ? -double(n) : double(n); // "-0" is -0.0, as toDouble gives it
}

// The cell's value, looked at through one call into SQLite rather than one per question;
// the reader holds the connection's mutex meanwhile, which makes the value a protected
// one.
double NumberAt(sqlite3_stmt* s, int i) {
    sqlite3_value* v = sqlite3_column_value(s, i);
    switch (sqlite3_value_type(v)) {
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        return std::isfinite(d) ? d : Missing;
    }
    case SQLITE_INTEGER:
        return double(sqlite3_value_int64(v));
    case SQLITE_TEXT: {
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        const int bytes = sqlite3_value_bytes(v);
        if (const std::optional<double> whole = ShortWholeNumber(text, bytes))
            return *whole;
        bool ok = false;
        const double d = QString::fromUtf8(text, bytes).trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? d : Missing;
    }
    default: // null, blob
        return Missing;
    }
}

double FlagAt(sqlite3_stmt* s, int i) {
    sqlite3_value* v = sqlite3_column_value(s, i);
    switch (sqlite3_value_type(v)) {
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        return std::isnan(d) ? Missing : d != 0.0 ? 1.0 : 0.0;
    }
    case SQLITE_INTEGER:
        return sqlite3_value_int64(v) != 0 ? 1.0 : 0.0;
    case SQLITE_TEXT:
        return FlagOfText(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                            sqlite3_value_bytes(v)));
    case SQLITE_NULL:
        return 0.0;
    default: // bytes say neither yes nor no
        return Missing;
    }
}

// A value's history form (see data/history.h) written into buffers of the caller's.
struct Cell {
    const char* kind = nullptr; // null for a null value
    QByteArray text;
};

Cell CellOf(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
        return {"integer", QByteArray::number(qlonglong(sqlite3_column_int64(s, i)))};
    case SQLITE_FLOAT:
        return {"real", ExactRealText(sqlite3_column_double(s, i)).toLatin1()};
    case SQLITE_TEXT:
        return {"text", QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                   sqlite3_column_bytes(s, i))};
    case SQLITE_BLOB:
        return {"blob", QByteArray(static_cast<const char*>(sqlite3_column_blob(s, i)),
                                   sqlite3_column_bytes(s, i))
                            .toHex()};
    default:
        return {};
    }
}

void BindCell(sqlite3_stmt* s, int at, const Cell& c) {
    if (!c.kind) {
        sqlite3_bind_null(s, at);
        sqlite3_bind_null(s, at + 1);
        return;
    }
    sqlite3_bind_text(s, at, c.text.constData(), int(c.text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, at + 1, c.kind, -1, SQLITE_STATIC);
}

// orlevan_history_text(x): a value's history text in SQL (see data/history.h): an
// integer's digits, a real's shortest text that reads back as the same double, a text as
// it is, a blob in lower-case hex, null for a null.
void HistoryTextFunction(sqlite3_context* ctx, int, sqlite3_value** args) {
    sqlite3_value* v = args[0];
    char text[32];
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
        const auto end = std::to_chars(text, text + sizeof text, sqlite3_value_int64(v)).ptr;
        sqlite3_result_text(ctx, text, int(end - text), SQLITE_TRANSIENT);
        return;
    }
    case SQLITE_FLOAT: {
        const QByteArray exact = ExactRealText(sqlite3_value_double(v)).toLatin1();
        sqlite3_result_text(ctx, exact.constData(), int(exact.size()), SQLITE_TRANSIENT);
        return;
    }
    case SQLITE_TEXT:
        sqlite3_result_value(ctx, v);
        return;
    case SQLITE_BLOB: {
        const QByteArray hex =
            QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v))
                .toHex();
        sqlite3_result_text(ctx, hex.constData(), int(hex.size()), SQLITE_TRANSIENT);
        return;
    }
    default:
        sqlite3_result_null(ctx);
    }
}

constexpr const char* HistoryTextName = "orlevan_history_text";

// Makes orlevan_history_text known to the connection (once: a connection keeps it).
void AddHistoryText(sqlite3* db) {
    sqlite3_stmt* probe = nullptr;
    const bool known = sqlite3_prepare_v2(db, "SELECT orlevan_history_text(NULL)", -1, &probe,
                                          nullptr) == SQLITE_OK;
    sqlite3_finalize(probe);
    if (known)
        return;
    if (sqlite3_create_function_v2(db, HistoryTextName, 1,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   HistoryTextFunction, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(db);
}

// "(?, ?), (?, ?), …" for rows rows.
QString ValuesList(qint64 rows) {
    QString list;
    list.reserve(int(rows) * 7);
    for (qint64 i = 0; i < rows; ++i)
        list += i ? QLatin1String(",(?,?)") : QLatin1String("(?,?)");
    return list;
}

// Columns named for a statement, separated by commas.
QString Names(const QStringList& columns) {
    QStringList out;
    for (const QString& c : columns)
        out << Name(c);
    return out.join(QStringLiteral(", "));
}

void BindText(sqlite3_stmt* s, int at, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Binds what every entry of one bulk change shares to markers 1 to 4: when, who, the
// action and the table.
void BindChange(sqlite3_stmt* s, const ChangeStamp& stamp, ChangeAction action,
                const QString& table) {
    BindText(s, 1, stamp.time);
    BindText(s, 2, stamp.user);
    BindText(s, 3, ActionText(action));
    BindText(s, 4, table);
}

// The history of a bulk write: the row's value before, compared with the one to be
// written, and one entry for each value that changes. The entries' common parts are
// bound once.
class Recorder {
public:
    Recorder(sqlite3* db, const QString& table, const QString& column, ChangeAction action)
        : m_lookup(db, lookupSql(table, column)),
          m_insert(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                                      "?8, ?9, ?10, ?11)")
                           .arg(Name(HistoryTable), Names(HistoryColumns()))),
          m_nameColumns(int(RecordNameColumns(table).size())) {
        const ChangeStamp stamp = NewChangeStamp();
        sqlite3_stmt* s = m_insert.get();
        BindChange(s, stamp, action, table);
        BindText(s, 7, column);
        const char* declared = nullptr;
        const char* collation = nullptr;
        if (sqlite3_table_column_metadata(db, "main", table.toUtf8().constData(),
                                          column.toUtf8().constData(), &declared, &collation,
                                          nullptr, nullptr, nullptr) == SQLITE_OK) {
            if (declared)
                m_declared = QByteArray(declared).toUpper();
            m_binaryCollation = !collation || sqlite3_stricmp(collation, "BINARY") == 0;
        }
        m_texts = !m_declared.contains("INT") &&
                  (m_declared.contains("CHAR") || m_declared.contains("CLOB") ||
                   m_declared.contains("TEXT"));
        // A column of texts holds texts (or nulls, blobs) only, whose history form SQL gives
        // exactly: the old value goes from the row into its entry without coming out.
        if (m_texts) {
            QStringList parts;
            for (const QString& n : RecordNameColumns(table))
                parts << QStringLiteral("COALESCE(trim(CAST(%1 AS TEXT)), '')").arg(Name(n));
            const QString name =
                parts.isEmpty()
                    ? QStringLiteral("''")
                    : QStringLiteral("trim(%1)").arg(parts.join(QStringLiteral(" || ' ' || ")));
            const QString c = Name(column);
            m_copyOld.emplace(
                db, QStringLiteral("INSERT INTO %1 (%2) SELECT ?1, ?2, ?3, ?4, rowid, %3, ?7, "
                                   "CASE typeof(%4) WHEN 'null' THEN NULL WHEN 'blob' THEN "
                                   "lower(hex(%4)) ELSE CAST(%4 AS TEXT) END, CASE typeof(%4) "
                                   "WHEN 'null' THEN NULL ELSE typeof(%4) END, ?10, 'text' FROM %5 "
                                   "WHERE rowid = ?5 AND %4 IS NOT ?10")
                        .arg(Name(HistoryTable), Names(HistoryColumns()), name, c, Name(table)));
            sqlite3_stmt* q = m_copyOld->get();
            BindChange(q, stamp, action, table);
            BindText(q, 7, column);
        }
        m_db = db;
        m_table = table;
        m_column = column;
        m_stamp = stamp;
        m_action = ActionText(action);
        // Two markers a row and five for the entry's common parts.
        const int markers = sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
        m_blockLimit = std::min<qint64>(BulkTable::BlockRows, (markers - 5) / 2);
    }

    // The most rows writeBlock takes at once.
    qint64 blockLimit() const { return m_blockLimit; }

    // Records and writes a block of rows in two statements: the entries of the values that
    // change, derived in SQL from each row's old value and the new one, then the new values
    // of those rows. Only where every value's stored form is known beforehand and the keys
    // rise (each row once, as one row after another would see them); false otherwise,
    // having done nothing.
    bool writeBlock(std::span<const RowKey> keys, std::span<const BulkValue> values) {
        const qint64 n = qint64(keys.size());
        if (n == 0 || n > m_blockLimit)
            return false;
        for (qint64 i = 1; i < n; ++i)
            if (keys[std::size_t(i)] <= keys[std::size_t(i - 1)])
                return false;
        m_kept.resize(std::size_t(n));
        for (qint64 i = 0; i < n; ++i) {
            const std::optional<Kept> k = keptAs(values[std::size_t(i)]);
            if (!k)
                return false;
            m_kept[std::size_t(i)] = *k;
        }
        // A column of texts given texts only: the entries need no look at the kinds.
        bool texts = m_texts && m_binaryCollation;
        for (qint64 i = 0; texts && i < n; ++i)
            texts = m_kept[std::size_t(i)] == Kept::Text;
        BlockStatements& st = blockStatements(n, texts);
        sqlite3_stmt* record = st.record->get();
        sqlite3_stmt* update = st.update->get();
        m_digits.resize(std::size_t(n) * DigitsSize);
        for (qint64 i = 0; i < n; ++i) {
            const BulkValue& v = values[std::size_t(i)];
            const int at = int(2 * i);
            sqlite3_bind_int64(record, 6 + at, keys[std::size_t(i)]);
            sqlite3_bind_int64(update, 1 + at, keys[std::size_t(i)]);
            switch (m_kept[std::size_t(i)]) {
            case Kept::Null:
                sqlite3_bind_null(record, 7 + at);
                sqlite3_bind_null(update, 2 + at);
                break;
            case Kept::Integer:
                sqlite3_bind_int64(record, 7 + at, sqlite3_int64(*ExactInteger(v.value)));
                sqlite3_bind_int64(update, 2 + at, sqlite3_int64(*ExactInteger(v.value)));
                break;
            case Kept::Real: {
                const double d =
                    v.store == BulkStore::Real ? v.value : double(*ExactInteger(v.value));
                sqlite3_bind_double(record, 7 + at, d);
                sqlite3_bind_double(update, 2 + at, d);
                break;
            }
            case Kept::Text: { // the digits stay until both statements ran
                char* text = m_digits.data() + i * DigitsSize;
                const auto end =
                    std::to_chars(text, text + DigitsSize, qint64(*ExactInteger(v.value))).ptr;
                sqlite3_bind_text(record, 7 + at, text, int(end - text), SQLITE_STATIC);
                sqlite3_bind_text(update, 2 + at, text, int(end - text), SQLITE_STATIC);
                break;
            }
            }
        }
        // The entries first: they read the values the update replaces.
        st.record->step();
        sqlite3_reset(record);
        st.update->step();
        sqlite3_reset(update);
        return true;
    }

    // Whether writing v changes the row's value; false for a row that is gone.
    bool changes(RowKey key, const BulkValue& v) {
        m_recorded = false;
        if (m_copyOld && v.store != BulkStore::Real) {
            // The entry goes in now, where the value changes; the write follows it.
            sqlite3_stmt* q = m_copyOld->get();
            char text[32];
            const int len = std::snprintf(text, sizeof text, "%lld", (long long)v.value);
            sqlite3_bind_int64(q, 5, key);
            sqlite3_bind_text(q, 10, text, len, SQLITE_TRANSIENT);
            m_copyOld->step();
            sqlite3_reset(q);
            m_recorded = true;
            return sqlite3_changes(m_db) > 0;
        }
        sqlite3_stmt* s = m_lookup.get();
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, key);
        if (!m_lookup.step())
            return false;
        m_before = CellOf(s, 0);
        m_after = storedForm(v);
        m_readBack = !m_after.has_value();
        if (m_readBack)
            return true; // told once it is written
        return !same(m_before, *m_after);
    }

    // The entry of the value that changes() found changing, once it is written.
    void record(RowKey key) {
        if (m_recorded)
            return;
        sqlite3_stmt* s = m_lookup.get();
        if (m_readBack) {
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, key);
            if (!m_lookup.step())
                return;
            m_after = CellOf(s, 0);
            if (same(m_before, *m_after))
                return;
        }
        QByteArray name;
        for (int j = 1; j <= m_nameColumns; ++j) {
            if (sqlite3_column_type(s, j) == SQLITE_NULL)
                continue;
            const QByteArray part =
                QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s, j)),
                           sqlite3_column_bytes(s, j))
                    .trimmed();
            if (part.isEmpty())
                continue;
            if (!name.isEmpty())
                name += ' ';
            name += part;
        }
        sqlite3_stmt* in = m_insert.get();
        sqlite3_bind_int64(in, 5, key);
        sqlite3_bind_text(in, 6, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        BindCell(in, 8, m_before);
        BindCell(in, 10, *m_after);
        m_insert.step();
        sqlite3_reset(in);
    }

private:
    static QString lookupSql(const QString& table, const QString& column) {
        QString sql = QStringLiteral("SELECT ") + Name(column);
        for (const QString& c : RecordNameColumns(table))
            sql += QStringLiteral(", ") + Name(c);
        return sql + QStringLiteral(" FROM ") + Name(table) + QStringLiteral(" WHERE rowid = ?1");
    }

    static bool same(const Cell& a, const Cell& b) {
        if (!a.kind || !b.kind)
            return !a.kind && !b.kind;
        return qstrcmp(a.kind, b.kind) == 0 && a.text == b.text;
    }

    // How the column will keep a value, where its type leaves no doubt: a whole number in a
    // column of reals becomes a real, in a column of texts its digits, and each store in a
    // column of its own kind stays as it is. Anything else is read back once written.
    enum class Kept : quint8 { Null, Integer, Real, Text };
    std::optional<Kept> keptAs(const BulkValue& v) const {
        const bool integers = m_declared.contains("INT");
        const bool texts =
            !integers && (m_declared.contains("CHAR") || m_declared.contains("CLOB") ||
                          m_declared.contains("TEXT"));
        const bool untyped =
            !integers && !texts && (m_declared.isEmpty() || m_declared.contains("BLOB"));
        const bool reals = !integers && !texts && !untyped &&
                           (m_declared.contains("REAL") || m_declared.contains("FLOA") ||
                            m_declared.contains("DOUB"));
        switch (v.store) {
        case BulkStore::Integer:
            if (integers || untyped)
                return Kept::Integer;
            if (reals)
                return Kept::Real;
            if (texts) // as its digits
                return Kept::Text;
            return std::nullopt;
        case BulkStore::Real:
            if (std::isnan(v.value))
                return Kept::Null;
            return reals || untyped ? std::optional<Kept>(Kept::Real) : std::nullopt;
        case BulkStore::Text:
            return texts || untyped ? std::optional<Kept>(Kept::Text) : std::nullopt;
        }
        return std::nullopt;
    }

    // The value as the column will keep it (keptAs), in its history form.
    std::optional<Cell> storedForm(const BulkValue& v) const {
        const std::optional<Kept> k = keptAs(v);
        if (!k)
            return std::nullopt;
        switch (*k) {
        case Kept::Null:
            return Cell{};
        case Kept::Integer:
            return Cell{"integer", QByteArray::number(qlonglong(v.value))};
        case Kept::Real:
            return Cell{
                "real",
                ExactRealText(v.store == BulkStore::Real ? v.value : double(qlonglong(v.value)))
                    .toLatin1()};
        case Kept::Text:
            return Cell{"text", QByteArray::number(qlonglong(v.value))};
        }
        return std::nullopt;
    }

    struct BlockStatements {
        qint64 rows = 0;
        bool texts = false;
        std::optional<Statement> record;
        std::optional<Statement> update;
    };

    // The two statements of a block of rows rows, prepared once for the full blocks and
    // once more for a shorter one.
    // texts: the column keeps texts (and nulls, blobs) only, compared by their bytes, and
    // every new value is a text.
    BlockStatements& blockStatements(qint64 rows, bool texts) {
        BlockStatements& st = rows == m_blockLimit ? m_full : m_short;
        if (st.rows == rows && st.texts == texts)
            return st;
        AddHistoryText(m_db);
        QStringList parts;
        for (const QString& n : RecordNameColumns(m_table))
            parts << QStringLiteral("COALESCE(trim(CAST(t.%1 AS TEXT)), '')").arg(Name(n));
        QString name = QStringLiteral("''");
        if (parts.size() == 1)
            name = parts.at(0);
        else if (parts.size() > 1)
            name = QStringLiteral("trim(%1)").arg(parts.join(QStringLiteral(" || ' ' || ")));
        const QString c = QStringLiteral("t.") + Name(m_column);
        const QString f = QLatin1String(HistoryTextName);
        // A value changes where its kind or its exact text does. Of two values of one kind,
        // only reals (0 and -0) and texts under a collation other than the bytes' can be
        // equal with different texts; for the rest the plain comparison says it.
        const QString changes =
            texts ? QStringLiteral("%1 IS NOT n.column2").arg(c)
            : m_binaryCollation
                ? QStringLiteral("(%1 IS NOT n.column2 OR typeof(%1) <> typeof(n.column2) OR "
                                 "(typeof(%1) = 'real' AND %2(%1) IS NOT %2(n.column2)))")
                      .arg(c, f)
                : QStringLiteral("(typeof(%1) <> typeof(n.column2) OR "
                                 "%2(%1) IS NOT %2(n.column2))")
                      .arg(c, f);
        // The history text: SQL's own text is exact but for a real's and a blob's.
        const auto text = [&](const QString& x) {
            if (texts)
                return QStringLiteral("CASE WHEN typeof(%1) = 'blob' THEN lower(hex(%1)) ELSE "
                                      "%1 END")
                    .arg(x);
            return QStringLiteral("CASE typeof(%1) WHEN 'real' THEN %2(%1) WHEN 'blob' THEN "
                                  "lower(hex(%1)) ELSE CAST(%1 AS TEXT) END")
                .arg(x, f);
        };
        st.record.reset();
        st.update.reset();
        st.rows = 0;
        // CROSS JOIN keeps the rows in the block's order: the entries' order of old. The
        // markers are numbered as they come (numbered ones cost a search each at preparing).
        const QString newText =
            texts ? QStringLiteral("n.column2") : text(QStringLiteral("n.column2"));
        const QString newKind =
            texts ? QStringLiteral("'text'") : QStringLiteral("nullif(typeof(n.column2), 'null')");
        st.record.emplace(
            m_db, QStringLiteral("INSERT INTO %1 (%2) SELECT ?, ?, ?, ?, t.rowid, %3, ?, %4, "
                                 "nullif(typeof(%5), 'null'), %6, %7 FROM (VALUES %8) AS n "
                                 "CROSS JOIN %9 AS t ON t.rowid = n.column1 WHERE ")
                          .arg(Name(HistoryTable), Names(HistoryColumns()), name, text(c), c,
                               newText, newKind, ValuesList(rows), Name(m_table)) +
                      changes);
        st.update.emplace(m_db,
                          QStringLiteral("UPDATE %1 AS t SET %2 = n.column2 FROM (VALUES %3) AS n "
                                         "WHERE t.rowid = n.column1 AND %4")
                              .arg(Name(m_table), Name(m_column), ValuesList(rows), changes));
        sqlite3_stmt* r = st.record->get();
        BindText(r, 1, m_stamp.time);
        BindText(r, 2, m_stamp.user);
        BindText(r, 3, m_action);
        BindText(r, 4, m_table);
        BindText(r, 5, m_column);
        st.rows = rows;
        st.texts = texts;
        return st;
    }

    sqlite3* m_db = nullptr;
    QString m_table;
    QString m_column;
    ChangeStamp m_stamp;
    QString m_action;
    qint64 m_blockLimit = 0;
    bool m_binaryCollation = false;
    bool m_texts = false; // the column's affinity is text's
    static constexpr qint64 DigitsSize = 24;
    std::vector<char> m_digits; // the texts bound for a block
    std::vector<Kept> m_kept;
    BlockStatements m_full;
    BlockStatements m_short;
    Statement m_lookup;
    Statement m_insert;
    std::optional<Statement> m_copyOld; // a column of texts: old values copied in SQL
    bool m_recorded = false;            // the last change's entry is in already
    int m_nameColumns;
    QByteArray m_declared; // the column's declared type, upper case
    Cell m_before;
    std::optional<Cell> m_after;
    bool m_readBack = false;
};

// The history of an insert: each new row read back as stored, then one entry for every
// value it holds. The entries' common parts are bound once, each value's text is formed
// in place.
class InsertRecorder {
public:
    InsertRecorder(sqlite3* db, const QString& table, const QStringList& columns,
                   ChangeAction action)
        : m_lookup(db, lookupSql(table, columns)),
          m_insert(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                                      "NULL, NULL, ?8, ?9)")
                           .arg(Name(HistoryTable), Names(HistoryColumns()))),
          m_columns(int(columns.size())), m_nameColumns(int(RecordNameColumns(table).size())) {
        const ChangeStamp stamp = NewChangeStamp();
        sqlite3_stmt* s = m_insert.get();
        BindChange(s, stamp, action, table);
        for (const QString& c : columns)
            m_columnNames.push_back(c.toUtf8());
    }

    void record(RowKey key) {
        sqlite3_stmt* s = m_lookup.get();
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, key);
        if (!m_lookup.step())
            return;
        nameOf(s);
        sqlite3_stmt* in = m_insert.get();
        sqlite3_bind_int64(in, 5, key);
        sqlite3_bind_text(in, 6, m_name.constData(), int(m_name.size()), SQLITE_STATIC);
        char number[32];
        for (int j = 0; j < m_columns; ++j) {
            const char* kind = nullptr;
            switch (sqlite3_column_type(s, j)) {
            case SQLITE_INTEGER: {
                const auto end =
                    std::to_chars(number, number + sizeof number, sqlite3_column_int64(s, j)).ptr;
                sqlite3_bind_text(in, 8, number, int(end - number), SQLITE_STATIC);
                kind = "integer";
                break;
            }
            case SQLITE_FLOAT: { // the shortest text that reads back as the same double
                const auto end =
                    std::to_chars(number, number + sizeof number, sqlite3_column_double(s, j)).ptr;
                sqlite3_bind_text(in, 8, number, int(end - number), SQLITE_STATIC);
                kind = "real";
                break;
            }
            case SQLITE_TEXT:
                sqlite3_bind_text(in, 8, reinterpret_cast<const char*>(sqlite3_column_text(s, j)),
                                  sqlite3_column_bytes(s, j), SQLITE_STATIC);
                kind = "text";
                break;
            case SQLITE_BLOB:
                m_blob = QByteArray(static_cast<const char*>(sqlite3_column_blob(s, j)),
                                    sqlite3_column_bytes(s, j))
                             .toHex();
                sqlite3_bind_text(in, 8, m_blob.constData(), int(m_blob.size()), SQLITE_STATIC);
                kind = "blob";
                break;
            default:
                continue; // a null leaves no entry
            }
            const QByteArray& column = m_columnNames[std::size_t(j)];
            sqlite3_bind_text(in, 7, column.constData(), int(column.size()), SQLITE_STATIC);
            sqlite3_bind_text(in, 9, kind, -1, SQLITE_STATIC);
            m_insert.step();
            sqlite3_reset(in);
        }
    }

private:
    static QString lookupSql(const QString& table, const QStringList& columns) {
        return QStringLiteral("SELECT %1 FROM %2 WHERE rowid = ?1")
            .arg(Names(columns + RecordNameColumns(table)), Name(table));
    }

    // The row's readable name (RecordName's): its name columns trimmed, joined by a blank.
    void nameOf(sqlite3_stmt* s) {
        m_name.resize(0); // keeps its room for the next row
        for (int j = m_columns; j < m_columns + m_nameColumns; ++j) {
            if (sqlite3_column_type(s, j) == SQLITE_NULL)
                continue;
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, j));
            const int n = sqlite3_column_bytes(s, j);
            if (n == 0)
                continue;
            // Trimmed as a QString trims (any Unicode blank), which only a text that starts
            // or ends with a blank or a character beyond ASCII needs.
            const auto plain = [](char c) { return uchar(c) < 0x80 && !std::isspace(uchar(c)); };
            const QByteArray part = plain(p[0]) && plain(p[n - 1])
                                        ? QByteArray::fromRawData(p, n)
                                        : QString::fromUtf8(p, n).trimmed().toUtf8();
            if (part.isEmpty())
                continue;
            if (!m_name.isEmpty())
                m_name += ' ';
            m_name.append(part);
        }
    }

    Statement m_lookup;
    Statement m_insert;
    int m_columns;
    int m_nameColumns;
    std::vector<QByteArray> m_columnNames;
    QByteArray m_name;
    QByteArray m_blob;
};

class SqliteBulkTable final : public BulkTable {
public:
    SqliteBulkTable(const QSqlDatabase& db, sqlite3* handle) : m_db(db), m_handle(handle) {}

    qint64 rowCount(const QString& table) override {
        Statement q(m_handle, QStringLiteral("SELECT count(*) FROM ") + Name(table));
        return q.step() ? sqlite3_column_int64(q.get(), 0) : 0;
    }

    void read(const QString& table, const QList<BulkColumn>& columns,
              const BlockFn& onBlock) override {
        QString sql = QStringLiteral("SELECT rowid");
        for (const BulkColumn& c : columns)
            sql += QStringLiteral(", ") + Name(c.name);
        sql += QStringLiteral(" FROM ") + Name(table) + QStringLiteral(" ORDER BY rowid");
        Statement q(m_handle, sql);
        sqlite3_stmt* s = q.get();

        const int n = int(columns.size());
        std::vector<BulkRead> as;
        for (const BulkColumn& c : columns)
            as.push_back(c.as);
        HeldMutex held(m_handle);
        // The mutex is taken back even when onBlock throws, so held's own release stays balanced.
        // Other threads can reach the connection during the callback.
        const BlockFn handOn = [&](const BulkBlock& b) { held.without([&] { onBlock(b); }); };
        BulkBlockBuffer buffer(n, handOn);
        while (q.step()) {
            double* cell = buffer.startRow(sqlite3_column_int64(s, 0));
            // The cells of one column lie next to each other in a block, so the same row's next
            // column is BlockRows doubles further on. SQLite's column 0 is the rowid, hence j + 1.
            for (int j = 0; j < n; ++j, cell += BlockRows)
                *cell =
                    as[std::size_t(j)] == BulkRead::Number ? NumberAt(s, j + 1) : FlagAt(s, j + 1);
            buffer.endRow();
        }
        buffer.finish();
    }

    void texts(const QString& table, const QString& column, const TextFn& onText) override {
        Statement q(m_handle, QStringLiteral("SELECT ") + Name(column) + QStringLiteral(" FROM ") +
                                  Name(table) + QStringLiteral(" WHERE ") + Name(column) +
                                  QStringLiteral(" IS NOT NULL"));
        sqlite3_stmt* s = q.get();
        QString text;
        while (q.step()) {
            switch (sqlite3_column_type(s, 0)) {
            case SQLITE_INTEGER:
                text = QString::number(sqlite3_column_int64(s, 0));
                break;
            case SQLITE_FLOAT:
                text = QString::number(sqlite3_column_double(s, 0), 'g',
                                       QLocale::FloatingPointShortest);
                break;
            case SQLITE_BLOB:
                text = QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                                         sqlite3_column_bytes(s, 0));
                break;
            default:
                text = TextOf(s, 0);
            }
            onText(text);
        }
    }

    // An invalid QVariant comes back both for a null cell and for a key that matches no row.
    QVariant value(const QString& table, const QString& column, RowKey key) override {
        Statement q(m_handle, QStringLiteral("SELECT ") + Name(column) + QStringLiteral(" FROM ") +
                                  Name(table) + QStringLiteral(" WHERE rowid = ?1"));
        sqlite3_bind_int64(q.get(), 1, key);
        if (!q.step())
            return {};
        sqlite3_stmt* s = q.get();
        switch (sqlite3_column_type(s, 0)) {
        case SQLITE_INTEGER:
            return QVariant(qlonglong(sqlite3_column_int64(s, 0)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(s, 0));
        case SQLITE_TEXT:
            return QVariant(TextOf(s, 0));
        case SQLITE_BLOB:
            return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                                       sqlite3_column_bytes(s, 0)));
        default:
            return {};
        }
    }

    void write(const QString& table, const QString& column, std::span<const RowKey> keys,
               std::span<const BulkValue> values, const TickFn& tick,
               ChangeAction action) override {
        CheckBulkWrite(table, column, keys, values);
        if (sqlite3_get_autocommit(m_handle))
            throw DbError(QStringLiteral("批量写入必须在事务中进行"));
        Statement q(m_handle, QStringLiteral("UPDATE ") + Name(table) + QStringLiteral(" SET ") +
                                  Name(column) + QStringLiteral(" = ?1 WHERE rowid = ?2"));
        sqlite3_stmt* s = q.get();
        std::optional<Recorder> recorder;
        if (HasHistory(m_db))
            recorder.emplace(m_handle, table, column, action);
        char text[32];
        const auto writeRow = [&](std::size_t i) {
            const BulkValue& v = values[i];
            if (recorder && !recorder->changes(keys[i], v))
                return;
            switch (v.store) {
            case BulkStore::Integer: // CheckBulkWrite made sure it is one
                sqlite3_bind_int64(s, 1, sqlite3_int64(*ExactInteger(v.value)));
                break;
            case BulkStore::Real:
                sqlite3_bind_double(s, 1, v.value);
                break;
            case BulkStore::Text: {
                const auto end =
                    std::to_chars(text, text + sizeof text, qint64(*ExactInteger(v.value))).ptr;
                sqlite3_bind_text(s, 1, text, int(end - text), SQLITE_TRANSIENT);
                break;
            }
            }
            sqlite3_bind_int64(s, 2, keys[i]);
            q.step();
            sqlite3_reset(s);
            if (recorder)
                recorder->record(keys[i]);
        };
        // With the history, a block at a time where the recorder can take it whole.
        const std::size_t block =
            std::size_t(recorder ? std::max<qint64>(1, recorder->blockLimit()) : BlockRows);
        for (std::size_t from = 0; from < keys.size(); from += block) {
            const std::size_t to = std::min(keys.size(), from + block);
            if (!recorder || !recorder->writeBlock(keys.subspan(from, to - from),
                                                   values.subspan(from, to - from)))
                for (std::size_t i = from; i < to; ++i)
                    writeRow(i);
            if (tick && to < keys.size() &&
                to / std::size_t(BlockRows) > from / std::size_t(BlockRows))
                tick(qint64(to));
        }
        if (tick)
            tick(qint64(keys.size()));
    }

    void insert(const QString& table, const QStringList& columns, qint64 rows, const FillFn& fill,
                const TickFn& tick, std::optional<ChangeAction> action) override {
        if (sqlite3_get_autocommit(m_handle))
            throw DbError(QStringLiteral("批量写入必须在事务中进行"));
        std::optional<InsertRecorder> recorder;
        if (action && HasHistory(m_db))
            recorder.emplace(m_handle, table, columns, *action);
        QStringList names, marks;
        for (const QString& c : columns) {
            names << Name(c);
            marks << QStringLiteral("?");
        }
        Statement q(m_handle, QStringLiteral("INSERT INTO ") + Name(table) + QStringLiteral(" (") +
                                  names.join(u',') + QStringLiteral(") VALUES (") +
                                  marks.join(u',') + u')');
        sqlite3_stmt* s = q.get();
        std::vector<InsertValue> values(std::size_t(columns.size()));
        QByteArray utf8;
        for (qint64 r = 0; r < rows; ++r) {
            for (InsertValue& v : values)
                v.kind = InsertValue::Null;
            fill(r, values);
            for (int j = 0; j < int(values.size()); ++j) {
                const InsertValue& v = values[std::size_t(j)];
                switch (v.kind) {
                case InsertValue::Null:
                    sqlite3_bind_null(s, j + 1);
                    break;
                case InsertValue::Real:
                    sqlite3_bind_double(s, j + 1, v.real);
                    break;
                case InsertValue::Integer:
                    sqlite3_bind_int64(s, j + 1, v.integer);
                    break;
                case InsertValue::Text:
                    utf8 = v.text.toUtf8();
                    sqlite3_bind_text(s, j + 1, utf8.constData(), int(utf8.size()),
                                      SQLITE_TRANSIENT);
                    break;
                case InsertValue::Utf8: // the filler's bytes stay until the step
                    sqlite3_bind_text(s, j + 1, v.bytes.data(), int(v.bytes.size()), SQLITE_STATIC);
                    break;
                case InsertValue::Bytes:
                    sqlite3_bind_blob(s, j + 1, v.bytes.data(), int(v.bytes.size()), SQLITE_STATIC);
                    break;
                }
            }
            q.step();
            sqlite3_reset(s);
            if (recorder)
                recorder->record(sqlite3_last_insert_rowid(m_handle));
            if (tick && (r + 1) % BlockRows == 0)
                tick(r + 1);
        }
        if (tick)
            tick(rows);
    }

private:
    QSqlDatabase m_db; // keeps the connection, and so the handle, alive
    sqlite3* m_handle;
};

} // namespace

// The handle is taken once, so the connection must stay open, not be closed and reopened, for as
// long as the table is used.
std::unique_ptr<BulkTable> MakeSqliteBulkTable(const QSqlDatabase& db) {
    return std::make_unique<SqliteBulkTable>(db, HandleOf(db));
}
