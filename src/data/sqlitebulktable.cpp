#include "data/sqlitebulktable.h"

#include "data/sqlitecall.h"

#include "data/dberrortext.h"
#include "data/valuetypes.h"
#include "platform/dberror.h"

#include <QByteArray>
#include <QSqlDriver>
#include <QSqlError>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <sqlite3.h>

namespace {

using namespace sqlitecall;

constexpr double Missing = std::numeric_limits<double>::quiet_NaN();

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
        bool ok = false;
        const double d = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                           sqlite3_value_bytes(v))
                             .trimmed()
                             .toDouble(&ok);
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

// The value as a write stores it: a real that is no number is stored as null.
Cell CellOf(const BulkValue& v) {
    switch (v.store) {
    case BulkStore::Integer:
        return {"integer", QByteArray::number(qlonglong(v.value))};
    case BulkStore::Real:
        return std::isnan(v.value) ? Cell{} : Cell{"real", ExactRealText(v.value).toLatin1()};
    case BulkStore::Text:
        return {"text", QByteArray::number(qlonglong(v.value))};
    }
    return {};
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

// The history of a bulk write: the row's value before, compared with the one to be
// written, and one entry for each value that changes. The entries' common parts are
// bound once.
class Recorder {
public:
    Recorder(sqlite3* db, const QString& table, const QString& column, ChangeAction action)
        : m_lookup(db, lookupSql(table, column)),
          m_insert(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                                      "?8, ?9, ?10, ?11)")
                           .arg(Name(HistoryTable), names(HistoryColumns()))),
          m_nameColumns(int(RecordNameColumns(table).size())) {
        const ChangeStamp stamp = NewChangeStamp();
        sqlite3_stmt* s = m_insert.get();
        bindText(s, 1, stamp.time);
        bindText(s, 2, stamp.user);
        bindText(s, 3, ActionText(action));
        bindText(s, 4, table);
        bindText(s, 7, column);
        const char* declared = nullptr;
        if (sqlite3_table_column_metadata(db, "main", table.toUtf8().constData(),
                                          column.toUtf8().constData(), &declared, nullptr, nullptr,
                                          nullptr, nullptr) == SQLITE_OK &&
            declared)
            m_declared = QByteArray(declared).toUpper();
        // A column of texts holds texts (or nulls, blobs) only, whose history form SQL gives
        // exactly: the old value goes from the row into its entry without coming out.
        if (!m_declared.contains("INT") &&
            (m_declared.contains("CHAR") || m_declared.contains("CLOB") ||
             m_declared.contains("TEXT"))) {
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
                        .arg(Name(HistoryTable), names(HistoryColumns()), name, c, Name(table)));
            sqlite3_stmt* q = m_copyOld->get();
            bindText(q, 1, stamp.time);
            bindText(q, 2, stamp.user);
            bindText(q, 3, ActionText(action));
            bindText(q, 4, table);
            bindText(q, 7, column);
        }
        m_db = db;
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
    static QString names(const QStringList& columns) {
        QStringList out;
        for (const QString& c : columns)
            out << Name(c);
        return out.join(QStringLiteral(", "));
    }
    static QString lookupSql(const QString& table, const QString& column) {
        QString sql = QStringLiteral("SELECT ") + Name(column);
        for (const QString& c : RecordNameColumns(table))
            sql += QStringLiteral(", ") + Name(c);
        return sql + QStringLiteral(" FROM ") + Name(table) + QStringLiteral(" WHERE rowid = ?1");
    }
    static void bindText(sqlite3_stmt* s, int at, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(s, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }

    static bool same(const Cell& a, const Cell& b) {
        if (!a.kind || !b.kind)
            return !a.kind && !b.kind;
        return qstrcmp(a.kind, b.kind) == 0 && a.text == b.text;
    }

    // The value as the column will keep it, where the column's type leaves no doubt: a
    // whole number in a column of reals becomes a real, and each store in a column of its
    // own kind stays as it is. Anything else is read back once written.
    std::optional<Cell> storedForm(const BulkValue& v) const {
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
                return CellOf(v);
            if (reals)
                return Cell{"real", ExactRealText(double(qlonglong(v.value))).toLatin1()};
            return std::nullopt;
        case BulkStore::Real:
            if (std::isnan(v.value))
                return Cell{};
            return reals || untyped ? std::optional<Cell>(CellOf(v)) : std::nullopt;
        case BulkStore::Text:
            return texts || untyped ? std::optional<Cell>(CellOf(v)) : std::nullopt;
        }
        return std::nullopt;
    }

    sqlite3* m_db = nullptr;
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
        const BlockFn handOn = [&](const BulkBlock& b) { held.without([&] { onBlock(b); }); };
        BulkBlockBuffer buffer(n, handOn);
        while (q.step()) {
            double* cell = buffer.startRow(sqlite3_column_int64(s, 0));
            for (int j = 0; j < n; ++j, cell += BlockRows)
                *cell =
                    as[std::size_t(j)] == BulkRead::Number ? NumberAt(s, j + 1) : FlagAt(s, j + 1);
            buffer.endRow();
        }
        buffer.finish();
    }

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
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const BulkValue& v = values[i];
            if (recorder && !recorder->changes(keys[i], v))
                continue;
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
            if (tick && (i + 1) % std::size_t(BlockRows) == 0)
                tick(qint64(i + 1));
        }
        if (tick)
            tick(qint64(keys.size()));
    }

    void insert(const QString& table, const QStringList& columns, qint64 rows, const FillFn& fill,
                const TickFn& tick) override {
        if (sqlite3_get_autocommit(m_handle))
            throw DbError(QStringLiteral("批量写入必须在事务中进行"));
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
                }
            }
            q.step();
            sqlite3_reset(s);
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

std::unique_ptr<BulkTable> MakeSqliteBulkTable(const QSqlDatabase& db) {
    return std::make_unique<SqliteBulkTable>(db, HandleOf(db));
}
