#pragma once

#include "data/backend.h"

// The SQLite file back end.
const DbBackend& SqliteBackend();
