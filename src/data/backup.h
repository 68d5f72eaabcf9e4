#pragma once

#include "data/copydatabase.h"

#include <QString>

// Backups of a database while others keep working, and their restoring.

struct BackupReport {
    QString imageFolder; // the tu beside the backup (or the restored database)
    int imagesCopied = 0;
    int imagesPresent = 0;     // already there with the same content
    QList<CopiedTable> tables; // what the copy path moved (a server, a restore)
};

// Writes a consistent copy of the database at location into the new file: a file
// through SQLite's online backup (one read of the whole file: writers wait for it, never
// the reverse), a server through the copy path in one snapshot. The images of the
// database's folder tu go into tu beside file; an image already there with the same
// content is left, one of the same name with other content refuses the backup before
// anything is written. Refuses an existing file. On failure nothing is left behind
// (images already copied stay) and DbError is thrown.
BackupReport BackupDatabase(const QString& location, const QString& file);

// Restores a backup file into an empty target (a new file, or a server database without
// the layout) through the copy path, and its images into the target's image folder
// under the same rule as a backup. Refuses a target that holds the layout.
BackupReport RestoreDatabase(const QString& file, const QString& location);
