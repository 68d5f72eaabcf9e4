#include "data/pgbulktable.h"

#include "data/dberrortext.h"
#include "data/pgbackend.h"
#include "data/serverdb.h"
#include "data/valuetypes.h"
#include "platform/dberror.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <libpq-fe.h>
#include <limits>
#include <memory>

namespace {

constexpr double Missing = std::numeric_limits<double>::quiet_NaN();

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The error as Qt's own PostgreSQL driver reports it (SQLSTATE as the code), so that
// DbErrorText explains it alike.
[[noreturn]] void Fail(PGconn* conn, const PGresult* r) {
    // Without a result there is no SQLSTATE, and the message comes from the connection instead.
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QString text =
        QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)).trimmed();
    throw DbError(DbErrorText(QSqlError(QString(), text, QSqlError::StatementError,
                                        state ? QString::fromLatin1(state) : QString())));
}

// The caller names the status that counts as success: a query that returns rows ends in
// PGRES_TUPLES_OK, while a started COPY answers PGRES_COPY_OUT. The result is owned from the
// start, so it is also freed when Fail throws.
Result Exec(PGconn* conn, const QString& sql, ExecStatusType expected) {
    Result r(PQexec(conn, sql.toUtf8().constData()));
    if (!r || PQresultStatus(r.get()) != expected)
        Fail(conn, r.get());
    return r;
}

// COPY's text form: backslash escapes for the few characters that need them.
QString Unescaped(const char* p, std::size_t n) {
    QByteArray out;
    out.reserve(qsizetype(n));
    for (std::size_t i = 0; i < n; ++i) {
        // A backslash in last place has nothing to escape and is kept as it stands.
        if (p[i] != '\\' || i + 1 == n) {
            out += p[i];
            continue;
        }
        switch (const char c = p[++i]) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'v':
            out += '\v';
            break;
        // Covers the doubled backslash: the second one is the character meant.
        default:
            out += c;
        }
    }
    return QString::fromUtf8(out);
}

// The names are those of format_type, which adds the modifier to the type, as in numeric(10,2);
// hence the prefix test for numeric alone.
bool IsNumberType(const QString& type) {
    return type == QLatin1String("double precision") || type == QLatin1String("real") ||
           type == QLatin1String("integer") || type == QLatin1String("bigint") ||
           type == QLatin1String("smallint") || type.startsWith(QLatin1String("numeric"));
}

// One cell of a COPY row as a double, as BulkRead says.
double Cell(const char* p, std::size_t n, BulkRead as, bool numberColumn) {
    if (n == 2 && p[0] == '\\' && p[1] == 'N')
        return as == BulkRead::Number ? Missing : 0.0;
    double d = 0.0;
    const auto [end, ec] = std::from_chars(p, p + n, d);
    const bool whole = ec == std::errc() && end == p + n;
    if (as == BulkRead::Number) {
        if (!whole) {
            bool ok = false;
            d = Unescaped(p, n).trimmed().toDouble(&ok);
            if (!ok)
                return Missing;
        }
        return std::isfinite(d) ? d : Missing;
    }
    if (numberColumn && whole)
        return std::isnan(d) ? Missing : d != 0.0 ? 1.0 : 0.0;
    return FlagOfText(Unescaped(p, n));
}

// Reads what is left of a COPY, so that the connection is ready for the next statement
// even when a reader stopped in the middle.
class CopyOut {
public:
    explicit CopyOut(PGconn* conn) : m_conn(conn) {}
    ~CopyOut() {
        if (m_line)
            PQfreemem(m_line);
        if (m_done)
            return;
        char* line = nullptr;
        while (PQgetCopyData(m_conn, &line, 0) > 0)
            PQfreemem(line);
        // libpq takes a command as finished only once PQgetResult returns null.
        while (PGresult* r = PQgetResult(m_conn))
            PQclear(r);
    }
    CopyOut(const CopyOut&) = delete;
    CopyOut& operator=(const CopyOut&) = delete;

