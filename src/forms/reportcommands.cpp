#include "forms/reportcommands.h"

#include "platform/dberror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <dlfcn.h>
#include <mutex>

namespace {

// Where the module is, relative to the folder of the running program (set by the build).
constexpr char ReportModulePath[] = ORLEVAN_REPORT_MODULE;

std::atomic<const ReportCommands*> g_commands{nullptr};

// The module beside the running program's own folder, loaded once and kept loaded (Qt
// Charts is not unloaded safely); nothing from the environment or the command line picks
// it. Loading it runs its registration.
QString loadModule() {
    if (!QCoreApplication::instance()) // no program folder to look in
        return QStringLiteral("无法载入报表模块:程序尚未启动");
    const QString module =
        QFileInfo(
            QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(ReportModulePath)))
            .absoluteFilePath();
    if (dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL) && g_commands.load())
        return QString();
    const char* reason = dlerror();
    return QStringLiteral("无法载入报表模块 %1:%2。导出、图表和面料报告暂不可用,"
                          "请重新安装本程序。")
        .arg(QDir::toNativeSeparators(module),
             reason ? QString::fromLocal8Bit(reason) : QStringLiteral("模块未登记报表功能"));
}

} // namespace

void RegisterReportCommands(const ReportCommands* commands) {
    g_commands.store(commands);
}

const ReportCommands& Reports() {
    static std::once_flag once;
    static QString failure;
    if (const ReportCommands* commands = g_commands.load())
        return *commands;
    std::call_once(once, [] { failure = loadModule(); });
    if (const ReportCommands* commands = g_commands.load())
        return *commands;
    throw DbError(failure);
}
