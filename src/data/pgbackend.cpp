#include "data/pgbackend.h"

#include "data/dberrortext.h"
#include "data/lockwait.h"
#include "data/pgbulktable.h"
#include "data/pgreader.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "data/serverwatch.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <QMessageLogContext>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

const QString Driver = QStringLiteral("QPSQL");
const QString VersionMark = QStringLiteral("orlevan layout ");

// What Qt's driver says on stderr when it cleans up after a lost connection (its
// statements cannot be freed on a server that is gone): the operation's own message
// says what happened, once.
bool isLostConnectionNoise(const QString& message) {
    return message.startsWith(QLatin1String("Unable to free statement")) ||
           (message.startsWith(QLatin1String("QPSQLDriver::")) &&
            message.endsWith(QLatin1String("Database not open")));
}

QtMessageHandler& previousHandler() {
    static QtMessageHandler previous = nullptr;
    return previous;
}

void filterDriverNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && isLostConnectionNoise(message))
        return;
    if (QtMessageHandler previous = previousHandler())
        previous(type, context, message);
    else
        std::fputs((message + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}

// The server's words when it ends a session go into the operation's message instead.
void ignoreNotice(void*, const char*) {}

// The value libpq uses for a connection parameter (from the location, the service file
// or the environment); empty when none of them sets it.
QByteArray usedParameter(PGconn* conn, const char* keyword) {
    QByteArray value;
    PQconninfoOption* options = PQconninfo(conn);
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0 && o->val)
            value = o->val;
    PQconninfoFree(options);
    return value;
}

bool setOption(int fd, int level, int name, int value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// The program's keepalives and user timeout where nothing else set them (libpq sets
// those it is given itself). A local socket needs none.
void limitNetworkWaits(PGconn* conn) {
    const int fd = PQsocket(conn);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6))
        return;
    if (usedParameter(conn, "keepalives") != "0") {
        setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
        if (usedParameter(conn, "keepalives_idle").isEmpty())
            setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, ServerKeepaliveIdleSeconds);
        if (usedParameter(conn, "keepalives_interval").isEmpty())
            setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, ServerKeepaliveIntervalSeconds);
        if (usedParameter(conn, "keepalives_count").isEmpty())
            setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, ServerKeepaliveCount);
    }
    if (usedParameter(conn, "tcp_user_timeout").isEmpty())
        setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, ServerUserTimeoutMs);
}

void configureSession(QSqlDatabase& db) {
    static const bool filtering = [] {
        previousHandler() = qInstallMessageHandler(filterDriverNoise);
        return true;
    }();
    Q_UNUSED(filtering);
    PGconn* conn = ServerHandle(db);
    if (conn) {
        PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
        limitNetworkWaits(conn);
        // The session's own statements below wait no longer than any other.
        WatchServerConnection(conn, ServerReplyLimitMs(ServerStatementTimeoutMs));
    }
    QSqlQuery q(db);
    // A statement runs no longer than the server's own limit; none set: the program's.
    int statementTimeout = ServerStatementTimeoutMs;
    if (q.exec(
            QStringLiteral("SELECT setting FROM pg_settings WHERE name = 'statement_timeout'")) &&
        q.next()) {
        const int set = q.value(0).toInt();
        q.finish();
        if (set > 0)
            statementTimeout = set;
        else
            q.exec(QStringLiteral("SET statement_timeout = %1").arg(ServerStatementTimeoutMs));
    }
    if (conn)
        WatchServerConnection(conn, ServerReplyLimitMs(statementTimeout));
    q.exec(QStringLiteral("SET lock_timeout = '%1ms'").arg(LockWaitMs()));
    q.exec(QStringLiteral("SET client_min_messages = warning"));
}

QSqlQuery forward(const QSqlDatabase& db) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    return q;
}

class Pg final : public DbBackend {
public:
    DbOpenResult open(const QString& connectionName, const QString& location) const override {
        DbOpenResult out;
        out.outcome = DbOpenResult::Outcome::Refused;
        const ServerOptions options = ServerConnectOptions(location);
        if (!options.error.isEmpty()) {
            out.message = options.error;
            return out;
        }
        if (!QSqlDatabase::isDriverAvailable(Driver)) {
            out.message =
                QStringLiteral("缺少 Qt 的 PostgreSQL 驱动(libqt6sql6-psql),无法连接数据库服务器");
            return out;
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(Driver, connectionName);
            db.setConnectOptions(options.connectOptions);
            db.setDatabaseName(options.databaseName);
            db.setHostName(options.hostName);
            db.setUserName(options.userName);
            const QString password = KeptServerPassword(location);
            if (!password.isEmpty())
                db.setPassword(password);
            if (db.open()) {
                configureSession(db);
                out.outcome = DbOpenResult::Outcome::Opened;
                return out;
            }
        }
        QSqlDatabase::removeDatabase(connectionName);
        out.message = ServerOpenFailure(location, &out.needsPassword);
        return out;
    }

