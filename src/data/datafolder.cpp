/*
 * Chooses the folder for the program's own data and finds the files it ships with.
 * ProgramFolderKeepsData makes the choice, and DataDir and DataFolderProblem both follow it,
 * falling back on userDataFolder when the program folder is ruled out. No answer is kept between
 * calls: folders and environment are looked at again each time, and asking for the user folder
 * also tries to create it.
 */
#include "data/datafolder.h"

#include "data/currentdb.h"
#include "data/ini.h"

#include "platform/dberror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#ifndef ORLEVAN_INSTALL_BINDIR
#define ORLEVAN_INSTALL_BINDIR "/usr/bin"
#endif

namespace {

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Canonical paths have links resolved, so a folder reached through a symbolic link still matches.
// A missing folder gives an empty canonical path, and the first test keeps two missing folders
// from counting as the same.
bool sameFolder(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// The user's home from the password database, for a start without HOME.
QString passwordDatabaseHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found left null when the user has no entry, so both are tested.
    // The entry's strings lie in buffer, hence the decoding into a QString before returning.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    return QFile::decodeName(found->pw_dir);
}

// Both fields can be set at once: when creating the folder fails, DataDir still returns its path
// while DataFolderProblem gives the reason.
struct UserFolder {
    QString path;    // ends in '/'; empty when no folder can be found at all
    QString problem; // why the folder cannot be used, empty when it can
};

UserFolder userDataFolder() {
    UserFolder out;
    const bool absoluteXdg = qEnvironmentVariable("XDG_DATA_HOME").startsWith(QLatin1Char('/'));
    const bool absoluteHome = qEnvironmentVariable("HOME").startsWith(QLatin1Char('/'));
    QString dir;
    if (absoluteXdg || absoluteHome) {
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    } else {
        // Without HOME, Qt would put the folder under the root ("//.local/share/…").
        const QString home = passwordDatabaseHome();
        if (home.isEmpty()) {
            out.problem = QStringLiteral("找不到数据文件夹:没有设置环境变量 HOME,系统的用户资料"
                                         "中也没有本用户的主文件夹。请设置 HOME 后再启动程序。");
            return out;
        }
        dir = home + QStringLiteral("/.local/share/") + QCoreApplication::applicationName();
    }
    out.path = withSlash(dir);
    // Created on first use; a folder that cannot be made is said as it is.
    std::error_code ec;
    // An existing folder is no error here, so repeated calls do no harm. The error_code form keeps
    // a failure from being thrown, and isDir then checks the result itself.
    std::filesystem::create_directories(QFile::encodeName(dir).toStdString(), ec);
    if (ec || !QFileInfo(dir).isDir()) {
        const QString why = ec ? QString::fromLocal8Bit(ec.message().c_str()) : QString();
        out.problem = WithEngineWords(
            ec == std::errc::permission_denied
                ? QStringLiteral("无法创建数据文件夹 %1:没有在其上级文件夹中创建文件夹的权限。")
                      .arg(QDir::toNativeSeparators(dir))
                : QStringLiteral("无法创建数据文件夹 %1。").arg(QDir::toNativeSeparators(dir)),
            why);
    }
    return out;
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
    // isWritable can say yes to root whatever the mode bits are. Mode 0555 has no write bit and
    // stops here; 0755 goes on.
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (!(info.permissions() & anyWrite))
        return false;
    return !sameFolder(folder, InstalledProgramFolder());
}

QString DataDir() {
    return ProgramFolderKeepsData() ? AppDir() : userDataFolder().path;
}

QString DataFolderProblem() {
    return ProgramFolderKeepsData() ? QString() : userDataFolder().problem;
}

QString ReadOnlyProgramFolder() {
    // ProgramFolderKeepsData says no for two kinds of folder; the second test takes out the
    // install folder, which leaves the one that cannot be written.
    if (ProgramFolderKeepsData() || sameFolder(AppDir(), InstalledProgramFolder()))
        return {};
    return AppDir();
}

QString ImageDirFor(const QString& dbPath) {
    const QFileInfo db(dbPath);
    // /srv/a/Data.db gives /srv/a/tu/ if that file exists; an empty path, a missing file or a
    // server location gives the data folder's tu.
    if (dbPath.isEmpty() || !db.isFile())
        return DataDir() + QStringLiteral("tu/");
    return withSlash(db.absolutePath()) + QStringLiteral("tu/");
}

QString ImageDir() {
    // Looking up a picture never opens the database (nor asks where it is).
    return ImageDirFor(CurrentDbExists() ? CurrentDb().path() : QString());
}

QString ShippedFilesDir() {
    // cleanPath works on the text alone: /usr/bin/../share/orlevan becomes /usr/share/orlevan. The
    // join relies on AppDir ending in a slash.
    const QString shared = QDir::cleanPath(AppDir() + QStringLiteral("../share/orlevan"));
    return QFileInfo(shared).isDir() ? withSlash(shared) : AppDir();
}
