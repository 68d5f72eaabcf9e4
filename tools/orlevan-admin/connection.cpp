/*
 * Checks a database location and holds it open as a named Qt connection for the life of a
 * Connection object. A server location goes to OpenServerConnection, a file to the SQLite driver
 * followed by a probing read. The constructor, database and release find the same connection
 * through its name, so the object itself has no fields.
 */
#include "connection.h"

#include "command.h"
#include "data/dberrortext.h"
#include "data/serverdb.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// One fixed name means one Connection at a time: addDatabase with a name in use replaces the
// earlier connection.
const QString Name = QStringLiteral("orlevan-admin");
} // namespace

QString ExistingDatabaseFile(const QString& command, const QString& path) {
    if (path.isEmpty())
        throw CommandError(QStringLiteral("%1:缺少数据库路径").arg(command), UsageStatus);
    if (IsServerLocation(path))
        return path;
    const QFileInfo info(path);
    // SQLite would create a missing file on opening, so a mistyped path has to be refused here.
    if (!info.exists())
        throw CommandError(QStringLiteral("%1 不存在").arg(path));
    if (!info.isFile())
        throw CommandError(QStringLiteral("%1 不是文件").arg(path));
    return info.absoluteFilePath();
}

Connection::Connection(const QString& path) {
    if (IsServerLocation(path)) {
        const QString failure = OpenServerConnection(Name, path);
        if (!failure.isEmpty())
            throw CommandError(failure);
        return;
    }
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(path);
        // Waits up to 5000 ms for another program's lock before a statement fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            throw CommandError(
                QStringLiteral("无法打开 %1:%2").arg(path, DbErrorText(db.lastError())));
        // SQLite opens any file lazily; the first read tells whether it is a database.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
            // A locked file may well be a database, so it gets its own message instead of being
            // called something else.
            if (IsDbLocked(probe.lastError()))
                throw CommandError(
                    QStringLiteral("无法读取 %1:%2").arg(path, DbErrorText(probe.lastError())));
            throw CommandError(QStringLiteral("%1 不是 SQLite 数据库:%2")
                                   .arg(path, DbErrorText(probe.lastError())));
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the name is freed
        // here.
        release();
        throw;
    }
}

Connection::~Connection() {
    release();
}

QSqlDatabase Connection::database() const {
    // false: hands back the connection without trying to open it.
    return QSqlDatabase::database(Name, false);
}

void Connection::release() {
    {
        // The handle lives in an inner block because removeDatabase expects that no QSqlDatabase
        // object still refers to the connection.
        QSqlDatabase db = QSqlDatabase::database(Name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(Name);
}