    bool reconnect(QSqlDatabase& db) const override {
        PGconn* conn = ServerHandle(db);
        // An idle connection learns of its end only when it reads: what the server sent
        // when it ended the session, and then the closed socket, are read now, without
        // waiting (a read that found data does not look further).
        if (db.isOpen() && conn && PQtransactionStatus(conn) == PQTRANS_IDLE)
            for (int i = 0; i < 3 && PQstatus(conn) == CONNECTION_OK; ++i)
                PQconsumeInput(conn);
        if (db.isOpen() && conn && PQstatus(conn) == CONNECTION_OK)
            return true;
        // Inside a transaction what was written before the loss is gone: a new connection
        // would let the rest of it look whole.
        if (InTransaction(db))
            return false;
        db.close();
        if (!db.open())
            return false;
        configureSession(db);
        return true;
    }

    bool plausible(const QString& location) const override { return IsServerLocation(location); }
    QString canonical(const QString& location) const override { return location; }
    bool isFile() const override { return false; }

    QString quote(const QString& identifier) const override {
        return QLatin1Char('"') + QString(identifier).replace(u'"', QStringLiteral("\"\"")) +
               QLatin1Char('"');
    }
    QString nullSafeEquals(const QString& lhs) const override {
        return lhs + QStringLiteral(" IS NOT DISTINCT FROM ?");
    }
    QString storedBytesEqual(const QString& lhs) const override {
        return QStringLiteral("convert_to(%1::text, 'UTF8') IS NOT DISTINCT FROM ?").arg(lhs);
    }
    QVariant flagValue(const QVariant& v) const override {
        return v.isNull() ? v : QVariant(v.toLongLong() != 0);
    }
    bool keepsFractionsInIntegers() const override { return false; }

    qint64 insertRow(QSqlDatabase& db, const QString& table, const QStringList& columns,
                     const QVariantList& values, const QString& identity) const override {
        QSqlQuery q(db);
        // A server has no last rowid: the statement returns the new row's key.
        if (!q.prepare(InsertStatement(*this, table, columns) + QStringLiteral(" RETURNING ") +
                       identity))
            throw DbError(DbErrorText(q.lastError()));
        for (qsizetype i = 0; i < values.size(); ++i)
            q.bindValue(int(i), values[i]);
        if (!q.exec())
            ThrowFailedWrite(db, q.lastError());
        return q.next() ? q.value(0).toLongLong() : 0;
    }

    std::optional<SqliteRows> readRows(const QSqlDatabase& db, const QString& sql,
                                       const QVariantList& params, bool firstIsKey,
                                       WorkProgress* progress) const override {
        return ReadPgRows(db, sql, params, firstIsKey, progress);
    }

    // Rows are named and ordered by the table's one-column integer key (the layout gives
    // every table one); a table without such a key, or a view, has no row identity. Table
    // names match without regard to case, as on SQLite.
    DbTable describe(const QSqlDatabase& db, const QString& table) const override {
        DbTable out;
        out.name = table;
        QSqlQuery find = forward(db);
        find.prepare(QStringLiteral(
            "SELECT c.relname, c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = "
            "c.relnamespace WHERE n.nspname = current_schema() AND lower(c.relname) = lower(?) "
            "AND c.relkind IN ('r', 'p', 'v', 'm') ORDER BY c.relname = ? DESC LIMIT 1"));
        find.addBindValue(table);
        find.addBindValue(table);
        // A failed look (a lost connection) is no missing table.
        if (!find.exec())
            throw DbError(DbErrorText(find.lastError()));
        if (!find.next())
            return out;
        out.name = find.value(0).toString();
        const QString kind = find.value(1).toString();
        out.kind = kind == QLatin1String("r") || kind == QLatin1String("p") ? DbTable::Kind::Table
                                                                            : DbTable::Kind::View;
        find.finish();
        const QString key = out.kind == DbTable::Kind::Table ? keyColumn(db, out.name) : QString();
        QSqlQuery cols = forward(db);
        cols.prepare(QStringLiteral("SELECT attname, format_type(atttypid, atttypmod) FROM "
                                    "pg_attribute WHERE attrelid = to_regclass(?) AND attnum > 0 "
                                    "AND NOT attisdropped ORDER BY attnum"));
        cols.addBindValue(quote(out.name));
        if (!cols.exec())
            throw DbError(DbErrorText(cols.lastError()));
        while (cols.next()) {
            const QString name = cols.value(0).toString();
            if (name == HiddenKeyColumn) {
                out.hidesColumns = true; // the layout's own row key is never a field
                continue;
            }
            out.columns.append({name, cols.value(1).toString(), name == key});
        }
        if (!key.isEmpty()) {
            out.rowIdentity = quote(key);
            if (key != HiddenKeyColumn)
                out.identityColumn = key;
        }
        return out;
    }

    QString rowIdentity(const QSqlDatabase& db, const QString& table) const override {
        const QString key = keyColumn(db, table);
        return key.isEmpty() ? QString() : quote(key);
    }

    std::unique_ptr<BulkTable> bulkTable(const QSqlDatabase& db) const override {
        return MakePgBulkTable(db);
    }

