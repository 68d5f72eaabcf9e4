// The export (打印明细) of many fabrics against the spreadsheet library's own C program
// writing the same sheet in the same run: the same cells, column widths and page setup,
// in the library's constant-memory mode, from rows read in bare SQLite C.
//
//   bench_export [fabrics] [--rounds R]      (default 100000 fabrics, 5 rounds)
//
// Peak memory is measured in child runs of this program ("--peak ours|floor"), since a
// process's peak never comes down.

#include "benchsupport.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "reports/export.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <xlsxwriter.h>

namespace {

long StatusKiB(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(key))
                return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

int Width(const char* utf8) {
    int w = 0;
    for (const QChar c : QString::fromUtf8(utf8))
        w += c.unicode() >= 0x1100 ? 2 : 1;
    return w;
}

// The library's own C program: the rows as SQLite gives them, the same sheet.
void Floor(const QString& dbPath, const QString& out) {
    bench::Sqlite db(dbPath);
    sqlite3_stmt* s = db.prepare("SELECT * FROM \"tblProduct\" ORDER BY rowid");
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(QFile::encodeName(out).constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    const int n = sqlite3_column_count(s);
    std::vector<int> widths(std::size_t(n), 8);
    for (int c = 0; c < n; ++c) {
        worksheet_write_string(sheet, 0, lxw_col_t(c), sqlite3_column_name(s, c), nullptr);
        widths[std::size_t(c)] = std::max(widths[std::size_t(c)], Width(sqlite3_column_name(s, c)));
    }
    lxw_row_t row = 1;
    char number[32];
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(s, c)) {
            case SQLITE_INTEGER:
            case SQLITE_FLOAT: {
                const double d = sqlite3_column_double(s, c);
                worksheet_write_number(sheet, row, lxw_col_t(c), d, nullptr);
                std::snprintf(number, sizeof number, "%.15g", d);
                widths[std::size_t(c)] = std::max(widths[std::size_t(c)], int(std::strlen(number)));
                break;
            }
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
                worksheet_write_string(sheet, row, lxw_col_t(c), text, nullptr);
                widths[std::size_t(c)] = std::max(widths[std::size_t(c)], Width(text));
                break;
            }
            default:
                break;
            }
        }
        ++row;
    }
    sqlite3_finalize(s);
    for (int c = 0; c < n; ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c),
                             std::min(widths[std::size_t(c)], 60) + 2, nullptr);
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_repeat_rows(sheet, 0, 0);
    worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_gridlines(sheet, LXW_SHOW_ALL_GRIDLINES);
    if (workbook_close(book) != LXW_NO_ERROR)
        throw std::runtime_error("the floor could not write its sheet");
}

// One export in this process: prints the memory before the export and the peak.
int PeakRun(const QString& subject, const QString& dbPath, const QString& out) {
    SetCurrentDb(std::make_unique<clsCurrentDb>(dbPath));
    std::unique_ptr<Recordset> rs;
    if (subject == u"ours")
        rs = CurrentDb().OpenXMl(QStringLiteral("tblProduct"));
    const long before = StatusKiB("VmRSS:");
    if (subject == u"ours")
        WriteXlsx(*rs, out);
    else
        Floor(dbPath, out);
    std::printf("%ld %ld\n", before, StatusKiB("VmHWM:"));
    rs.reset();
    SetCurrentDb(nullptr);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    if (args.size() == 5 && args[1] == u"--peak")
        return PeakRun(args[2], args[3], args[4]);
    const int rounds = bench::TakeRounds(args, 5);
    const int fabrics = args.size() > 1 ? args[1].toInt() : 100000;
    try {
        QTemporaryDir dir;
        const QString path = bench::NewCatalogueDb(dir, fabrics, fabrics);
        SetCurrentDb(std::make_unique<clsCurrentDb>(path));
        auto rs = CurrentDb().OpenXMl(QStringLiteral("tblProduct"));
        const QString ours = dir.filePath(QStringLiteral("ours.xlsx"));
        const QString floor = dir.filePath(QStringLiteral("floor.xlsx"));
        const std::vector<bench::Runs> runs =
            bench::Interleaved(rounds, {[&] { Floor(path, floor); },
                                        [&] {
                                            QFile::remove(ours);
                                            WriteXlsx(*rs, ours);
                                        }});
        std::printf("fabrics: %d (%d fields)\n%d interleaved rounds:\n", fabrics, rs->fieldCount(),
                    rounds);
        bench::PrintRuns("the library's C program: read + write (floor)", runs[0]);
        bench::PrintRuns("WriteXlsx from the open recordset", runs[1], &runs[0]);
        std::printf("  files: %lld bytes (ours), %lld bytes (floor)\n", QFile(ours).size(),
                    QFile(floor).size());
        for (const char* subject : {"floor", "ours"}) {
            QProcess child;
            child.start(QString::fromLocal8Bit(argv[0]),
                        {QStringLiteral("--peak"), QString::fromLatin1(subject), path,
                         dir.filePath(QStringLiteral("peak.xlsx"))});
            child.waitForFinished(-1);
            const QList<QByteArray> kib = child.readAllStandardOutput().trimmed().split(' ');
            const double before = kib.value(0).toDouble() / 1024.0;
            const double peak = kib.value(1).toDouble() / 1024.0;
            std::printf("  peak memory, %-5s: %.1f MiB (%.1f MiB before the export: %.1f MiB "
                        "for the export itself)\n",
                        subject, peak, before, peak - before);
            QFile::remove(dir.filePath(QStringLiteral("peak.xlsx")));
        }
        rs.reset();
        SetCurrentDb(nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_export: %s\n", e.what());
        return 1;
    }
    return 0;
}
