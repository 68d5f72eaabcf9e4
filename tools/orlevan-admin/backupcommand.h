#pragma once

#include <QStringList>

// orlevan-admin backup LOCATION FILE
int RunBackupCommand(const QStringList& args);
// orlevan-admin restore FILE LOCATION
int RunRestoreCommand(const QStringList& args);