    // The same kinds under PostgreSQL's names; auto numbers are identity columns that
    // also accept a given number (so that a copy keeps its keys).
    QString columnType(LayoutType type) const override {
        switch (type) {
        case LayoutType::AutoNumber:
            return QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
        case LayoutType::Real:
            return QStringLiteral("double precision");
        case LayoutType::Integer:
            return QStringLiteral("integer");
        case LayoutType::BigInteger:
            return QStringLiteral("bigint");
        case LayoutType::YesNo:
            return QStringLiteral("boolean");
        case LayoutType::Text:
            break;
        }
        return QStringLiteral("text");
    }

    bool storesNulInText() const override { return false; }
    bool keepsGivenIdsUnique() const override { return true; }

    // A lock that only adders take (it conflicts with itself, not with reading or
    // writing rows).
    void lockForAdding(QSqlDatabase& db, const QString& table, const QString&) const override {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(quote(table))))
            throw DbError(DbErrorText(q.lastError()));
    }

    bool inTransaction(const QSqlDatabase& db) const override {
        pg_conn* conn = ServerHandle(db);
        return conn && PQtransactionStatus(conn) == PQTRANS_INTRANS;
    }
    bool isReadOnly(const QSqlDatabase&) const override { return false; }
    QString lockRowsClause() const override { return QStringLiteral(" FOR UPDATE"); }
    void beginSnapshot(QSqlDatabase& db) const override {
        if (!db.transaction())
            throw DbError(DbErrorText(db.lastError()));
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY")))
            throw DbError(DbErrorText(q.lastError()));
    }

    QString hiddenKeyDefinition() const override {
        return quote(HiddenKeyColumn) +
               QStringLiteral(" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    }

    void requireNoLayout(QSqlDatabase& db) const override {
        QStringList present;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"));
        for (const QString& name : SchemaTableNames() + SchemaViewNames()) {
            q.addBindValue(quote(name));
            if (!q.exec() || !q.next())
                throw DbError(DbErrorText(q.lastError()));
            if (q.value(0).toBool())
                present << name;
        }
        if (!present.isEmpty())
            throw DbError(QStringLiteral("该数据库中已经有 %1,未作改动")
                              .arg(present.join(QStringLiteral(", "))));
    }

    // The version is kept as tblUser's comment.
    int schemaVersion(QSqlDatabase& db) const override {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT obj_description(to_regclass('\"tblUser\"'), "
                                   "'pg_class')")))
            throw DbError(DbErrorText(q.lastError()));
        const QString mark = q.next() ? q.value(0).toString() : QString();
        return mark.startsWith(VersionMark) ? mark.mid(VersionMark.size()).toInt() : 0;
    }
    void setSchemaVersion(QSqlDatabase& db, int version) const override {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("COMMENT ON TABLE \"tblUser\" IS '%1%2'")
                        .arg(VersionMark)
                        .arg(version)))
            throw DbError(DbErrorText(q.lastError()));
    }

    void continueAutoNumbers(QSqlDatabase& db, const QString& table,
                             const QStringList& columns) const override {
        for (const QString& c : columns) {
            QSqlQuery seq(db);
            seq.prepare(QStringLiteral("SELECT pg_get_serial_sequence(?, ?)"));
            seq.addBindValue(quote(table));
            seq.addBindValue(c);
            if (!seq.exec() || !seq.next() || seq.value(0).isNull())
                continue;
            QSqlQuery set(db);
            if (!set.exec(QStringLiteral("SELECT setval('%1', (SELECT max(%2) FROM %3))")
                              .arg(seq.value(0).toString().replace(u'\'', QStringLiteral("''")),
                                   quote(c), quote(table))))
                throw DbError(DbErrorText(set.lastError()));
        }
    }

    bool claimNew(const QString&) const override { return false; }

    void discard(const QString& location) const override {
        const QString name =
            QStringLiteral("orlevan-discard-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!open(name, location).opened())
            return; // the server is gone: nothing can be removed now
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            DropLayout(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

private:
    // The row key of a table: its one-column integer primary key, or empty.
    QString keyColumn(const QSqlDatabase& db, const QString& table) const {
        QSqlQuery q = forward(db);
        q.prepare(QStringLiteral(
            "SELECT a.attname, format_type(a.atttypid, a.atttypmod) FROM pg_index i "
            "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
            "WHERE i.indrelid = to_regclass(?) AND i.indisprimary"));
        q.addBindValue(quote(table));
        if (!q.exec())
            throw DbError(DbErrorText(q.lastError()));
        if (!q.next())
            return {};
        const QString name = q.value(0).toString();
        const QString type = q.value(1).toString();
        if (q.next())
            return {}; // a key of several columns names no row by one number
        if (type != QLatin1String("integer") && type != QLatin1String("bigint") &&
            type != QLatin1String("smallint"))
            return {};
        return name;
    }
};

} // namespace

const DbBackend& PgBackend() {
    static const Pg backend;
    return backend;
}
