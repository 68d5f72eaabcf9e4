#pragma once

#include "data/backend.h"
#include "data/demodata.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The database layout: fourteen tables and two views. Every function throws DbError
// carrying the database's own message; each runs in one transaction, so a failure
// leaves the database as it was.

// The layout version the back end keeps with the database (DbBackend::schemaVersion);
// later layouts migrate from it. 2: the change history (tbl历史记录).
inline constexpr int SchemaVersion = 2;

// Creates every table and both views in an empty database and sets the layout version,
// with the back end's types for the layout's (DbBackend::columnType); where rows need a
// key of their own to be named and ordered (a server), a table without an auto number
// gets the back end's hidden key. A server database that already holds any of the
// tables or views is refused.
void CreateSchema(QSqlDatabase db);

// The same inside the caller's transaction, so that the layout and what the caller writes
// next are one change (a server's layout is transactional too). Checks nothing first.
void CreateSchemaInTransaction(QSqlDatabase db);
// Brings a database of an earlier layout (version 1 and up) to this one, in one
// transaction: what it lacks is added, nothing it holds changes, so a program of the
// earlier layout keeps working on it. Returns whether anything was done; a database at
// this version (or not made by this program, version 0) is left alone.
bool UpgradeSchema(QSqlDatabase db);

// Throws DbError naming the tables and views of the layout that a server database already
// holds; returns on a database without any of them (and on a file, which is new).
void RequireNoLayout(QSqlDatabase db);

// Fills the reference tables: the standard sewing process and particulars tables,
// the two seam pucker grade tables (five grades each; the views are computed from
// them) and the standard fabric set xls标准面料性能 (seven groups of six fabrics).
void FillReferenceData(QSqlDatabase db);

// Adds a user with the password stored as its hash. UserID is the level, as the user
// window writes it.
void AddUser(QSqlDatabase db, const QString& userName, const QString& password, int level);

// The layout version of an open database (0 for a database not made by this program).
int SchemaVersionOf(QSqlDatabase db);

// A column of the layout.
struct SchemaColumn {
    QString name;
    LayoutType type;
};
// The columns of a table of the layout, in order; empty for a name it does not have.
QList<SchemaColumn> SchemaColumnsOf(const QString& table);

// The names of the tables and views that CreateSchema makes, in creation order.
QStringList SchemaTableNames();
QStringList SchemaViewNames();

// What CreateDatabase puts into a new file beside the layout.
struct DatabaseOptions {
    bool referenceData = true; // FillReferenceData
    QString adminPassword;     // non-empty: the super administrator "admin", level 1
    bool demo = false;         // FillDemoData (rows only; see demodata.h for the pictures)
};

// Creates a new SQLite database file at path: layout, then what options ask for. Refuses
// an existing file. A server location (see serverdb.h) gets the same in its database. On failure
// the file is removed again and DbError is thrown. Returns the pictures that the demo rows name
// (none without demo); drawing them needs Qt Gui, which this library does without.
std::vector<DemoImage> CreateDatabase(const QString& path, const DatabaseOptions& options);
