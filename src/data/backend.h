#pragma once

#include "data/bulktable.h"
#include "data/sqlitereader.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <optional>

class QSqlQuery;

// What tells a SQLite file from a PostgreSQL server, in one place. A location picks its
// back end once (DbBackend::ForLocation) and that back end opens it; a connection knows
// its back end (DbBackend::Of). The code above asks the back end and never looks at
// which one it is: the two implementations (sqlitebackend.cpp, pgbackend.cpp) are the
// only code that knows.

// One column of a table as its database declares it.
struct DbColumn {
    QString name;
    QString type;     // the declared type, as the database spells it
    bool key = false; // part of the primary key
};

// A table or view by the name a statement gives it.
struct DbTable {
    enum class Kind { Missing, Table, View } kind = Kind::Missing;
    QString name;            // as the database spells it (names match without case)
    QList<DbColumn> columns; // in declared order; a server's hidden row key left out
    // The expression that names a row and gives the stored row order (rowid on SQLite,
    // the quoted one-column integer key on a server); empty when rows have no identity,
    // so the table cannot be written row by row.
    QString rowIdentity;
    // The column that is the row identity itself (changing it moves the row); empty
    // when none of the columns is.
    QString identityColumn;
    bool hidesColumns = false; // the table has columns that are not in columns
};

// The types of the columns of the program's layout.
enum class LayoutType { AutoNumber, Real, Integer, Text, YesNo, BigInteger };

// Why opening an existing database failed.
struct DbOpenResult {
    enum class Outcome {
        Opened,
        Locked,      // opened, but another program holds it locked right now
        Missing,     // no database file at the location
        OpenFailed,  // the connection could not be made
        NotDatabase, // the file is not a database
        Refused,     // a server could not be reached or let nobody in: message says why
    } outcome = Outcome::Opened;
    QString message;            // the database's (or the back end's) own message, in Chinese
    bool needsPassword = false; // Refused: the server asked for a password missing or wrong
    bool opened() const { return outcome == Outcome::Opened || outcome == Outcome::Locked; }
};

class DbBackend {
public:
    virtual ~DbBackend() = default;

    // The back end a location names: a server for a "postgresql://" URI or a libpq
    // connection string (see serverdb.h), else a SQLite file.
    static const DbBackend& ForLocation(const QString& location);
    // The back end of an open (or at least added) connection.
    static const DbBackend& Of(const QSqlDatabase& db);

    // --- opening
    // Adds the connection connectionName for an existing database at location and opens
    // it with the program's options (the lock wait of data/lockwait.h, foreign keys
    // off, a file never created). On failure the connection is removed again; Locked
    // keeps it open.
    virtual DbOpenResult open(const QString& connectionName, const QString& location) const = 0;
    // Before an operation: a connection that was lost since the last one is made again.
    // Returns false when that fails. A file is never lost.
    virtual bool reconnect(QSqlDatabase& db) const = 0;
    // Whether location can name a database of this back end without connecting: an
    // existing file, or a server location that reads as one.
    virtual bool plausible(const QString& location) const = 0;
    // The location in the one form that names it (a file's absolute path).
    virtual QString canonical(const QString& location) const = 0;
    // Whether the database is one file on this computer (its images lie beside it, it
    // can be made under another name and renamed into place).
    virtual bool isFile() const = 0;

