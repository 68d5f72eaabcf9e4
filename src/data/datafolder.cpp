/*
 * Works out the folders for written data, images and shipped files from the state of the file
 * system, afresh at each call. DataDir chooses between the program folder and the user's folder
 * through ProgramFolderKeepsData, and ImageDir falls back on DataDir when the database is no local
 * file.
 */
#include "data/datafolder.h"

#include "data/currentdb.h"
#include "data/ini.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef ORLEVAN_INSTALL_BINDIR
#define ORLEVAN_INSTALL_BINDIR "/usr/bin"
#endif

namespace {

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool sameFolder(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    // A missing path has an empty canonical form, so without the first test two missing folders
    // would count as the same.
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

QString userDataDir() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Created on first use; when that fails the writes into it report their own errors.
    QDir().mkpath(dir);
    return withSlash(dir);
}

} // namespace

QString InstalledProgramFolder() {
    return withSlash(QStringLiteral(ORLEVAN_INSTALL_BINDIR));
}

bool ProgramFolderKeepsData() {
    const QString folder = AppDir();
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isWritable())
        return false;
    // isWritable() says yes to root whatever the mode bits are, so the bits are tested as well.
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (!(info.permissions() & anyWrite))
        return false;
    return !sameFolder(folder, InstalledProgramFolder());
}

QString DataDir() {
    return ProgramFolderKeepsData() ? AppDir() : userDataDir();
}

QString ImageDirFor(const QString& dbPath) {
    const QFileInfo db(dbPath);
    if (dbPath.isEmpty() || !db.isFile())
        return DataDir() + QStringLiteral("tu/");
    return withSlash(db.absolutePath()) + QStringLiteral("tu/");
}

QString ImageDir() {
    // Looking up a picture never opens the database (nor asks where it is).
    return ImageDirFor(CurrentDbExists() ? CurrentDb().path() : QString());
}

QString ShippedFilesDir() {
    // For a program in /usr/bin/ this gives /usr/share/orlevan; cleanPath resolves the "..".
    const QString shared = QDir::cleanPath(AppDir() + QStringLiteral("../share/orlevan"));
    return QFileInfo(shared).isDir() ? withSlash(shared) : AppDir();
}
