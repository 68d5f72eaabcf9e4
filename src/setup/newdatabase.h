#pragma once

#include <QString>

// A new database ready to use: the file with its layout and reference tables, the super
// administrator "admin", the image folder tu beside the file (images follow the
// database) holding the two standard seam images, and on request the demonstration data
// set with its pictures. orlevan-admin init and the program's first start both make
// their databases here.
// A server location (serverdb.h) gets the same layout and rows in its database, which
// must not hold the layout yet; its pictures go to ImageDirFor(location).
struct NewDatabase {
    QString path;          // the database file to create (must not exist yet), or a server
    QString adminPassword; // the password of "admin"; not empty
    bool demo = false;
};

// Refuses, by throwing DbError, a path where CreateNewDatabase cannot succeed: one that
// exists already (a dangling link too) or lies in a folder that does not exist. Lets a
// caller refuse before it asks for a password.
void CheckNewDatabasePath(const QString& path);

// Creates it, or throws DbError with a message in the program's language. Whole or not
// at all: a failure leaves no database, no half-written picture and no image folder of
// its own making; pictures already in tu (perhaps the user's own) are kept as they are,
// and an existing file is never replaced. Returns the image folder.
QString CreateNewDatabase(const NewDatabase& request);
