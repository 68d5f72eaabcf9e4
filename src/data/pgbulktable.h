#pragma once

#include "data/bulktable.h"

struct pg_conn;

// The PostgreSQL side of BulkTable: libpq on the Qt connection's own handle. Reads are
// one COPY ... TO STDOUT in key order; writes are one UPDATE over arrays of keys and
// values per block of rows.
std::unique_ptr<BulkTable> MakePgBulkTable(const QSqlDatabase& db);

// One block of such a write: the statement that sets column of table (of SQL type
// columnType, keyed by key) from two array parameters, and its run for count rows given
// as array literals. The server reports how many elements it read from each array; when
// either is not count (a value that its array's syntax splits), nothing is written and
// DbError says so.
QByteArray PgArrayUpdateStatement(const QString& table, const QString& column,
                                  const QString& columnType, const QString& key);
void PgArrayUpdate(pg_conn* conn, const QByteArray& statement, const QByteArray& keys,
                   const QByteArray& values, qint64 count);
