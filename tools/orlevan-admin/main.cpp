// orlevan-admin: creates Orlevan databases, sets users and runs the analyses in batch.

#include "analysis_commands.h"
#include "backupcommand.h"
#include "command.h"
#include "copycommand.h"
#include "data/history.h"
#include "data/lockwait.h"
#include "historycommand.h"
#include "importcommand.h"
#include "initcommand.h"
#include "platform/dberror.h"
#include "usercommand.h"

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <clocale>
#include <cstdio>
#include <exception>

namespace {

// The commands. Adding a command is one line here: a function
// `int RunX(const QStringList& args)` (arguments after the command's name; returns the
// exit status; throws CommandError or DbError on failure) declared in its own header.
const Command Commands[] = {
    {"init", "init PATH [--demo] [--admin-password-file FILE]",
     "在 PATH 新建数据库,并在旁边建图片文件夹 tu", RunInit},
    {"user", "user PATH NAME --level N [--password-file FILE]",
     "添加用户 NAME,或设置已有用户 NAME 的级别和密码", RunUserCommand},
    {"classify", "classify PATH", "判定 PATH 中标准面料和所有面料的类别", RunClassifyCommand},
    {"grade", "grade PATH", "客观判定 PATH 中每条线缝的级别(客观类别)", RunGradeCommand},
    {"copy", "copy SOURCE TARGET",
     "把 SOURCE 的所有数据表复制到新的 TARGET(文件或服务器,两个方向都可以)", RunCopy},
    {"import", "import LOCATION TABLE FILE [--sheet NAME] [--encoding E] [--dry-run]",
     "把 CSV 文件或 .xlsx 工作表的行检查后导入数据表 TABLE(全部写入或都不写入)", RunImportCommand},
    {"history", "history LOCATION [--table T] [--id N] [--since DATE] [--csv]",
     "列出 LOCATION 的历史记录(最新的在前)", RunHistoryCommand},
    {"backup", "backup LOCATION FILE",
     "把 LOCATION 备份到新文件 FILE(其他人可以继续工作),图片复制到 FILE 旁边的 tu",
     RunBackupCommand},
    {"restore", "restore FILE LOCATION", "把备份文件 FILE 恢复到空的 LOCATION(文件或服务器)",
     RunRestoreCommand},
};

// Whom the history names for the changes of this run: the tool and the system account.
QString ToolUser() {
    const passwd* pw = getpwuid(getuid());
    const QString account =
        pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString::number(getuid());
    return QStringLiteral("orlevan-admin(%1)").arg(account);
}

void printUsage(std::FILE* out) {
    std::fputs("用法:\n", out);
    for (const Command& c : Commands)
        std::fprintf(out, "  orlevan-admin %s\n", c.synopsis);
    std::fputs("  orlevan-admin --help\n\n命令:\n", out);
    for (const Command& c : Commands)
        std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fputs("\ninit 的选项:\n"
               "  --demo                      加入演示数据及其图片\n"
               "  --admin-password-file FILE  用户 admin 的密码取 FILE 的第一行;不给出时在终端\n"
               "                              上询问,没有终端时生成一个并显示一次\n"
               "\nuser 的选项:\n"
               "  --level N                   1 超级管理员,2 管理员,3 普通用户\n"
               "  --password-file FILE        密码取 FILE 的第一行;不给出时同 init\n"
               "\nimport 的选项:\n"
               "  --sheet NAME                工作簿中要导入的工作表(默认第一个)\n"
               "  --encoding E                CSV 文件的编码:utf-8 或 gb18030(gbk);默认自动识别\n"
               "  --dry-run                   只检查,不写入\n"
               "\nhistory 的选项:\n"
               "  --table T                   只列出数据表 T 的\n"
               "  --id N                      只列出行标识为 N 的记录的\n"
               "  --since DATE                只列出从 DATE(本地时间的日期或时刻)起的\n"
               "  --csv                       以 CSV 输出(UTF-8,时间为 UTC)\n",
               out);
}

// Reasons go on one line: line breaks in a database message become blanks.
// The sentence on one line; the database's own words, when there are any, after it.
void printError(const QString& text) {
    const QString line = SentenceOf(text).simplified();
    std::fprintf(stderr, "orlevan-admin: %s\n", line.toLocal8Bit().constData());
    const QString words = EngineWordsOf(text).simplified();
    if (!words.isEmpty())
        std::fprintf(stderr, "orlevan-admin: (%s)\n", words.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Qt took the C library's locale from the environment: numbers written with the C
    // library (libxlsxwriter's cells, among others) keep '.' whatever the desktop's
    // language, and libpq's own texts, by which a lost server is told, stay in English.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_MESSAGES, "C");
    // A picture that cannot be written is reported once, in the tool's own words.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
    // A script (or a test) may set how long a command waits for another program's lock.
    bool waitGiven = false;
    const int lockWait = qEnvironmentVariableIntValue("ORLEVAN_LOCK_WAIT_MS", &waitGiven);
    if (waitGiven && lockWait >= 0)
        SetLockWaitMs(lockWait);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    if (args.isEmpty()) {
        printUsage(stderr);
        return UsageStatus;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") ||
        name == QLatin1String("help")) {
        printUsage(stdout);
        return 0;
    }
    const Command* command = nullptr;
    for (const Command& c : Commands)
        if (name == QLatin1String(c.name))
            command = &c;
    if (!command) {
        printError(QStringLiteral("未知命令“%1”(见 orlevan-admin --help)").arg(name));
        return UsageStatus;
    }
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        printUsage(stdout);
        return 0;
    }

    SetChangeUser(ToolUser());
    try {
        return command->run(args);
    } catch (const CommandError& e) {
        printError(e.text());
        return e.exitStatus();
    } catch (const DbError& e) {
        printError(e.text());
    } catch (const std::exception& e) {
        printError(QString::fromLocal8Bit(e.what()));
    }
    return 1;
}
