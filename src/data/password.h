#pragma once

#include <QString>
#include <QVariant>

// Stored passwords are Argon2id hashes in libsodium's string form ("$argon2id$...").
QString HashPassword(const QString& password);
bool IsPasswordHash(const QString& stored);
// True when typed matches stored: a hash is verified; a stored text that is not a hash
// (an old database) is compared exactly, and the caller rehashes it. A null stored value
// never matches.
bool VerifyPassword(const QVariant& stored, const QString& typed);
