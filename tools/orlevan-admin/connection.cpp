/*
 * Opens the database a command works on and takes the connection down again. The constructor picks
 * the backend by location, turns every outcome but Opened into a CommandError and upgrades the
 * schema before the command can use the database. The connection name is a constant, so two
 * Connection objects alive at once would share it, and the first to end would remove it for both.
 */
#include "connection.h"

#include "command.h"
#include "data/backend.h"
#include "data/schema.h"
#include "platform/dberror.h"

#include <QFileInfo>

namespace {
const QString Name = QStringLiteral("orlevan-admin");
} // namespace

QString ExistingDatabaseFile(const QString& command, const QString& path) {
    if (path.isEmpty())
        throw CommandError(QStringLiteral("%1:缺少数据库路径").arg(command), UsageStatus);
    // A server location has no file to look at, so it goes back unchecked and a bad one shows up
    // only when it is opened.
    if (!DbBackend::ForLocation(path).isFile())
        return path;
    const QFileInfo info(path);
    if (!info.exists())
        throw CommandError(QStringLiteral("%1 不存在").arg(path));
    if (!info.isFile())
        throw CommandError(QStringLiteral("%1 不是文件").arg(path));
    return info.absoluteFilePath();
}

Connection::Connection(const QString& path) {
    const DbBackend& backend = DbBackend::ForLocation(path);
    const DbOpenResult r = backend.open(Name, path);
    switch (r.outcome) {
    case DbOpenResult::Outcome::Opened:
        upgrade(path);
        return;
    case DbOpenResult::Outcome::Locked:
        release();
        throw CommandError(QStringLiteral("无法读取 %1:%2").arg(path, r.message));
    case DbOpenResult::Outcome::OpenFailed:
        throw CommandError(QStringLiteral("无法打开 %1:%2").arg(path, r.message));
    case DbOpenResult::Outcome::NotDatabase:
        // SQLite opens any file lazily; the first read tells whether it is a database.
        throw CommandError(QStringLiteral("%1 不是 SQLite 数据库:%2").arg(path, r.message));
    case DbOpenResult::Outcome::Missing:
    case DbOpenResult::Outcome::Refused:
        break;
    }
    throw CommandError(r.message);
}

Connection::~Connection() {
    release();
}

// A database of an earlier layout gets the history before the command writes to it.
void Connection::upgrade(const QString& path) {
    try {
        QSqlDatabase db = database();
        if (!DbBackend::Of(db).isReadOnly(db))
            UpgradeSchema(db);
    } catch (const DbError& e) {
        // A destructor does not run when its constructor throws, so the connection is removed
        // here. The handle declared in the try block is already gone by now, as removeDatabase
        // needs.
        release();
        throw CommandError(QStringLiteral("无法为 %1 添加历史记录表:%2").arg(path, e.text()));
    }
}

QSqlDatabase Connection::database() const {
    return QSqlDatabase::database(Name, false);
}

void Connection::release() {
    if (!QSqlDatabase::contains(Name))
        return;
    {
        // The inner block ends this handle before removeDatabase, which Qt wants called with no
        // QSqlDatabase of that name left in use. Callers must likewise let go of their handles
        // before the Connection ends.
        QSqlDatabase db = QSqlDatabase::database(Name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(Name);
}
