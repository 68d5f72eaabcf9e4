#pragma once

#include <QStringList>

// orlevan-admin init PATH [--demo] [--admin-password-file FILE]
int RunInit(const QStringList& args);
