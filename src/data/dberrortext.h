#pragma once

#include <QString>

class QSqlDatabase;
class QSqlError;

// The text a DbError carries for a database failure: the database's own message, with a
// Chinese explanation in front of it (the message then carries the database's words as
// its engine words, platform/dberror.h) for the failures a user can meet and act on (the
// file held by another program, read only, a full disk, a value that is already present
// or of the wrong type, a missing table or column). Any other message, such as a
// trigger's own text, is the database's text unchanged.
QString DbErrorText(const QSqlError& error);
// The same for a statement on db: a server connection found lost before anything was sent
// (the driver then refuses without a word) is said as such.
QString DbErrorText(const QSqlDatabase& db, const QSqlError& error);

// Whether the failure is another connection holding the database (SQLite busy/locked).
bool IsDbLocked(const QSqlError& error);

// Whether the failure is a server connection that broke (the server gone, the network
// cut, the session ended by the server).
bool IsServerConnectionLost(const QSqlError& error);
