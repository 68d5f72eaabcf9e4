// Linked into every test program above the core: what the program installs at start
// (src/app/main.cpp) that the windows' behaviour depends on, installed as the
// application object is made.
#include "forms/corenotices.h"

#include <QCoreApplication>

Q_COREAPP_STARTUP_FUNCTION(InstallCoreNotices)
