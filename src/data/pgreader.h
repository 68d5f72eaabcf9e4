#pragma once

#include "data/sqlitereader.h"

class WorkProgress;

// Every row of a statement on a PostgreSQL connection, read through libpq on the
// connection's own handle straight into cells (binary results, no QVariant per value),
// each value as Qt's PostgreSQL driver would give it: smallint and integer as int, bigint
// as qlonglong (where Qt gives qulonglong at or above zero), real and double precision as
// double, a yes/no as qlonglong 1 or 0, texts, bytea as bytes, a null as a null of its
// column's type; the field names as the server names them. The statement's ? placeholders
// are bound in order.
//
// nullopt when a parameter or a result column is of a kind this reader does not decode
// (the caller then reads through Qt). Throws DbError on a database failure.
//
// progress, when given, hears the rows read so far (stage Reading, at least every tenth
// of a second while the server works) and may stop the read by throwing WorkCancelled:
// the server is then sent a cancel request rather than the rest of the rows being read,
// and the connection is ready for the next statement when WorkCancelled reaches the
// caller. (Inside a transaction the cancelled statement fails it, as any failed statement
// does.)
std::optional<SqliteRows> ReadPgRows(const QSqlDatabase& db, const QString& sql,
                                     const QVariantList& params, bool firstIsKey,
                                     WorkProgress* progress = nullptr);

// For the reader and its tests: sql with every ? outside quotes and comments numbered
// $1, $2 … in order; count receives how many there were.
QByteArray NumberedPlaceholders(const QString& sql, int* count);
