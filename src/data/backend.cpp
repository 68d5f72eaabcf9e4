/*
 * Picks the back end from a location's form or from a connection's driver name, then builds shared
 * SQL with that back end's identifier quoting.
 */
#include "data/backend.h"

#include "data/pgbackend.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "data/sqlitebackend.h"
#include "platform/dberror.h"

#include <QSqlQuery>

const DbBackend& DbBackend::ForLocation(const QString& location) {
    return IsServerLocation(location) ? PgBackend() : SqliteBackend();
}

const DbBackend& DbBackend::Of(const QSqlDatabase& db) {
    // Every driver name other than QPSQL, an empty one included, falls to SQLite.
    return db.driverName() == QLatin1String("QPSQL") ? PgBackend() : SqliteBackend();
}

QString RowIdentity(const QSqlDatabase& db, const QString& table) {
    return DbBackend::Of(db).rowIdentity(db, table);
}

QString InsertStatement(const DbBackend& backend, const QString& table,
                        const QStringList& columns) {
    // An empty column list with empty VALUES is a syntax error in both databases.
    if (columns.isEmpty())
        return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(backend.quote(table));
    QStringList names;
    QStringList marks;
    for (const QString& c : columns) {
        names << backend.quote(c);
        marks << QStringLiteral("?");
    }
    // Two columns give "(?, ?)", so values must be bound in column order. One arg() call fills all
    // three places, so a "%2" inside a name stays untouched.
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(backend.quote(table), names.join(QStringLiteral(", ")),
             marks.join(QStringLiteral(", ")));
}

void DropLayout(QSqlDatabase& db) {
    const DbBackend& backend = DbBackend::Of(db);
    QSqlQuery drop(db);
    // Views go first, because PostgreSQL refuses to drop a table that a view still depends on.
    for (const QString& v : SchemaViewNames())
        drop.exec(QStringLiteral("DROP VIEW IF EXISTS ") + backend.quote(v));
    for (const QString& t : SchemaTableNames())
        drop.exec(QStringLiteral("DROP TABLE IF EXISTS ") + backend.quote(t));
}
