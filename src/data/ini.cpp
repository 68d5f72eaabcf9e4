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

QString& appDirOverride() {
    static QString dir;
    return dir;
}

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString settingsFile(const QString& file) {
    return file.isEmpty() ? DataDir() + QStringLiteral("UserDefault.ini") : file;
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
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return withSlash(dir);
}

void SetAppDirForTesting(const QString& folder) {
    appDirOverride() = folder.isEmpty() ? QString() : withSlash(folder);
}

QString ReadIni(const QString& key, const QString& defaultValue, const QString& file) {
    const QString value = ReadProfileValue(settingsFile(file), kSection, key);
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
    if (WriteProfileValue(path, kSection, key, value))
        return true;
    reportUnwritable(path);
    return false;
}

void SetUnwritableSettingsReporter(std::function<void(const QString& path)> reporter) {
    unwritableReporter() = std::move(reporter);
}

QString FindDbPath() {
    const QString inFolder = DataDir() + QStringLiteral("Data.db");
    if (isExistingFile(inFolder))
        return inFolder;
    const QString remembered = ReadIni(QStringLiteral("DataBaseFilePath"));
    return !remembered.isEmpty() && DbBackend::ForLocation(remembered).plausible(remembered)
               ? remembered
               : QString();
}

namespace {
std::function<QString()>& locationProvider() {
    static std::function<QString()> provider;
    return provider;
}
} // namespace

void SetDbLocationProvider(std::function<QString()> provider) {
    locationProvider() = std::move(provider);
}

QString DbLocation() {
    const auto& provider = locationProvider();
    return provider ? provider() : FindDbPath();
}
