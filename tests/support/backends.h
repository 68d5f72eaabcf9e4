#pragma once

// The table of back ends that the data-layer, window and analysis tests run against:
// a test program calls AddBackendRows() in initTestCase_data() and UseBackendOfThisRow()
// in init(); every test function then runs once on a SQLite file and once on a database
// of the test server, and the fixtures (NewTestDatabase) make theirs on that back end.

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

// The back end of the row being run (SQLite for a program without the table).
inline Backend& BackendInUse() {
    static Backend backend = Backend::SQLite;
    return backend;
}

inline void UseBackendOfThisRow() {
    QFETCH_GLOBAL(Backend, backend);
    BackendInUse() = backend;
}

// A new database with the program's layout and what the options ask for: a file in
// folder, or a new database on the test server. Returns its location.
inline QString NewTestDatabase(Backend backend, const QString& folder,
                               const DatabaseOptions& options) {
    const QString location = backend == Backend::SQLite ? folder + QStringLiteral("/Data.db")
                                                        : TestServer().createDatabase();
    CreateDatabase(location, options);
    return location;
}

inline QString NewTestDatabase(const QString& folder, const DatabaseOptions& options) {
    return NewTestDatabase(BackendInUse(), folder, options);
}

// Skips a case that shows a SQLite mechanism (triggers, pragmas, file locks) when the row
// runs on the server, whose counterparts the back-end tests show.
#define SKIP_ON_SERVER(why)                                                                        \
    do {                                                                                           \
        if (BackendInUse() == Backend::PostgreSQL)                                                 \
            QSKIP(why);                                                                            \
    } while (false)
