#pragma once

#include <QList>
#include <QString>

// Copies every table of the program's layout from one database to a new one: a SQLite
// file to a PostgreSQL server database or the reverse (or file to file, server to
// server). A file that exists, or a server database that already holds any of the
// tables, is refused. On a server the layout and every row go over in one transaction;
// a file is made under a name of its own beside the target and renamed to it when
// whole. Rows keep the source's row order and auto numbers, and the row count of every
// table is checked before the commit. On any failure, or when the copy is stopped at any
// moment, the target is left as it was and DbError is thrown (on failure).
// The images of tu are files, not rows: they are not copied.
struct CopiedTable {
    QString name;
    qint64 rows = 0;
};

QList<CopiedTable> CopyDatabase(const QString& source, const QString& target);
