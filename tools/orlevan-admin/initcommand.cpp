#include "initcommand.h"

#include "adminpassword.h"
#include "command.h"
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

} // namespace

int RunInit(const QStringList& args) {
    const InitOptions o = parse(args);
    // Refused before a password is asked for.
    CheckNewDatabasePath(o.path);

    NewDatabase request;
    request.path = o.path;
    request.demo = o.demo;
    bool generated = false;
    if (!o.passwordFile.isEmpty()) {
        request.adminPassword = PasswordFromFile(o.passwordFile);
    } else if (CanAskPassword()) {
        request.adminPassword = AskPassword();
    } else {
        request.adminPassword = GeneratePassword();
        generated = true;
    }

    const QString imageDir = CreateNewDatabase(request);
    const bool server = IsServerLocation(o.path);
    std::printf("Created %s with the image folder %s\n",
                server ? o.path.toUtf8().constData()
                       : QFile::encodeName(QFileInfo(o.path).absoluteFilePath()).constData(),
                QFile::encodeName(QDir::cleanPath(imageDir)).constData());
    if (server)
        std::printf("The images are files, not rows: copy that folder tu into the data folder "
                    "of every desktop that uses this database\n");
    if (generated)
        std::printf("Generated password for admin: %s\n",
                    request.adminPassword.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}
