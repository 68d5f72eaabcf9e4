#include "platform/sysinfo.h"

#include "platform/dialogs.h"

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

void StartSysInfo() {
    const QString tool = FindSysInfoTool();
    if (!tool.isEmpty() && QProcess::startDetached(tool, {}))
        return;
    Dialogs().message(QStringLiteral("此时系统信息不可用"), 0, AppTitle);
}