    // The next line (without its newline); false at the end.
    bool next(char*& line, int& length) {
        // The line handed out before is freed here, so the caller's pointer is valid only until
        // the next call.
        if (m_line)
            PQfreemem(m_line);
        m_line = nullptr;
        length = PQgetCopyData(m_conn, &m_line, 0);
        if (length > 0) {
            line = m_line;
            if (line[length - 1] == '\n')
                --length;
            return true;
        }
        // A length of -1 ends the copy and -2 reports an error. Even after -1 the command's own
        // result is checked, because the server can fail after it has already sent rows.
        m_done = true;
        Result r(PQgetResult(m_conn));
        if (length == -2 || !r || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            Fail(m_conn, r.get());
        while (PGresult* rest = PQgetResult(m_conn))
            PQclear(rest);
        return false;
    }

private:
    PGconn* m_conn;
    char* m_line = nullptr;
    bool m_done = false;
};

// For the rest of a bulk write, rows are joined by their key's index, one look-up per
// key, never by hashing the whole table. The planner prefers a hash join over a scan of
// every row for each block of a few thousand keys, and a block's update leaves old row
// versions that every later block scans again; the history's statement, which joins the
// table twice, was about twice as slow as its look-ups. Set for the
// transaction only, and put back as it was at the end.
class RowLookups {
public:
    explicit RowLookups(PGconn* conn) : m_conn(conn) {
        const Result r = Exec(conn,
                              QStringLiteral("SELECT current_setting('enable_hashjoin'), "
                                             "current_setting('enable_mergejoin'), "
                                             "set_config('enable_hashjoin', 'off', true), "
                                             "set_config('enable_mergejoin', 'off', true)"),
                              PGRES_TUPLES_OK);
        m_hash = PQgetvalue(r.get(), 0, 0);
        m_merge = PQgetvalue(r.get(), 0, 1);
    }
    ~RowLookups() {
        // After a failure the caller's transaction is undone, and the settings with it.
        if (!m_restored && PQtransactionStatus(m_conn) == PQTRANS_INTRANS)
            Result(PQexecParams(m_conn, RestoreSql, 2, nullptr, params(), nullptr, nullptr, 0));
    }
    RowLookups(const RowLookups&) = delete;
    RowLookups& operator=(const RowLookups&) = delete;

    void restore() {
        const Result r(PQexecParams(m_conn, RestoreSql, 2, nullptr, params(), nullptr, nullptr, 0));
        if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            Fail(m_conn, r.get());
        m_restored = true;
    }

private:
    static constexpr const char* RestoreSql =
        "SELECT set_config('enable_hashjoin', $1, true), set_config('enable_mergejoin', $2, true)";
    const char* const* params() {
        m_params[0] = m_hash.constData();
        m_params[1] = m_merge.constData();
        return m_params;
    }
    PGconn* m_conn;
    QByteArray m_hash, m_merge;
    const char* m_params[2] = {};
    bool m_restored = false;
};

class PgBulkTable final : public BulkTable {
public:
    PgBulkTable(const QSqlDatabase& db, PGconn* conn) : m_db(db), m_conn(conn) {}

    qint64 rowCount(const QString& table) override {
        const Result r =
            Exec(m_conn, QStringLiteral("SELECT count(*) FROM ") + PgBackend().quote(table),
                 PGRES_TUPLES_OK);
        return PQntuples(r.get()) ? QByteArray(PQgetvalue(r.get(), 0, 0)).toLongLong() : 0;
    }

