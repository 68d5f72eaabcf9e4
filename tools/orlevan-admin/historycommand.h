#pragma once

#include <QStringList>

// orlevan-admin history LOCATION [--table T] [--id N] [--since DATE] [--csv]
int RunHistoryCommand(const QStringList& args);
