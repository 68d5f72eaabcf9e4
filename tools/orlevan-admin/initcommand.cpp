/*
 * Runs the init subcommand: parses the options, settles the password of the user admin, creates
 * the database and tells where its images belong. The path is checked before the password is
 * settled, and the database is created only once the password is known, so a failure in either
 * step leaves nothing half made.
 */
#include "initcommand.h"

#include "adminpassword.h"
#include "command.h"
#include "data/backend.h"
#include "data/serverdb.h"
#include "setup/newdatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace {

struct InitOptions {
    QString path;
    bool demo = false;
    // Null while the option is absent; empty but not null when it was given without a name. parse
    // relies on the difference.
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
                throw CommandError(QStringLiteral("init:--admin-password-file 后面缺少文件名"),
                                   UsageStatus);
            o.passwordFile = args.at(++i);
        } else if (a.startsWith(QLatin1String("--admin-password-file="))) {
            // Cuts at the first equals sign, so later ones stay in the name:
            // "--admin-password-file=a=b" gives "a=b".
            o.passwordFile = a.mid(a.indexOf(QLatin1Char('=')) + 1);
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            // A lone "-" is not taken for an option and falls through to the path.
            throw CommandError(QStringLiteral("init:未知选项 %1").arg(a), UsageStatus);
        } else if (o.path.isEmpty()) {
            o.path = a;
        } else {
            throw CommandError(QStringLiteral("init:只能给出一个数据库路径"), UsageStatus);
        }
    }
    if (o.path.isEmpty())
        throw CommandError(QStringLiteral("init:缺少数据库路径"), UsageStatus);
    // Without this check an empty file name would look like a missing option further on, and the
    // password would be asked for or generated instead.
    if (!o.passwordFile.isNull() && o.passwordFile.isEmpty())
        throw CommandError(QStringLiteral("init:--admin-password-file 后面缺少文件名"),
                           UsageStatus);
    return o;
}

} // namespace

int RunInit(const QStringList& args) {
    const InitOptions o = parse(args);
    // Refused before a password is asked for.
    CheckNewDatabasePath(o.path);

    NewDatabase request;
    request.path = o.path;
    request.demo = o.demo;
    bool generated = false;
    // A password file wins over the terminal, so scripts are not stopped by a question. Generating
    // is the last resort, when there is neither a file nor a terminal to ask on.
    if (!o.passwordFile.isEmpty()) {
        request.adminPassword = PasswordFromFile(o.passwordFile);
    } else if (CanAskPassword()) {
        request.adminPassword = AskPassword(QStringLiteral("admin"));
    } else {
        request.adminPassword = GeneratePassword();
        generated = true;
    }

    const QString imageDir = CreateNewDatabase(request);
    const DbBackend& backend = DbBackend::ForLocation(o.path);
    const bool server = !backend.isFile();
    // Held in a named variable because both branches below use its constData pointer, which is
    // valid only as long as the array lives. encodeName gives the bytes the file system uses for
    // the name.
    const QByteArray images =
        QFile::encodeName(QDir::toNativeSeparators(QDir::cleanPath(imageDir)));
    if (server) {
        // A server keeps no pictures: every desktop looks for them in its own data folder.
        std::printf("已创建 %s。数据库服务器不存放图片,这台电脑上它的图片文件夹为 %s\n",
                    ShownLocation(o.path).toUtf8().constData(), images.constData());
        std::printf("图片是文件,不存放在数据库中:请把文件夹 %s 复制到每台使用这个数据库的"
                    "电脑的数据文件夹中(在那里它就是文件夹 tu)\n",
                    images.constData());
    } else {
        std::printf("已创建 %s,图片文件夹为 %s\n",
                    QFile::encodeName(backend.canonical(o.path)).constData(), images.constData());
    }
    // A generated password has been seen by nobody yet, so it is printed here; one from a file or
    // the terminal is already known to the user and is not repeated.
    if (generated)
        std::printf("为用户 admin 生成的密码:%s\n", request.adminPassword.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}