    void read(const QString& table, const QList<BulkColumn>& columns,
              const BlockFn& onBlock) override {
        const QString key = keyOf(table);
        const QHash<QString, QString> types = columnTypes(table);
        QString select = QStringLiteral("SELECT ") + key;
        std::vector<bool> numberColumn;
        for (const BulkColumn& c : columns) {
            const QString type = types.value(c.name);
            // A yes/no reads as 1 or 0 everywhere, as it does on SQLite.
            select += QStringLiteral(", ") + PgBackend().quote(c.name) +
                      (type == QLatin1String("boolean") ? QStringLiteral("::int") : QString());
            numberColumn.push_back(IsNumberType(type) || type == QLatin1String("boolean"));
        }
        select += QStringLiteral(" FROM ") + PgBackend().quote(table) +
                  QStringLiteral(" ORDER BY ") + key;
        Exec(m_conn, QStringLiteral("COPY (%1) TO STDOUT").arg(select), PGRES_COPY_OUT);

        const int n = int(columns.size());
        BulkBlockBuffer buffer(n, onBlock);
        CopyOut copy(m_conn);
        char* line = nullptr;
        int length = 0;
        while (copy.next(line, length)) {
            const char* p = line;
            const char* end = line + length;
            auto field = [&](const char*& from) {
                const char* tab =
                    static_cast<const char*>(memchr(from, '\t', std::size_t(end - from)));
                const char* stop = tab ? tab : end;
                const std::pair<const char*, std::size_t> f{from, std::size_t(stop - from)};
                from = tab ? tab + 1 : end;
                return f;
            };
            const auto [kp, kn] = field(p);
            RowKey k = 0;
            std::from_chars(kp, kp + kn, k);
            double* cell = buffer.startRow(k);
            for (int j = 0; j < n; ++j, cell += BlockRows) {
                const auto [fp, fn] = field(p);
                *cell = Cell(fp, fn, columns[j].as, numberColumn[std::size_t(j)]);
            }
            buffer.endRow();
        }
        buffer.finish();
    }

    void texts(const QString& table, const QString& column, const TextFn& onText) override {
        const QString c = PgBackend().quote(column);
        Exec(m_conn,
             QStringLiteral("COPY (SELECT %1 FROM %2 WHERE %1 IS NOT NULL) TO STDOUT")
                 .arg(c, PgBackend().quote(table)),
             PGRES_COPY_OUT);
        CopyOut copy(m_conn);
        char* line = nullptr;
        int length = 0;
        while (copy.next(line, length))
            onText(std::memchr(line, '\\', std::size_t(length))
                       ? Unescaped(line, std::size_t(length))
                       : QString::fromUtf8(line, length));
    }

