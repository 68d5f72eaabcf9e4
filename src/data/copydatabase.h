#pragma once

#include <QList>
#include <QString>

// Copies every table of the program's layout from one database to a new one: a SQLite
// file to a PostgreSQL server database or the reverse (or file to file, server to
// server). The target gets the layout first (a file that exists, or a server database
// that already holds any of the tables, is refused); then every row goes over in one
// transaction, in the source's row order, auto numbers kept, and the row count of every
// table is checked before the commit. On any failure the target is left as it was
// (a new file is removed, a server's new tables are dropped) and DbError is thrown.
// The images of tu are files, not rows: they are not copied.
struct CopiedTable {
    QString name;
    qint64 rows = 0;
};

QList<CopiedTable> CopyDatabase(const QString& source, const QString& target);
