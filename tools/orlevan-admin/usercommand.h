#pragma once

#include <QStringList>

// orlevan-admin user PATH NAME --level N [--password-file FILE]: adds the user, or sets
// the level and password of the user of that name: the way back in for an administrator
// locked out.
int RunUserCommand(const QStringList& args);
