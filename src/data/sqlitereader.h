#pragma once

#include "data/cellstore.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <vector>

class WorkProgress;

// Every row of a statement on an SQLite connection, read through SQLite's own interface
// on the connection's handle straight into cells: each value as Qt's SQLite driver
// would give it (integers as qlonglong, reals as double, texts, blobs, a null as a null
// of type QString). The field names are SQLite's own: Qt's driver drops every '"' from
// them, so a column whose name holds one could not be found or written by its name.
struct SqliteRows {
    QStringList names; // of the fields in cells
    CellStore cells;
    std::vector<qint64> keys; // with firstIsKey: the first column of every row
};

// With firstIsKey, the first column (a rowid) goes into keys and the others into cells.
// nullopt when the statement's parameters hold a kind of value this reader does not
// bind (the caller then reads through Qt). Throws DbError on a database failure.
// progress, when given, hears the rows read (stage Reading, every 1,024 rows and at the
// end) and may stop the read by throwing WorkCancelled; the statement is let go of then.
std::optional<SqliteRows> ReadSqliteRows(const QSqlDatabase& db, const QString& sql,
                                         const QVariantList& params, bool firstIsKey,
                                         WorkProgress* progress = nullptr);
