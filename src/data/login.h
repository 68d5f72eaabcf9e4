#pragma once

#include <QString>
#include <optional>

class clsCurrentDb;

// The login's check against tblUser of db: the user by name (the first
// row, in table order, whose name matches without surrounding blanks, as LookupText finds
// it), then the password typed against the one stored (hashed, or in clear in an old
// database). Returns the stored level on success, nullopt for an unknown name or a wrong
// password. An old row's password in clear is then replaced by its hash; that does not
// decide the login: while another program holds the database the row stays as it is and a
// later login tries again. Throws DbError when the database cannot be read.
std::optional<QString> CheckLogin(clsCurrentDb& db, const QString& userName,
                                  const QString& password);

// Replaces the password in clear of the row the login found with the hash of password,
// only where the row still holds that clear password (one transaction). Does nothing for
// a row already hashed or a server table without a key. Throws DbError.
void HashPlainPassword(clsCurrentDb& db, const QString& userName, const QString& password);
