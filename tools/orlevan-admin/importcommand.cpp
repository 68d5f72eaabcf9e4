/*
 * Runs the import subcommand in a fixed order: parse the arguments, read the sheet, map its
 * columns to the table, check every row against the database, and only then write. The file is
 * read and mapped before the connection is opened, so an unreadable file or unknown table ends the
 * command without touching the database. Findings go to stderr, and skipped columns and the result
 * to stdout.
 */
#include "importcommand.h"

#include "command.h"
#include "connection.h"
#include "data/tableimport.h"
#include "terminalprogress.h"

#include <cstdio>

namespace {

void Print(std::FILE* out, const QString& text) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), out);
}

struct ImportArgs {
    QString location;
    QString table;
    QString file;
    SheetFileOptions options;
    bool dryRun = false;
};

ImportArgs Parse(const QStringList& args) {
    ImportArgs out;
    QStringList plain;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Steps i onto the option's value so the loop passes over it; a still names the option,
        // since it was bound before the step.
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw CommandError(QStringLiteral("import:%1 后面缺少值").arg(a), UsageStatus);
            return args.at(++i);
        };
        if (a == QLatin1String("--sheet")) {
            out.options.sheet = value();
        } else if (a == QLatin1String("--encoding")) {
            const QString name = value();
            // An empty result means the name is unknown. Without --encoding the field keeps its
            // default.
            out.options.csv.encoding = TextEncodingNamed(name);
            if (!out.options.csv.encoding)
                throw CommandError(
                    QStringLiteral("import:不认识编码“%1”(可用 utf-8、gb18030、gbk)").arg(name),
                    UsageStatus);
        } else if (a == QLatin1String("--dry-run")) {
            out.dryRun = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            throw CommandError(QStringLiteral("import:未知选项“%1”").arg(a), UsageStatus);
        } else {
            plain << a;
        }
    }
    // The three plain arguments are told apart by position alone, so options may stand before,
    // between or after them.
    if (plain.size() != 3)
        throw CommandError(QStringLiteral("import:需要 LOCATION、TABLE 和 FILE"), UsageStatus);
    out.location = ExistingDatabaseFile(QStringLiteral("import"), plain.at(0));
    out.table = plain.at(1);
    out.file = plain.at(2);
    if (!out.options.sheet.isEmpty() && !IsXlsxFile(out.file))
        throw CommandError(QStringLiteral("import:--sheet 只用于 .xlsx 工作簿"), UsageStatus);
    return out;
}

} // namespace

int RunImportCommand(const QStringList& args) {
    const ImportArgs a = Parse(args);
    const std::optional<ImportTable> table = ImportTableNamed(a.table);
    if (!table)
        throw CommandError(QStringLiteral("import:不能导入到“%1”;可以导入的数据表:%2")
                               .arg(a.table, ImportTableNames().join(QStringLiteral("、"))),
                           UsageStatus);
    const SheetData data = ReadSheetFile(a.file, a.options);
    // Decided once and handed to both the mapping and the import, so that they agree on whether
    // the first row is data.
    const bool header = LooksLikeHeader(*table, data);
    const std::vector<int> mapping = MapColumns(*table, data, header);
    const TableImport import(*table, data, header, mapping);

    const Connection connection(a.location);
    const ImportCheck check = import.check(connection.database());
    // A negative entry marks a sheet column with no place in the table. These are listed before
    // the check result is judged, so the user sees them even when the import is refused.
    for (int j = 0; j < int(mapping.size()); ++j)
        if (mapping[std::size_t(j)] < 0)
            Print(stdout, QStringLiteral("第 %1 列不导入").arg(SheetColumnName(j)));
    for (const QString& p : check.problems)
        Print(stderr, p);
    for (const ImportRefusal& r : check.refusals)
        Print(stderr, ImportRefusalText(r));
    // Thrown only after all problems and refusals are printed, so one run shows everything to
    // correct. Nothing has been written to the table yet.
    if (!check.ok())
        throw CommandError(QStringLiteral("没有导入任何行:%1 个问题, %2 个单元格不能导入")
                               .arg(check.problems.size())
                               .arg(check.refusals.size()));
    // A dry run goes through the same reading, mapping and checking as a real one and stops just
    // before write.
    if (a.dryRun) {
        Print(
            stdout,
            QStringLiteral("检查通过:可以把 %1 行导入 %2(没有写入)").arg(check.rows).arg(a.table));
        return 0;
    }
    // May be null, in which case write gets a null pointer and there is no progress display to
    // finish.
    const auto progress = TerminalProgress::ForTerminal();
    const qint64 written = import.write(connection.database(), progress.get());
    if (progress)
        progress->finish();
    Print(stdout, QStringLiteral("已把 %1 行导入 %2").arg(written).arg(a.table));
    return 0;
}