    QVariant value(const QString& table, const QString& column, RowKey key) override {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                           .arg(PgBackend().quote(column), PgBackend().quote(table), keyOf(table))))
            throw DbError(DbErrorText(q.lastError()));
        q.addBindValue(key);
        if (!q.exec())
            throw DbError(DbErrorText(q.lastError()));
        return q.next() ? q.value(0) : QVariant();
    }

    void write(const QString& table, const QString& column, std::span<const RowKey> keys,
               std::span<const BulkValue> values, const TickFn& tick,
               ChangeAction action) override {
        CheckBulkWrite(table, column, keys, values);
        if (PQtransactionStatus(m_conn) != PQTRANS_INTRANS)
            throw DbError(QStringLiteral("批量写入必须在事务中进行"));
        const QString type = columnTypes(table).value(column);
        if (type.isEmpty())
            throw DbError(QStringLiteral("数据库中缺少所需的字段。(%1.%2)").arg(table, column));
        const QString key = keyOf(table);
        // With the history, the block's entries go in the same statement as its values.
        const bool recorded = HasHistory(m_db);
        RowLookups lookups(m_conn);
        const QByteArray sql = recorded ? recordedUpdate(table, column, type, key)
                                        : PgArrayUpdateStatement(table, column, type, key);
        const ChangeStamp stamp = NewChangeStamp();
        const QByteArray fixed[5] = {stamp.time.toUtf8(), stamp.user.toUtf8(),
                                     ActionText(action).toUtf8(), table.toUtf8(), column.toUtf8()};
        // Every number in the locale-independent form that reads back exactly.
        QByteArray keyArray, valueArray;
        for (std::size_t from = 0; from < keys.size(); from += std::size_t(BlockRows)) {
            const std::size_t to = std::min(keys.size(), from + std::size_t(BlockRows));
            keyArray = "{";
            valueArray = "{";
            for (std::size_t i = from; i < to; ++i) {
                if (i > from) {
                    keyArray += ',';
                    valueArray += ',';
                }
                keyArray += QByteArray::number(keys[i]);
                const BulkValue& v = values[i];
                if (v.store != BulkStore::Real)
                    valueArray += QByteArray::number(*ExactInteger(v.value));
                else if (std::isfinite(v.value))
                    AppendExact(valueArray, v.value);
                else
                    valueArray += "NULL";
            }
            keyArray += '}';
            valueArray += '}';
            if (recorded) {
                const char* params[7] = {keyArray.constData(), valueArray.constData(),
                                         fixed[0].constData(), fixed[1].constData(),
                                         fixed[2].constData(), fixed[3].constData(),
                                         fixed[4].constData()};
                const Result r(
                    PQexecParams(m_conn, sql.constData(), 7, nullptr, params, nullptr, nullptr, 0));
                if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
                    Fail(m_conn, r.get());
            } else {
                PgArrayUpdate(m_conn, sql, keyArray, valueArray, qint64(to - from));
            }
            if (tick && to % std::size_t(BlockRows) == 0)
                tick(qint64(to));
        }
        lookups.restore();
        if (tick)
            tick(qint64(keys.size()));
    }

    void insert(const QString& table, const QStringList& columns, qint64 rows, const FillFn& fill,
                const TickFn& tick, std::optional<ChangeAction> action) override {
        if (PQtransactionStatus(m_conn) != PQTRANS_INTRANS)
            throw DbError(QStringLiteral("批量写入必须在事务中进行"));
        QStringList names;
        for (const QString& c : columns)
            names << PgBackend().quote(c);
        // With the history the rows go to a scratch table first, numbered, and from there
        // into the table in one statement with their entries: those name exactly the rows
        // this insert added, with their keys and values as stored.
        const bool recorded = action && HasHistory(m_db);
        static std::atomic<int> scratchCount = 0;
        const QString scratch = QStringLiteral("orlevan_insert_%1").arg(++scratchCount);
        if (recorded)
            Exec(m_conn,
                 QStringLiteral("CREATE TEMP TABLE %1 ON COMMIT DROP AS SELECT 0::bigint AS "
                                "orlevan_row, %2 FROM %3 WITH NO DATA")
                     .arg(scratch, names.join(u','), PgBackend().quote(table)),
                 PGRES_COMMAND_OK);
        Exec(m_conn,
             recorded ? QStringLiteral("COPY %1 (orlevan_row, %2) FROM STDIN")
                            .arg(scratch, names.join(u','))
                      : QStringLiteral("COPY %1 (%2) FROM STDIN")
                            .arg(PgBackend().quote(table), names.join(u',')),
             PGRES_COPY_IN);
        std::vector<InsertValue> values(std::size_t(columns.size()));
        QByteArray line;
        auto send = [&] {
            if (!line.isEmpty() && PQputCopyData(m_conn, line.constData(), int(line.size())) != 1)
                Fail(m_conn, nullptr);
            line.clear();
        };
        try {
            for (qint64 r = 0; r < rows; ++r) {
                if (recorded) {
                    line += QByteArray::number(r);
                    line += '\t';
                }
                copyRow(r, fill, values, line);
                if (line.size() > 1 << 16)
                    send();
                if (tick && (r + 1) % BlockRows == 0)
                    tick(r + 1);
            }
            send();
        } catch (...) {
            // The server ends the COPY with an error; the caller's transaction undoes it.
            PQputCopyEnd(m_conn, "cancelled");
            while (Result(PQgetResult(m_conn)))
                ;
            throw;
        }
        if (PQputCopyEnd(m_conn, nullptr) != 1)
            Fail(m_conn, nullptr);
        Result end(PQgetResult(m_conn));
        if (!end || PQresultStatus(end.get()) != PGRES_COMMAND_OK)
            Fail(m_conn, end.get());
        while (Result(PQgetResult(m_conn)))
            ;
        if (recorded) {
            const ChangeStamp stamp = NewChangeStamp();
            const QByteArray fixed[4] = {stamp.time.toUtf8(), stamp.user.toUtf8(),
                                         ActionText(*action).toUtf8(), table.toUtf8()};
            const char* params[4] = {fixed[0].constData(), fixed[1].constData(),
                                     fixed[2].constData(), fixed[3].constData()};
            const QByteArray sql = recordedInsert(table, columns, scratch);
            const Result r(
                PQexecParams(m_conn, sql.constData(), 4, nullptr, params, nullptr, nullptr, 0));
            if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK)
                Fail(m_conn, r.get());
            Exec(m_conn, QStringLiteral("DROP TABLE ") + scratch, PGRES_COMMAND_OK);
        }
        if (tick)
            tick(rows);
    }

