#pragma once

#include <QString>
#include <functional>

// The program folder: the folder of the running executable, ending in exactly one '/'.
QString AppDir();
// Tests and tools point the program folder elsewhere; an empty path restores the default.
void SetAppDirForTesting(const QString& folder);

// The settings file DataDir() + "UserDefault.ini" (data/datafolder.h), section
// [UserDefault] (the file format is data/profilefile.h): a missing file reads as every
// key absent, a value comes back whole, the file is created by the first write. With no
// file given, a key the user's file does not hold is read from the settings file beside a
// program that keeps no data there (ReadOnlyProgramFolder); writes go to the user's.
// With no file given and a non-empty default, an empty value is replaced by the default,
// which is also written back.
QString ReadIni(const QString& key, const QString& defaultValue = QString(),
                const QString& file = QString());
// Stores the value; false when it was not stored. A value of more than one line is
// refused without a word (callers refuse such input first); a file that cannot be
// written is told to the reporter once per run and file, and the program goes on.
bool WriteIni(const QString& key, const QString& value, const QString& file = QString());

// Receives the path of a settings file that cannot be written, the first time a write to
// it fails. The program installs the message to the user at start (ShowUnwritableSettings,
// forms/corenotices.h); without a reporter nothing is said, and nothing counts as told.
void SetUnwritableSettingsReporter(std::function<void(const QString& path)> reporter);

// The database found without asking: DataDir() + "Data.db", else the remembered
// DataBaseFilePath; then the same in a program folder that keeps no data there
// (ReadOnlyProgramFolder, data/datafolder.h); empty when none names an existing file or a
// server (serverdb.h).
QString FindDbPath();
// The DataBaseFilePath the settings remember, whether or not it still names a database.
QString RememberedDbPath();
