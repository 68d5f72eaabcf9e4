#include "data/ini.h"

#include "data/backend.h"
#include "data/datafolder.h"
#include "data/profilefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

const QString kSection = QStringLiteral("UserDefault");

// A function-local static is built on first use, so code that runs during global initialisation
// can already call this.
QString& appDirOverride() {
    static QString dir;
    return dir;
}

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Empty when there is no data folder at all: nothing is read from or written to a
// settings file in whatever the current folder is.
QString settingsFile(const QString& file) {
    if (!file.isEmpty())
        return file;
    const QString folder = DataDir();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("UserDefault.ini");
}

// The settings file beside a program that keeps no data there, read where the user's own
// holds nothing; empty when there is none to read.
QString programSettingsFile() {
    const QString folder = ReadOnlyProgramFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("UserDefault.ini");
}

QString readValue(const QString& path, const QString& key) {
    return path.isEmpty() ? QString() : ReadProfileValue(path, kSection, key);
}

std::function<void(const QString&)>& unwritableReporter() {
    static std::function<void(const QString&)> reporter;
    return reporter;
}

// A settings file that cannot be written is reported once per run: the program goes on,
// it only forgets what it would have remembered.
void reportUnwritable(const QString& path) {
    static QSet<QString> told;
    const auto& reporter = unwritableReporter();
    if (!reporter || told.contains(path))
        return;
    // Marked before the call: a reporter that itself causes another failing write to this path
    // comes back to the check above and stops there.
    told.insert(path);
    reporter(path);
}

bool isExistingFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

QString AppDir() {
    const QString& forced = appDirOverride();
    if (!forced.isEmpty())
        return forced;
    // applicationDirPath needs the application object; before one exists the current folder stands
    // in.
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return withSlash(dir);
}

void SetAppDirForTesting(const QString& folder) {
    appDirOverride() = folder.isEmpty() ? QString() : withSlash(folder);
}

QString ReadIni(const QString& key, const QString& defaultValue, const QString& file) {
    QString value = readValue(settingsFile(file), key);
    if (file.isEmpty() && value.isEmpty())
        value = readValue(programSettingsFile(), key);
    if (file.isEmpty() && !defaultValue.isEmpty() && value.isEmpty()) {
        WriteIni(key, defaultValue);
        return defaultValue;
    }
    return value;
}

bool WriteIni(const QString& key, const QString& value, const QString& file) {
    // A value with a line break would write lines of its own: it is never stored.
    if (!IsOneLineValue(value))
        return false;
    const QString path = settingsFile(file);
    if (path.isEmpty())
        return false; // no data folder: the start has said so
    if (WriteProfileValue(path, kSection, key, value))
        return true;
    reportUnwritable(path);
    return false;
}

void SetUnwritableSettingsReporter(std::function<void(const QString& path)> reporter) {
    unwritableReporter() = std::move(reporter);
}

QString FindDbPath() {
    const auto plausible = [](const QString& location) {
        return !location.isEmpty() && DbBackend::ForLocation(location).plausible(location);
    };
    // The data folder's database, then the one its settings remember; then the same
    // beside a program that keeps no data there (a copy on a read-only share).
    for (const QString& folder : {DataDir(), ReadOnlyProgramFolder()}) {
        if (folder.isEmpty())
            continue;
        const QString inFolder = folder + QStringLiteral("Data.db");
        if (isExistingFile(inFolder))
            return inFolder;
        const QString remembered = ReadIni(QStringLiteral("DataBaseFilePath"), QString(),
                                           folder + QStringLiteral("UserDefault.ini"));
        if (plausible(remembered))
            return remembered;
    }
    return {};
}

QString RememberedDbPath() {
    return ReadIni(QStringLiteral("DataBaseFilePath"));
}
