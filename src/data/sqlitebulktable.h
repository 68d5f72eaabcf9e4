#pragma once

#include "data/bulktable.h"

// The SQLite side of BulkTable: SQLite's C interface on the Qt connection's own handle.
std::unique_ptr<BulkTable> MakeSqliteBulkTable(const QSqlDatabase& db);
