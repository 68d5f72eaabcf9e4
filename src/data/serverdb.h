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

// Forgets the passwords kept this run (tests).
void ForgetServerPasswords();

// For the server back end (pgbackend.cpp), which opens the connections: the location as
// the driver's connect options, or why it reads as no server location (the password is
// never part of them);
// the database, host and user go to the driver on their own, which passes them on as
// written whatever characters they hold (its connect options would turn a ';' into a
// space).
struct ServerOptions {
    QString connectOptions;
    QString databaseName;
    QString hostName;
    QString userName;
    QString error;
};
ServerOptions ServerConnectOptions(const QString& location);
// the password kept for the location this run (empty: none);
QString KeptServerPassword(const QString& location);
// after the driver failed to connect: why, asked of libpq itself (*needsPassword: the
// server asked for a password that was missing or wrong).
QString ServerOpenFailure(const QString& location, bool* needsPassword = nullptr);

// libpq's own connection under a server connection; null for any other or a closed one.
pg_conn* ServerHandle(const QSqlDatabase& db);

// The message of a lost server connection when nothing was written.
inline const QString ServerLostText =
    QStringLiteral("与数据库服务器的连接已中断,本次操作没有完成,没有写入任何更改。"
                   "请检查网络和数据库服务器后再试。");
// The limits every server connection gets unless its location, libpq's service file or
// its environment (PGOPTIONS) sets its own: the server ends a statement that runs longer
// (statement_timeout); the operating system ends a connection whose sent data has gone
// unacknowledged that long (tcp_user_timeout) or that stays silent to its probes
// (keepalives).
inline constexpr int ServerStatementTimeoutMs = 30000;
inline constexpr int ServerUserTimeoutMs = 15000;
inline constexpr int ServerKeepaliveIdleSeconds = 10;
inline constexpr int ServerKeepaliveIntervalSeconds = 5;
inline constexpr int ServerKeepaliveCount = 3;

// The location as it may be shown: a password written in it (which the program never
// uses) replaced by asterisks, whether or not the location reads as one.
QString ShownLocation(const QString& location);

// The message of a server connection lost after a change was sent and before the server
// confirmed it: the server may have stored it.
inline const QString ServerUnknownOutcomeText =
    QStringLiteral("与数据库服务器的连接在保存时中断,无法确认是否已保存,请刷新后查看。");
