#include "initcommand.h"

#include "adminpassword.h"
#include "command.h"
#include "data/schema.h"
#include "demoimages.h"
#include "platform/dberror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>

namespace {

struct InitOptions {
    QString path;
    bool demo = false;
    QString passwordFile;
};

InitOptions parse(const QStringList& args) {
    InitOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--demo")) {
            o.demo = true;
        } else if (a == QLatin1String("--admin-password-file")) {
            if (i + 1 >= args.size())
                throw CommandError(QStringLiteral("--admin-password-file needs a file name"),
                                   UsageStatus);
            o.passwordFile = args.at(++i);
        } else if (a.startsWith(QLatin1String("--admin-password-file="))) {
            o.passwordFile = a.mid(a.indexOf(QLatin1Char('=')) + 1);
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            throw CommandError(QStringLiteral("init: unknown option %1").arg(a), UsageStatus);
        } else if (o.path.isEmpty()) {
            o.path = a;
        } else {
            throw CommandError(QStringLiteral("init: one database path only"), UsageStatus);
        }
    }
    if (o.path.isEmpty())
        throw CommandError(QStringLiteral("init: the database path is missing"), UsageStatus);
    if (!o.passwordFile.isNull() && o.passwordFile.isEmpty())
        throw CommandError(QStringLiteral("--admin-password-file needs a file name"), UsageStatus);
    return o;
}

// Everything this run created, removed again unless the run succeeds: a failed init
// leaves no database, no half-written picture and no image folder of its own making.
class Undo {
public:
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

// A name in the folder of the database that nothing holds yet.
QString temporaryName(const QString& folder, const QString& base) {
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".%1.XXXXXX.tmp").arg(base)));
    if (!probe.open())
        throw CommandError(
            QStringLiteral("cannot write in the folder %1: %2").arg(folder, probe.errorString()));
    return probe.fileName(); // removed when probe goes; CreateDatabase claims it anew
}

} // namespace

int RunInit(const QStringList& args) {
    const InitOptions o = parse(args);
    const QFileInfo target(o.path);
    const QString path = target.absoluteFilePath();
    if (target.exists() || target.isSymLink())
        throw CommandError(QStringLiteral("%1 already exists; it was left as it is").arg(o.path));
    const QString folder = target.absolutePath();
    if (!QFileInfo(folder).isDir())
        throw CommandError(QStringLiteral("the folder %1 does not exist").arg(folder));

    QString password;
    bool generated = false;
    if (!o.passwordFile.isEmpty()) {
        password = PasswordFromFile(o.passwordFile);
    } else if (CanAskPassword()) {
        password = AskPassword();
    } else {
        password = GeneratePassword();
        generated = true;
    }

    Undo undo;
    const QString imageDir = QDir(folder).filePath(QStringLiteral("tu"));
    const QFileInfo imageInfo(imageDir);
    if (imageInfo.exists() && !imageInfo.isDir())
        throw CommandError(QStringLiteral("%1 exists and is not a folder").arg(imageDir));
    if (!imageInfo.exists()) {
        if (!QDir().mkdir(imageDir))
            throw CommandError(QStringLiteral("cannot create the image folder %1").arg(imageDir));
        undo.folder(imageDir);
    }

    const QString temporary = temporaryName(folder, target.fileName());
    undo.file(temporary);
    undo.file(temporary + QStringLiteral("-journal"));
    DatabaseOptions options;
    options.adminPassword = password;
    options.demo = o.demo;
    std::vector<DemoImage> images = StandardSeamImages();
    const std::vector<DemoImage> demo = CreateDatabase(temporary, options);
    images.insert(images.end(), demo.begin(), demo.end());

    // Pictures already in the folder are kept: they may be the user's own.
    for (const DemoImage& image : images) {
        const QString file = QDir(imageDir).filePath(image.fileName);
        if (QFileInfo::exists(file) || QFileInfo(file).isSymLink())
            continue;
        undo.file(file);
        DrawDemoImage(image, file);
    }

    // The rename never replaces a file: one that appeared meanwhile is kept as well.
    if (!QFile::rename(temporary, path)) {
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            throw CommandError(
                QStringLiteral("%1 already exists; it was left as it is").arg(o.path));
        throw CommandError(QStringLiteral("cannot create %1").arg(o.path));
    }
    undo.done();

    std::printf("Created %s with the image folder %s\n", QFile::encodeName(path).constData(),
                QFile::encodeName(imageDir).constData());
    if (generated)
        std::printf("Generated password for admin: %s\n", password.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}
