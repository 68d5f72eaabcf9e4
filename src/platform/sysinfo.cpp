/*
 * Looks for the desktop's information tool in candidate order and starts the first one found; each
 * start searches again, so a tool installed meanwhile is noticed.
 */
#include "platform/sysinfo.h"

#include <QProcess>
#include <QStandardPaths>

QStringList SysInfoCandidates() {
    return {QStringLiteral("hardinfo"), QStringLiteral("gnome-system-monitor"),
            QStringLiteral("kinfocenter"), QStringLiteral("lshw-gtk")};
}

QString FindSysInfoTool() {
    for (const QString& name : SysInfoCandidates()) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

bool StartSysInfo() {
    const QString tool = FindSysInfoTool();
    // An empty path ends the test before any process is tried.
    return !tool.isEmpty() && QProcess::startDetached(tool, {});
}
