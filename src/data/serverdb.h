#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

struct pg_conn; // libpq's PGconn

// The PostgreSQL back end. A database location is either a SQLite file path or a server:
// a "postgresql://" (or "postgres://") URI, or a libpq connection string naming a
// service ("service=lab"). Host, port, database, user and TLS options come from the
// location or from libpq's own files (pg_service.conf, environment); a password never
// comes from the location: libpq's password file supplies it, or the user types it once
// per run and it is kept in memory only.

// Whether the location names a server rather than a file.
bool IsServerLocation(const QString& location);

// Whether the connection is to a server (QPSQL) rather than a SQLite file.
bool IsServerDatabase(const QSqlDatabase& db);

// Adds a QPSQL connection under connectionName for the location, with the password kept
// for it in this run (if any), and opens it. Returns an empty text on success, else the
// message to show (Chinese); the connection is then removed again.
// *needsPassword tells that the server asked for a password that was missing or wrong.
QString OpenServerConnection(const QString& connectionName, const QString& location,
                             bool* needsPassword = nullptr);

// One try of the location without asking anything: with password when one is given (an
// empty one: none), else with the password kept for it in this run (if any). A password
// that works is kept for the rest of the run. The question for a password is the caller's.
struct ServerTry {
    enum class Outcome { Reached, NeedsPassword, WrongPassword, Failed };
    Outcome outcome = Outcome::Failed;
    QString user;    // the role the server was asked to let in
    QString problem; // Failed: the message to show (Chinese)
};
ServerTry TryServerLocation(const QString& location,
                            const std::optional<QString>& password = std::nullopt);

// Keeps a password for a location in memory for the rest of the run (tests, tools).
void RememberServerPassword(const QString& location, const QString& password);
void ForgetServerPasswords();

// libpq's own connection under a QPSQL connection; null for any other or a closed one.
pg_conn* ServerHandle(const QSqlDatabase& db);

// Before an operation on a server connection: when the server went away since the last
// one (libpq saw the connection break), opens the connection again. Returns false when
// the server is still unreachable. A SQLite connection is left alone.
bool EnsureServerConnection(QSqlDatabase& db);

// The message of a lost server connection.
inline const QString ServerLostText =
    QStringLiteral("与数据库服务器的连接已中断,本次操作没有完成,没有写入任何更改。"
                   "下次操作时程序将重新连接。");

// Seconds a statement waits for a row another connection holds locked before it fails.
inline constexpr int ServerLockWaitSeconds = 5;

// The row key of a table on a server: its one-column integer primary key, or empty.
QString ServerKeyColumn(const QSqlDatabase& db, const QString& table);

// The key column added to server tables that have no key of their own; never shown.
inline const QString HiddenKeyColumn = QStringLiteral("orlevan_row");

// The expression that names a row of table and gives the stored row order: rowid on
// SQLite, the quoted key column on a server (empty when the table has none).
QString RowIdentity(const QSqlDatabase& db, const QString& table);