    // --- statements
    // The identifier quoted for SQL.
    virtual QString quote(const QString& identifier) const = 0;
    // "lhs equals the next bound value", where null equals null.
    virtual QString nullSafeEquals(const QString& lhs) const = 0;
    // "the bytes of the text lhs equal the next bound bytes": for a stored text that is
    // no valid UTF-8, which reads as another text.
    virtual QString storedBytesEqual(const QString& lhs) const = 0;
    // A yes/no value as the column takes it when bound (v: 0, 1 or null).
    virtual QVariant flagValue(const QVariant& v) const = 0;
    // Whether an integer column keeps a fraction as given (SQLite's affinity does; a
    // server would round it silently, so the recordset refuses one there).
    virtual bool keepsFractionsInIntegers() const = 0;
    // Whether the connection is inside a transaction right now. A server's connection
    // tells none while a result of it is still held: let go of queries first.
    virtual bool inTransaction(const QSqlDatabase& db) const = 0;
    // Whether the database is open for reading only (a write-protected file).
    virtual bool isReadOnly(const QSqlDatabase& db) const = 0;
    // What a SELECT ends with to hold the rows it reads against other writers until the
    // commit (a file's transaction holds the whole file once it reads).
    virtual QString lockRowsClause() const = 0;
    // Starts a transaction in which every read sees the database of one moment while
    // others go on writing (a file's read lock, a server's repeatable-read snapshot);
    // the caller rolls it back when done. Throws DbError.
    virtual void beginSnapshot(QSqlDatabase& db) const = 0;
    // Inserts a row into table with the given columns and bound values (none: every
    // column's default) and returns the new row's identity. identity is the table's
    // DbTable::rowIdentity. Throws DbError.
    virtual qint64 insertRow(QSqlDatabase& db, const QString& table, const QStringList& columns,
                             const QVariantList& values, const QString& identity) const = 0;
    // Every row of a statement read by the back end's own client library straight into
    // cells, when it has such a reader and can bind the values; nullopt otherwise (the
    // caller reads through Qt). progress, when given, hears the rows read and may stop the
    // read (WorkCancelled); a server's statement is then cancelled, not read to its end.
    virtual std::optional<SqliteRows> readRows(const QSqlDatabase& db, const QString& sql,
                                               const QVariantList& params, bool firstIsKey,
                                               WorkProgress* progress = nullptr) const = 0;

    // --- tables
    virtual DbTable describe(const QSqlDatabase& db, const QString& table) const = 0;
    // DbTable::rowIdentity of table, without the rest of the description.
    virtual QString rowIdentity(const QSqlDatabase& db, const QString& table) const = 0;
    virtual std::unique_ptr<BulkTable> bulkTable(const QSqlDatabase& db) const = 0;

    // Before the id of a new row is read from the table: the table is held for adding
    // until the caller's transaction ends, so that a second adder waits (reads go on).
    // Throws DbError when the wait for another adder is over.
    virtual void lockForAdding(QSqlDatabase& db, const QString& table,
                               const QString& idColumn) const = 0;

    // --- the layout
    virtual QString columnType(LayoutType type) const = 0;
    // Whether a text value may hold the character NUL.
    virtual bool storesNulInText() const = 0;
    // Whether a new layout makes the ids that the windows give (a column "id" of whole
    // numbers) unique; a file keeps what old databases hold, two rows of one id included.
    virtual bool keepsGivenIdsUnique() const = 0;
    // The definition of the key a table without an auto number gets so that its rows
    // have an identity; empty where rows have one of their own.
    virtual QString hiddenKeyDefinition() const = 0;
    // Throws DbError naming the tables and views of the layout that the database already
    // holds, where a new layout is made inside an existing database; else returns.
    virtual void requireNoLayout(QSqlDatabase& db) const = 0;
    virtual int schemaVersion(QSqlDatabase& db) const = 0;
    virtual void setSchemaVersion(QSqlDatabase& db, int version) const = 0;
    // After rows were copied in with their own auto numbers: new rows go on after them.
    virtual void continueAutoNumbers(QSqlDatabase& db, const QString& table,
                                     const QStringList& columns) const = 0;
    // Before a new database is made at location: a file's name is claimed (refused when
    // anything is there). Returns whether the location is then wholly this run's, to be
    // discarded on failure (a new file), rather than an existing database (a server's).
    virtual bool claimNew(const QString& location) const = 0;
    // Removes a database made by this run at location (the file, or the layout's tables
    // and views on a server); quietly does nothing when it cannot.
    virtual void discard(const QString& location) const = 0;

protected:
    DbBackend() = default;
};

// The row identity of table on db (see DbTable::rowIdentity).
QString RowIdentity(const QSqlDatabase& db, const QString& table);

// For the implementations: "INSERT INTO table (columns) VALUES (?, ...)", or the
// insertion of a row of defaults when columns is empty.
QString InsertStatement(const DbBackend& backend, const QString& table, const QStringList& columns);
// Drops the layout's views and tables (those that are there), quietly.
void DropLayout(QSqlDatabase& db);
