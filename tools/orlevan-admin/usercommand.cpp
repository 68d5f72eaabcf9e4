/*
 * Adds a user or changes an existing one from the command line. Options and path are checked
 * before a password is obtained, so a mistake costs no typing. The password comes from the named
 * file, else the terminal, else the generator. The database is opened last, and SetUser tells
 * whether the user was added or changed.
 */
#include "usercommand.h"

#include "adminpassword.h"
#include "command.h"
#include "connection.h"
#include "data/users.h"

#include <cstdio>
#include <optional>

namespace {

struct UserOptions {
    QString path;
    QString name;
    int level = 0;
    QString passwordFile;
};

// Surrounding blanks are allowed: " 2 " gives 2, while "0", "4" and "2x" are refused.
int parseLevel(const QString& text) {
    bool ok = false;
    const int level = text.trimmed().toInt(&ok);
    if (!ok || level < 1 || level > 3)
        throw CommandError(
            QStringLiteral("user:级别必须是 1(超级管理员)、2(管理员)或 3(普通用户),不是“%1”")
                .arg(text),
            UsageStatus);
    return level;
}

// The value of an option given as "--opt VALUE" or "--opt=VALUE"; advances i past it.
std::optional<QString> optionValue(const QStringList& args, int& i, const QString& option) {
    const QString& a = args.at(i);
    if (a == option) {
        if (i + 1 >= args.size())
            throw CommandError(QStringLiteral("user:%1 后面缺少值").arg(option), UsageStatus);
        return args.at(++i);
    }
    // The equals sign is part of the comparison, so "--levels=2" is not taken for "--level".
    // "--level=" gives an empty value, which differs from nullopt, the sign of another argument.
    if (a.startsWith(option + QLatin1Char('=')))
        return a.mid(option.size() + 1);
    return std::nullopt;
}

UserOptions parse(const QStringList& args) {
    UserOptions o;
    QStringList positional;
    bool levelGiven = false;
    for (int i = 0; i < args.size(); ++i) {
        // optionValue moves i only when it matches in the two-argument form, so the next branch
        // still looks at the same argument.
        if (const auto level = optionValue(args, i, QStringLiteral("--level"))) {
            o.level = parseLevel(*level);
            levelGiven = true;
        } else if (const auto file = optionValue(args, i, QStringLiteral("--password-file"))) {
            if (file->isEmpty())
                throw CommandError(QStringLiteral("user:--password-file 后面缺少文件名"),
                                   UsageStatus);
            o.passwordFile = *file;
        } else if (args.at(i).startsWith(QLatin1String("--"))) {
            // Only two dashes mark an option here; "-x" counts as a path or name.
            throw CommandError(QStringLiteral("user:未知选项 %1").arg(args.at(i)), UsageStatus);
        } else {
            positional << args.at(i);
        }
    }
    if (positional.size() < 2)
        throw CommandError(QStringLiteral("user:需要数据库路径和用户名"), UsageStatus);
    if (positional.size() > 2)
        throw CommandError(QStringLiteral("user:只能给出一个数据库路径和一个用户名"), UsageStatus);
    // Without a level the command stops, for an existing user as well; there is no default.
    if (!levelGiven)
        throw CommandError(QStringLiteral("user:缺少 --level N"), UsageStatus);
    o.path = positional.at(0);
    o.name = positional.at(1);
    if (const auto fault = UserNameFaultOf(o.name))
        throw CommandError(QStringLiteral("user:") + (*fault == UserNameFault::Empty
                                                          ? QStringLiteral("用户名不能为空")
                                                          : UserNameControlMessage),
                           UsageStatus);
    return o;
}

} // namespace

int RunUserCommand(const QStringList& args) {
    const UserOptions o = parse(args);
    const QString path = ExistingDatabaseFile(QStringLiteral("user"), o.path);
    const QString name = o.name.trimmed();

    QString password;
    bool generated = false;
    if (!o.passwordFile.isEmpty()) {
        password = PasswordFromFile(o.passwordFile);
    } else if (CanAskPassword()) {
        password = AskPassword(name);
    } else {
        password = GeneratePassword();
        generated = true;
    }

    // Opened only once the password is known, so the database is not held open while someone
    // types.
    const Connection connection(path);
    const bool added = SetUser(connection.database(), name, password, o.level);
    const QByteArray shownName = name.toUtf8();
    if (added)
        std::printf("已添加用户 %s,级别 %d\n", shownName.constData(), o.level);
    else
        std::printf("已设置用户 %s 的级别(%d)和密码\n", shownName.constData(), o.level);
    // The one place where a generated password is shown, after SetUser has returned.
    if (generated)
        std::printf("为用户 %s 生成的密码:%s\n", shownName.constData(),
                    password.toUtf8().constData());
    std::fflush(stdout);
    return 0;
}
