#pragma once

#include <QString>

// Where a user's password comes from (the first super administrator's at init, any
// user's with the user command).

// The first line of file (without its line end). Throws CommandError when the file
// cannot be read or its first line is empty.
QString PasswordFromFile(const QString& file);
// True when standard input is a terminal, so the password can be asked for.
bool CanAskPassword();
// Asks twice on the terminal, naming the user, without echo until both answers agree and
// are not empty (three tries). Throws CommandError otherwise.
QString AskPassword(const QString& userName);
// A random password of 20 characters from an alphabet without look-alike letters.
QString GeneratePassword();
