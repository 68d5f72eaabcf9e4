#pragma once

#include <QString>

// What the core reports through its hooks, said to the user. The program installs these at
// start (InstallCoreNotices); without them the core says nothing.

// The settings file at path cannot be written: an information box (style 64, the title
// MsgTitle) that names it and says the program goes on without remembering.
void ShowUnwritableSettings(const QString& path);

// The busy cursor while the database waits for another program's lock (the dialog
// service's waiting): on at the start of an action's wait, off at its end.
void ShowLockWait(bool waiting);

// The busy cursor while the program waits for a database server to answer (the dialog
// service's waiting): on while a read or a write is on its way, off when it has ended.
void ShowServerWait(bool waiting);

// Installs the notices above as the core's hooks (SetUnwritableSettingsReporter,
// SetLockWaitObserver, SetServerWaitObserver).
void InstallCoreNotices();