private:
    // One row in COPY's text form: tab between values, \N for a null, backslash escapes.
    static void copyRow(qint64 r, const FillFn& fill, std::vector<InsertValue>& values,
                        QByteArray& line) {
        char number[40];
        for (InsertValue& v : values)
            v.kind = InsertValue::Null;
        fill(r, values);
        for (std::size_t j = 0; j < values.size(); ++j) {
            if (j > 0)
                line += '\t';
            const InsertValue& v = values[j];
            switch (v.kind) {
            case InsertValue::Null:
                line += "\\N";
                break;
            case InsertValue::Real: {
                if (!std::isfinite(v.real)) { // in the server's own words
                    line += std::isnan(v.real) ? "NaN" : v.real > 0 ? "Infinity" : "-Infinity";
                    break;
                }
                const auto [end, ec] = std::to_chars(number, number + sizeof number, v.real);
                line.append(number, end - number);
                break;
            }
            case InsertValue::Integer: {
                const auto [end, ec] = std::to_chars(number, number + sizeof number, v.integer);
                line.append(number, end - number);
                break;
            }
            case InsertValue::Text:
                appendEscaped(line, v.text.toUtf8());
                break;
            case InsertValue::Utf8:
                appendEscaped(line, v.bytes);
                break;
            case InsertValue::Bytes: // bytea's hex form, its backslash escaped for COPY
                line += "\\\\x";
                line += QByteArray::fromRawData(v.bytes.data(), v.bytes.size()).toHex();
                break;
            }
        }
        line += '\n';
    }

    // A text in COPY's text form: backslash escapes for the four bytes that need them,
    // the runs between them appended whole.
    static void appendEscaped(QByteArray& line, QByteArrayView text) {
        const char* p = text.data();
        const char* end = p + text.size();
        const char* run = p;
        for (; p < end; ++p) {
            const char c = *p;
            if (c != '\\' && c != '\n' && c != '\r' && c != '\t')
                continue;
            line.append(run, p - run);
            line += '\\';
            line += c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : '\\';
            run = p + 1;
        }
        line.append(run, end - run);
    }

    // A text as an SQL string literal (the server's standard strings, where only the quote
    // is special).
    static QString literal(const QString& text) {
        return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
    }
    // A value of a column of this type as the history keeps it: its text (yes/no as 1 or
    // 0, a real's text reads back as the same double) and its kind.
    static QString historyText(const QString& type, const QString& value) {
        return type == QLatin1String("boolean")
                   ? QStringLiteral("CASE WHEN %1 THEN '1' WHEN NOT %1 THEN '0' END").arg(value)
                   : QStringLiteral("CAST(%1 AS text)").arg(value);
    }
    static QString historyKind(const QString& type) {
        if (type == QLatin1String("double precision") || type == QLatin1String("real"))
            return QStringLiteral("'real'");
        if (type == QLatin1String("integer") || type == QLatin1String("bigint") ||
            type == QLatin1String("smallint") || type == QLatin1String("boolean"))
            return QStringLiteral("'integer'");
        if (type == QLatin1String("bytea"))
            return QStringLiteral("'blob'");
        return QStringLiteral("'text'");
    }
    // The readable name of a row t of table (RecordName's), in SQL.
    static QString historyName(const QString& table, const QString& t) {
        QStringList parts;
        for (const QString& n : RecordNameColumns(table))
            parts << QStringLiteral("NULLIF(btrim(CAST(%1.%2 AS text)), '')")
                         .arg(t, PgBackend().quote(n));
        return parts.isEmpty() ? QStringLiteral("''")
                               : QStringLiteral("concat_ws(' ', %1)").arg(parts.join(u','));
    }
    static QString historyColumns() {
        QStringList out;
        for (const QString& h : HistoryColumns())
            out << PgBackend().quote(h);
        return out.join(u',');
    }

    // The rows of the scratch table into the table, in their order, and one entry for each
    // value a new row holds, in row and column order.
    QByteArray recordedInsert(const QString& table, const QStringList& columns,
                              const QString& scratch) {
        const DbBackend& b = PgBackend();
        const QHash<QString, QString> types = columnTypes(table);
        QStringList names, entries;
        for (int j = 0; j < int(columns.size()); ++j) {
            const QString c = b.quote(columns[j]);
            names << c;
            const QString type = types.value(columns[j]);
            entries << QStringLiteral("(%1, %2::text, %3, %4)")
                           .arg(QString::number(j), literal(columns[j]),
                                historyText(type, QStringLiteral("i.") + c), historyKind(type));
        }
        return QStringLiteral(
                   "WITH i AS (INSERT INTO %1 (%2) SELECT %2 FROM %3 ORDER BY orlevan_row "
                   "RETURNING *) "
                   "INSERT INTO %4 (%5) SELECT $1, $2, $3, $4, i.%6, %7, e.col, NULL, NULL, "
                   "e.val, e.kind FROM i CROSS JOIN LATERAL (VALUES %8) AS e(n, col, val, kind) "
                   "WHERE e.val IS NOT NULL ORDER BY i.%6, e.n")
            .arg(b.quote(table), names.join(u','), scratch, b.quote(HistoryTable), historyColumns(),
                 keyOf(table), historyName(table, QStringLiteral("i")), entries.join(u','))
            .toUtf8();
    }

    // The update of a block with its history in one statement: the rows' values before
    // (locked until the commit), the ones that change written, and one entry for each.
    // The update finds each row at the place its lock found it (its ctid, the version it
    // read), without a second look-up by key.
    // A row that already holds its value is left alone. Yes/no reads as 1 or 0 and every
    // value as its exact text (a real's text reads back as the same double).
    static QByteArray recordedUpdate(const QString& table, const QString& column,
                                     const QString& type, const QString& key) {
        const DbBackend& b = PgBackend();
        const QString c = b.quote(column);
        const auto text = [&](const QString& value) { return historyText(type, value); };
        const QString kind = historyKind(type);
        const QString name = historyName(table, QStringLiteral("t"));
        return QStringLiteral(
                   "WITH v AS (SELECT k, CAST(val AS %3) AS val FROM unnest($1::bigint[], "
                   "$2::text[]) AS v(k, val)), "
                   "c AS (SELECT t.ctid AS tid, t.%4 AS k, t.%2 AS old, v.val AS new, %5 AS name "
                   "FROM %1 AS t "
                   "JOIN v ON t.%4 = v.k WHERE t.%2 IS DISTINCT FROM v.val FOR UPDATE OF t), "
                   "u AS (UPDATE %1 AS t SET %2 = c.new FROM c WHERE t.ctid = c.tid) "
                   "INSERT INTO %6 (%7) SELECT $3, $4, $5, $6, c.k, c.name, $7, %8, "
                   "CASE WHEN c.old IS NULL THEN NULL ELSE %9 END, %10, "
                   "CASE WHEN c.new IS NULL THEN NULL ELSE %9 END FROM c")
            .arg(b.quote(table), c, type, key, name, b.quote(HistoryTable), historyColumns(),
                 text(QStringLiteral("c.old")))
            .arg(kind, text(QStringLiteral("c.new")))
            .toUtf8();
    }

    QString keyOf(const QString& table) {
        const QString key = PgBackend().rowIdentity(m_db, table);
        if (key.isEmpty())
            throw DbError(QStringLiteral("表“%1”没有可作为行标识的主键,无法批量读写").arg(table));
        return key;
    }

    QHash<QString, QString> columnTypes(const QString& table) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT attname, format_type(atttypid, atttypmod) FROM "
                                 "pg_attribute WHERE attrelid = to_regclass(?) AND attnum > 0 "
                                 "AND NOT attisdropped"));
        q.addBindValue(PgBackend().quote(table));
        if (!q.exec())
            throw DbError(DbErrorText(q.lastError()));
        QHash<QString, QString> types;
        while (q.next())
            types.insert(q.value(0).toString(), q.value(1).toString());
        if (types.isEmpty())
            throw DbError(QStringLiteral("数据库中缺少所需的数据表。(%1)").arg(table));
        return types;
    }

    QSqlDatabase m_db; // keeps the connection, and so the handle, alive
    PGconn* m_conn;
};

} // namespace

