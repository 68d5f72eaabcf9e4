#include "forms/dblocation.h"

#include "data/ini.h"
#include "data/serverdb.h"
#include "platform/dialogs.h"

#include <QFileInfo>

namespace {

// Tries the server, asking for its password while it wants one. Returns whether it let us
// in; a refusal or silence is said once, a cancelled password box says nothing.
bool serverLetsUsIn(const QString& location) {
    std::optional<QString> password; // the one kept this run, if any
    for (;;) {
        const ServerTry t = TryServerLocation(location, password);
        switch (t.outcome) {
        case ServerTry::Outcome::Reached:
            return true;
        case ServerTry::Outcome::Failed:
            ShowMsg(t.problem, 64);
            return false;
        case ServerTry::Outcome::WrongPassword:
            ShowMsg(QStringLiteral("密码错误:数据库服务器拒绝了用户 %1 的密码,请重新输入。")
                        .arg(t.user),
                    64);
            break;
        case ServerTry::Outcome::NeedsPassword:
            break;
        }
        password = Dialogs().passwordBox(
            QStringLiteral("请输入数据库服务器的密码(用户 %1):").arg(t.user), MsgTitle);
        if (!password)
            return false;
    }
}

// Whether the answer names a database that can be opened: an existing file, or a server
// that lets us in.
bool isUsableLocation(const QString& answer) {
    if (IsServerLocation(answer))
        return serverLetsUsIn(answer);
    return !answer.isEmpty() && QFileInfo(answer).isFile();
}

} // namespace

QString GetDbPath() {
    const QString found = FindDbPath();
    if (!found.isEmpty() && isUsableLocation(found))
        return found;

    QString path = found; // a server that did not answer is offered again
    QString answer;
    for (;;) {
        if (path.isEmpty())
            path = QStringLiteral("/mnt/share/Data.db"); // a network share, as an example
        const auto typed = Dialogs().inputBox(
            QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!"), MsgTitle, path);
        answer = typed ? typed->trimmed() : QString();
        if (answer.isEmpty()) {
            Dialogs().endProgram(0);
            return QString();
        }
        if (isUsableLocation(answer))
            break;
        path = answer;
    }
    WriteIni(QStringLiteral("DataBaseFilePath"), answer);
    return answer;
}
