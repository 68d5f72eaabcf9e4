#include "setup/newdatabase.h"

#include "data/backend.h"
#include "data/datafolder.h"
#include "data/dbconnection.h"
#include "data/schema.h"
#include "platform/dberror.h"
#include "setup/demoimages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTemporaryFile>

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Everything this run created, removed again unless the run succeeds.
class Undo {
public:
    Undo() = default;
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;
    ~Undo() {
        if (m_done)
            return;
        for (auto it = m_files.crbegin(); it != m_files.crend(); ++it)
            QFile::remove(*it);
        if (!m_folder.isEmpty())
            QDir().rmdir(m_folder); // only if still empty
    }
    void file(const QString& path) { m_files << path; }
    void folder(const QString& path) { m_folder = path; }
    void done() { m_done = true; }

private:
    QStringList m_files;
    QString m_folder;
    bool m_done = false;
};

bool existsOrDangles(const QString& path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// A name in the folder of the database that nothing holds yet.
QString temporaryName(const QString& folder, const QString& base) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".%1.XXXXXX.tmp").arg(base)));
    if (!probe.open())
        throw DbError(
            QStringLiteral("无法在文件夹 %1 中写入:%2").arg(shown(folder), probe.errorString()));
    return probe.fileName(); // removed when probe goes; CreateDatabase claims it anew
}

// Draws the pictures into the image folder; pictures already there (perhaps the user's
// own) are kept as they are.
void drawMissing(const std::vector<DemoImage>& images, const QString& imageDir, Undo& undo) {
    for (const DemoImage& image : images) {
        const QString file = QDir(imageDir).filePath(image.fileName);
        if (existsOrDangles(file))
            continue;
        undo.file(file);
        DrawDemoImage(image, file);
    }
}

// A server database that does not answer, or already holds the layout, is refused before
// anything is asked or made.
void checkServerTarget(const QString& location) {
    const DbConnection conn(location);
    if (!conn.opened())
        throw DbError(conn.result().message);
    RequireNoLayout(conn.db());
}

// A database on a server: its images cannot live beside it, so they go to the image
// folder of a database that is no file (ImageDirFor), and from there to every desktop.
// The server's layout is whole or not at all (CreateDatabase); pictures drawn for it are
// removed again when it fails.
QString createOnServer(const NewDatabase& request) {
    Undo undo;
    const QString imageDir = QDir::cleanPath(ImageDirFor(request.path));
    if (!QFileInfo(imageDir).isDir()) {
        if (!QDir().mkpath(imageDir))
            throw DbError(QStringLiteral("无法创建图片文件夹 %1").arg(shown(imageDir)));
        undo.folder(imageDir);
    }
    drawMissing(StandardSeamImages(), imageDir, undo);
    DatabaseOptions options;
    options.adminPassword = request.adminPassword;
    options.demo = request.demo;
    const std::vector<DemoImage> demo = CreateDatabase(request.path, options);
    undo.done(); // the database is made: its pictures stay even if one below fails
    drawMissing(demo, imageDir, undo);
    return imageDir;
}

} // namespace

void CheckNewDatabasePath(const QString& path) {
    if (!DbBackend::ForLocation(path).isFile()) {
        checkServerTarget(path);
        return;
    }
    const QFileInfo target(path);
    if (existsOrDangles(target.absoluteFilePath()))
        throw DbError(QStringLiteral("%1 已经存在,未做任何改动").arg(shown(path)));
    if (!QFileInfo(target.absolutePath()).isDir())
        throw DbError(QStringLiteral("文件夹 %1 不存在").arg(shown(target.absolutePath())));
}

QString CreateNewDatabase(const NewDatabase& request) {
    CheckNewDatabasePath(request.path);
    const QFileInfo target(request.path);
    const QString path = target.absoluteFilePath();
    const QString folder = target.absolutePath();
    if (request.adminPassword.isEmpty())
        throw DbError(QStringLiteral("超级管理员的密码不能为空"));
    if (!DbBackend::ForLocation(request.path).isFile())
        return createOnServer(request);

    Undo undo;
    const QString imageDir = QDir(folder).filePath(QStringLiteral("tu"));
    const QFileInfo imageInfo(imageDir);
    if (imageInfo.exists() && !imageInfo.isDir())
        throw DbError(QStringLiteral("%1 已经存在,但不是文件夹").arg(shown(imageDir)));
    if (!imageInfo.exists()) {
        if (!QDir().mkdir(imageDir))
            throw DbError(QStringLiteral("无法创建图片文件夹 %1").arg(shown(imageDir)));
        undo.folder(imageDir);
    }

    const QString temporary = temporaryName(folder, target.fileName());
    undo.file(temporary);
    undo.file(temporary + QStringLiteral("-journal"));
    DatabaseOptions options;
    options.adminPassword = request.adminPassword;
    options.demo = request.demo;
    std::vector<DemoImage> images = StandardSeamImages();
    const std::vector<DemoImage> demo = CreateDatabase(temporary, options);
    images.insert(images.end(), demo.begin(), demo.end());

    drawMissing(images, imageDir, undo);

    // The rename never replaces a file: one that appeared meanwhile is kept as well.
    if (!QFile::rename(temporary, path)) {
        if (existsOrDangles(path))
            throw DbError(QStringLiteral("%1 已经存在,未做任何改动").arg(shown(request.path)));
        throw DbError(QStringLiteral("无法创建 %1").arg(shown(request.path)));
    }
    undo.done();
    return imageDir;
}