QByteArray PgArrayUpdateStatement(const QString& table, const QString& column,
                                  const QString& columnType, const QString& key) {
    // The update happens only when both arrays hold as many elements as were sent; the
    // answer tells how many the server read, so that the caller can refuse the block.
    return QStringLiteral(
               "WITH u AS (UPDATE %1 AS t SET %2 = CAST(v.val AS %3) FROM unnest($1::bigint[], "
               "$2::text[]) AS v(k, val) WHERE t.%4 = v.k AND cardinality($1::bigint[]) = $3::int "
               "AND cardinality($2::text[]) = $3::int RETURNING 1) SELECT "
               "cardinality($1::bigint[]), cardinality($2::text[])")
        .arg(PgBackend().quote(table), PgBackend().quote(column), columnType, key)
        .toUtf8();
}

void PgArrayUpdate(pg_conn* conn, const QByteArray& statement, const QByteArray& keys,
                   const QByteArray& values, qint64 count) {
    const QByteArray sent = QByteArray::number(count);
    const char* params[3] = {keys.constData(), values.constData(), sent.constData()};
    const Result r(
        PQexecParams(conn, statement.constData(), 3, nullptr, params, nullptr, nullptr, 0));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        Fail(conn, r.get());
    const QByteArray readKeys = PQntuples(r.get()) ? PQgetvalue(r.get(), 0, 0) : "";
    const QByteArray readValues = PQntuples(r.get()) ? PQgetvalue(r.get(), 0, 1) : "";
    if (readKeys != sent || readValues != sent)
        throw DbError(QStringLiteral("批量写入时服务器读出的行标识(%1 个)或数值(%2 个)与写出的 "
                                     "%3 个不符,这一批没有写入")
                          .arg(QString::fromLatin1(readKeys), QString::fromLatin1(readValues),
                               QString::fromLatin1(sent)));
}

std::unique_ptr<BulkTable> MakePgBulkTable(const QSqlDatabase& db) {
    PGconn* conn = ServerHandle(db);
    // PQstatus gives the state libpq last knew, without asking the server, so a connection lost
    // unnoticed fails only at the first statement.
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        throw DbError(ServerLostText);
    return std::make_unique<PgBulkTable>(db, conn);
}
