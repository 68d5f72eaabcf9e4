/*
 * Passes the core's reports on to the dialog service, as a message box or a waiting state, once
 * InstallCoreNotices has set the hooks.
 */
#include "forms/corenotices.h"

#include "data/ini.h"
#include "data/lockwait.h"
#include "data/serverwatch.h"
#include "platform/dialogs.h"

#include <QDir>

void ShowUnwritableSettings(const QString& path) {
    ShowMsg(QStringLiteral("无法保存设置文件“%1”(该文件或其所在文件夹不可写)。\r\n"
                           "程序继续运行,但下次启动时不会记住用户名和数据库位置。")
                .arg(QDir::toNativeSeparators(path)),
            64);
}

void ShowLockWait(bool waiting) {
    Dialogs().waiting(waiting);
}

void ShowServerWait(bool waiting) {
    // A server wait may come while no dialog service is set; it then passes unshown.
    if (HasDialogs())
        Dialogs().waiting(waiting);
}

void InstallCoreNotices() {
    SetUnwritableSettingsReporter(ShowUnwritableSettings);
    SetLockWaitObserver(ShowLockWait);
    SetServerWaitObserver(ShowServerWait);
}
