#pragma once

#include <QString>

// The question for the database's location, asked through the dialog service. It is asked
// at start only, before the login (app/frmfirststart.h), never on a later use of the
// database.

// The database to open: FindDbPath(), else the question loop. The answer is a file path or
// a server location; a server is tried at once (asking for its password while it wants
// one, a wrong password said and asked again), and one that refuses or does not answer is
// said in a message and the question comes again. The answer is remembered as
// DataBaseFilePath. An empty answer ends the program (through the dialog service) and
// returns an empty text.
QString GetDbPath();
