#pragma once

#include <QString>

// Where the program keeps what it writes, and where it finds what it ships.
// Every folder returned ends in exactly one '/'.

// The data folder: UserDefault.ini, the Data.db looked for before the remembered path,
// and, through ImageDir, that database's image folder tu. It is the program folder while
// the program folder keeps data (see ProgramFolderKeepsData); otherwise the user's own
// application data folder (normally ~/.local/share/Orlevan, $XDG_DATA_HOME/Orlevan; with
// HOME unset, under the home the password database gives), created on first use. Empty
// when no folder can be found at all (DataFolderProblem says so).
QString DataDir();
// Why the data folder cannot be used (it cannot be created, or none can be found), in the
// user's words with the system's own after them (platform/dberror.h); empty when it can.
QString DataFolderProblem();
// A program folder that keeps no data but may hold a database and settings beside the
// program (a copy on a read-only share), read when the data folder holds none: that
// folder, or empty (it keeps the data itself, or it is the install folder).
QString ReadOnlyProgramFolder();

// True when the program folder is where data lives: a folder the user may write that is
// not the folder the program is installed into (a build folder, a copy on a share). A
// folder whose permission bits allow nobody to write counts as read-only even for root.
bool ProgramFolderKeepsData();

// The folder the package installs the program into (…/bin of the install prefix).
QString InstalledProgramFolder();

// The image folder of a database: tu beside the database file. A database that is no
// file of its own (none opened yet, or a server) keeps its images in DataDir()'s tu.
QString ImageDirFor(const QString& dbPath);
// The image folder of the current database (DataDir()'s tu while none is open).
QString ImageDir();

// The files the program reads but never writes (the font mapping, the standard seam
// images): …/share/orlevan beside the program's bin folder when it exists (an installed
// program, or a build folder laid out the same way), else the program folder.
QString ShippedFilesDir();
