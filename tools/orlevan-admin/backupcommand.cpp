/*
 * Runs the backup and restore subcommands. Each insists on exactly two arguments, resolves the
 * side it reads from with ExistingDatabaseFile, leaves the copying to BackupDatabase or
 * RestoreDatabase and prints the returned report. Failures leave as exceptions, so a success line
 * appears only after the copy has returned.
 */
#include "backupcommand.h"

#include "command.h"
#include "connection.h"
#include "data/backup.h"

#include <cstdio>

namespace {

void Print(const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stdout);
}

void PrintImages(const BackupReport& r) {
    if (r.imageFolder.isEmpty())
        return;
    Print(QStringLiteral("图片:已复制 %1 个到 %2(已有 %3 个相同的)")
              .arg(r.imagesCopied)
              .arg(r.imageFolder)
              .arg(r.imagesPresent));
}

} // namespace

int RunBackupCommand(const QStringList& args) {
    if (args.size() != 2)
        throw CommandError(QStringLiteral("backup:需要 LOCATION 和 FILE"), UsageStatus);
    // Only the source must exist already; the target is passed on as typed. Argument order is the
    // reverse of restore's: here the first argument is the live location.
    const QString source = ExistingDatabaseFile(QStringLiteral("backup"), args.at(0));
    const BackupReport report = BackupDatabase(source, args.at(1));
    Print(QStringLiteral("已把 %1 备份到 %2").arg(source, args.at(1)));
    PrintImages(report);
    std::fflush(stdout);
    return 0;
}

int RunRestoreCommand(const QStringList& args) {
    if (args.size() != 2)
        throw CommandError(QStringLiteral("restore:需要 FILE 和 LOCATION"), UsageStatus);
    const QString file = ExistingDatabaseFile(QStringLiteral("restore"), args.at(0));
    const BackupReport report = RestoreDatabase(file, args.at(1));
    qint64 rows = 0;
    for (const CopiedTable& t : report.tables)
        rows += t.rows;
    Print(QStringLiteral("已把 %1 恢复到 %2(%3 个数据表,%4 行)")
              .arg(file, args.at(1))
              .arg(report.tables.size())
              .arg(rows));
    PrintImages(report);
    std::fflush(stdout);
    return 0;
}
