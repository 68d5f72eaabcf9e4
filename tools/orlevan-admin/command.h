#pragma once

#include <QFileDevice>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <stdexcept>

// A subcommand of orlevan-admin. run receives the arguments after the command's name and
// returns the exit status. A command reports a failure by throwing CommandError (or
// DbError, or any std::exception); main prints "orlevan-admin: <text>" on one line and
// exits with the error's status.
struct Command {
    const char* name;
    const char* synopsis; // the usage line after "orlevan-admin "
    const char* summary;  // one line for --help
    int (*run)(const QStringList& args);
};

class CommandError : public std::runtime_error {
public:
    explicit CommandError(const QString& text, int exitStatus = 1)
        : std::runtime_error(text.toStdString()), m_text(text), m_status(exitStatus) {}
    const QString& text() const noexcept { return m_text; }
    int exitStatus() const noexcept { return m_status; }

private:
    QString m_text;
    int m_status;
};

// Exit status of a command line that cannot be understood.
inline constexpr int UsageStatus = 2;

// Why a file could not be opened, in the tool's words (the system's own text is English).
inline QString FileProblem(const QFileDevice& file) {
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        return QStringLiteral("没有权限");
    case QFileDevice::ResourceError:
        return QStringLiteral("磁盘空间或系统资源不足");
    default:
        return QFileInfo::exists(file.fileName()) ? QStringLiteral("无法打开")
                                                  : QStringLiteral("文件不存在");
    }
}
