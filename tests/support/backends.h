#pragma once

// The table of back ends that the data-layer, window and analysis tests run against:
// a test program calls AddBackendRows() in initTestCase_data(), and every test function
// then runs once on a SQLite file and once on a database of the test server.

#include "data/schema.h"
#include "support/pgtest.h"

#include <QTest>

enum class Backend { SQLite, PostgreSQL };
Q_DECLARE_METATYPE(Backend)

inline void AddBackendRows() {
    QTest::addColumn<Backend>("backend");
    QTest::newRow("sqlite") << Backend::SQLite;
    QTest::newRow("postgresql") << Backend::PostgreSQL;
}

// A new database with the program's layout and what the options ask for: a file in
// folder, or a new database on the test server. Returns its location.
inline QString NewTestDatabase(Backend backend, const QString& folder,
                               const DatabaseOptions& options = {}) {
    const QString location = backend == Backend::SQLite ? folder + QStringLiteral("/Data.db")
                                                        : TestServer().createDatabase();
    CreateDatabase(location, options);
    return location;
}
