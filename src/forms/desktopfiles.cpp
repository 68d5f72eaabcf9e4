#include "forms/desktopfiles.h"

#include "platform/dialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <optional>

namespace {

// Whether the desktop has a program for files of this type. Opening goes through xdg-open,
// which is started without waiting and says nothing when it finds no program; asking
// the same lookup first lets the caller tell the user where the file is instead of
// doing nothing. No answer (no such lookup on this desktop) leaves it to the opening.
std::optional<bool> desktopHasProgramFor(const QString& type) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QString lookup = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (lookup.isEmpty())
        return std::nullopt;
    QProcess query;
    query.start(lookup, {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!query.waitForFinished(10000)) {
        query.kill();
        query.waitForFinished();
        return std::nullopt;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return std::nullopt;
    return !query.readAllStandardOutput().trimmed().isEmpty();
#else
    return std::nullopt;
#endif
}

} // namespace

QString FileNameSafe(QString text) {
    for (QChar& c : text)
        if (c == '/' || c == '\\' || c == ':' || c.unicode() < 0x20)
            c = '_';
    return text;
}

void OpenWithDesktopProgram(const QString& path, const QString& mimeType,
                            const QString& noProgramMessage) {
    const std::optional<bool> program = desktopHasProgramFor(mimeType);
    if (program == false || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        ShowMsg(noProgramMessage.arg(QDir::toNativeSeparators(path)), 64);
}
