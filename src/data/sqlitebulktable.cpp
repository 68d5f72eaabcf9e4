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
#include <limits>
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
        switch (ReadYesNoText(QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v)))) {
        case YesNo::Yes:
            return 1.0;
        case YesNo::No:
        case YesNo::Null:
            return 0.0;
        case YesNo::Unreadable:
            return Missing;
        }
        return Missing;
    case SQLITE_NULL:
        return 0.0;
    default: // bytes say neither yes nor no
        return Missing;
    }
}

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
               std::span<const BulkValue> values, const TickFn& tick) override {
        CheckBulkWrite(table, column, keys, values);
        if (sqlite3_get_autocommit(m_handle))
            throw DbError(QStringLiteral("批量写入必须在事务中进行"));
        Statement q(m_handle, QStringLiteral("UPDATE ") + Name(table) + QStringLiteral(" SET ") +
                                  Name(column) + QStringLiteral(" = ?1 WHERE rowid = ?2"));
        sqlite3_stmt* s = q.get();
        char text[32];
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const BulkValue& v = values[i];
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
