#pragma once

#include "data/backend.h"

// The PostgreSQL server back end (see serverdb.h for its locations).
const DbBackend& PgBackend();

// The key column added to server tables that have no key of their own; never shown.
inline const QString HiddenKeyColumn = QStringLiteral("orlevan_row");
