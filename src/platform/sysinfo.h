#pragma once

#include <QString>
#include <QStringList>

// The about window's 系统信息 button. There is no registry here: the tool is a system
// information program of the desktop, looked for on PATH in this order.
QStringList SysInfoCandidates();
// The full path of the first candidate found on PATH, or empty.
QString FindSysInfoTool();
// Starts the tool detached; false when none is found or it cannot be started (the about
// window then says "此时系统信息不可用").
bool StartSysInfo();
