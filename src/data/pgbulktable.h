#pragma once

#include "data/bulktable.h"

// The PostgreSQL side of BulkTable: libpq on the Qt connection's own handle. Reads are
// one COPY ... TO STDOUT in key order; writes are one UPDATE over arrays of keys and
// values per block of rows.
std::unique_ptr<BulkTable> MakePgBulkTable(const QSqlDatabase& db);
