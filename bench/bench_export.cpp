// The export (打印明细) of many fabrics against the spreadsheet library's own C program
// writing the same sheet in the same run: the same cells, column widths and page setup,
// in the library's constant-memory mode. Both sides are timed in this process from the same
// starting point, twice over:
//   from the file: the program opens the rows (a recordset, as the window does) and writes
//     them; the C program reads them in bare SQLite C as it writes;
//   from rows in memory: the program writes the open recordset; the C program writes rows
//     it read into flat arrays before the clock started.
//
//   bench_export [rows] [--rounds R] [--only I] [--measurements]
//                                            (default 100000 rows, 5 rounds)
//
// By default the rows are fabrics of the catalogue (texts and whole numbers); with
// --measurements they are rows of the performance table (a name, sixteen measured reals
// and a class), whose reals the program checks for exactness before each is written.
//
// --only I runs candidate I alone (0 and 1 from the file, floor and ours; 2 and 3 from
// memory), for a profiler; it prints only that one's figures.
//
// Peak memory is measured in child runs of this program ("--peak ours|floor", each from the
// file), since a process's peak never comes down.

#include "benchsupport.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "reports/export.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <charconv>
#include <string>
#include <xlsxwriter.h>

namespace {

// Finds the line that starts with key, colon included, and returns its number: "VmHWM:   5120 kB"
// gives 5120. Returns -1 if the file cannot be opened, as on systems without /proc, or if no line
// matches.
long StatusKiB(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(key))
                return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Width in character cells of a UTF-8 text: wide (CJK) characters take two, as the
// program counts them (by UTF-16 unit: a character beyond the basic plane counts 2 + 2).
int Width(const char* utf8) {
    int w = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
        if (*p < 0x80) {
            ++w, ++p;
        } else if (*p < 0xE0) {
            // U+0080..U+07FF: below U+1100, narrow
            ++w, p += 2;
        } else if (*p < 0xF0) {
            const unsigned cp = (unsigned(p[0] & 0x0F) << 12) | (unsigned(p[1] & 0x3F) << 6);
            w += cp >= 0x1100 ? 2 : 1;
            p += 3;
        } else {
            w += 4;
            p += 4;
        }
    }
    return w;
}

// What the program's file says of its database, taken before any clock starts.
QByteArray Database;
// The table exported, its name in the file's properties, and the floor's query of it.
QString Table = QStringLiteral("tblProduct");
QByteArray Title;
std::string FloorSql;

void UseTable(const QString& table) {
    Table = table;
    Title = table.toUtf8();
    FloorSql = "SELECT * FROM \"" + Title.toStdString() + "\" ORDER BY rowid";
}

// Rows of the performance table: a name, sixteen measurements of four decimals (as an
// instrument gives them: each the double nearest its decimal), a class.
void FillMeasurements(const QString& path, int rows) {
    bench::FillPerformanceRows(path, rows, [](int i, int c) {
        return double(5000 + (i * 7919 + c * 104729) % 1000000) / 1e4;
    });
}

// The library's own C program writing the sheet: cells as they come, column widths kept
// on the way, the page set up at the end.
class FloorSheet {
public:
    explicit FloorSheet(const QString& out) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        m_book = workbook_new_opt(QFile::encodeName(out).constData(), &options);
        m_sheet = workbook_add_worksheet(m_book, nullptr);
        // The program's header look and the file's properties, so that both write the
        // same package.
        m_header = workbook_add_format(m_book);
        format_set_bold(m_header);
        format_set_pattern(m_header, LXW_PATTERN_SOLID);
        format_set_bg_color(m_header, 0xE8E8E8);
        format_set_bottom(m_header, LXW_BORDER_THIN);
        lxw_format* wrapped = workbook_add_format(m_book);
        format_set_text_wrap(wrapped);
        format_set_align(wrapped, LXW_ALIGN_VERTICAL_TOP);
        static char subject[] = "Orlevan 导出的明细", none[] = "";
        lxw_doc_properties properties{};
        properties.title = Title.data();
        properties.subject = subject;
        properties.author = none;
        properties.company = Database.data();
        properties.comments = Database.data();
        workbook_set_properties(m_book, &properties);
    }
    void head(int column, const char* name) {
        worksheet_write_string(m_sheet, 0, lxw_col_t(column), name, m_header);
        m_widths.resize(std::max(m_widths.size(), std::size_t(column) + 1), 8);
        widen(column, Width(name));
    }
    // The width of a number: its shortest text (a whole number's digits), by to_chars.
    template <class N> void number(lxw_row_t row, int column, N n) {
        worksheet_write_number(m_sheet, row, lxw_col_t(column), double(n), nullptr);
        char text[32];
        widen(column, int(std::to_chars(text, text + sizeof text, n).ptr - text));
    }
    void text(lxw_row_t row, int column, const char* text) {
        worksheet_write_string(m_sheet, row, lxw_col_t(column), text, nullptr);
        widen(column, Width(text));
    }
    void finish() {
        for (std::size_t c = 0; c < m_widths.size(); ++c)
            worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), std::min(m_widths[c], 60) + 2,
                                 nullptr);
        worksheet_freeze_panes(m_sheet, 1, 0);
        worksheet_repeat_rows(m_sheet, 0, 0);
        worksheet_set_landscape(m_sheet);
        worksheet_fit_to_pages(m_sheet, 1, 0);
        worksheet_gridlines(m_sheet, LXW_SHOW_ALL_GRIDLINES);
        if (workbook_close(m_book) != LXW_NO_ERROR)
            throw std::runtime_error("the floor could not write its sheet");
    }

private:
    void widen(int column, int width) {
        m_widths[std::size_t(column)] = std::max(m_widths[std::size_t(column)], width);
    }
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    lxw_format* m_header = nullptr;
    std::vector<int> m_widths;
};

// From the file: the rows as SQLite gives them, written as they come (one call into the
// statement per cell, its value, whose type and content are read off it).
void Floor(const QString& dbPath, const QString& out) {
    bench::Sqlite db(dbPath);
    sqlite3_stmt* s = db.prepare(FloorSql);
    FloorSheet sheet(out);
    const int n = sqlite3_column_count(s);
    for (int c = 0; c < n; ++c)
        sheet.head(c, sqlite3_column_name(s, c));
    lxw_row_t row = 1;
    while (sqlite3_step(s) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c) {
            sqlite3_value* v = sqlite3_column_value(s, c);
            switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER:
                sheet.number(row, c, std::int64_t(sqlite3_value_int64(v)));
                break;
            case SQLITE_FLOAT:
                sheet.number(row, c, sqlite3_value_double(v));
                break;
            case SQLITE_TEXT:
                sheet.text(row, c, reinterpret_cast<const char*>(sqlite3_value_text(v)));
                break;
            default:
                break;
            }
        }
        ++row;
    }
    sqlite3_finalize(s);
    sheet.finish();
}

// Rows held in flat arrays, as a C program that shows them holds them.
struct HeldRows {
    std::vector<std::string> names;
    bench::LeanRows rows;
};

void Hold(const QString& dbPath, HeldRows* held) {
    {
        bench::Sqlite db(dbPath);
        sqlite3_stmt* s = db.prepare(FloorSql);
        for (int c = 0; c < sqlite3_column_count(s); ++c)
            held->names.emplace_back(sqlite3_column_name(s, c));
        sqlite3_finalize(s);
    }
    qint64 cells = 0;
    bench::LeanRead(dbPath, FloorSql.c_str(), &held->rows, &cells, true);
}

// From rows in memory: the held rows written.
void FloorFromRows(const HeldRows& held, const QString& out) {
    FloorSheet sheet(out);
    const std::size_t n = held.names.size();
    for (std::size_t c = 0; c < n; ++c)
        sheet.head(int(c), held.names[c].c_str());
    const bench::LeanRows& r = held.rows;
    for (std::size_t cell = 0; cell < r.cells; ++cell) {
        const lxw_row_t row = lxw_row_t(cell / n + 1);
        const int c = int(cell % n);
        const std::uint64_t bits = r.bits[cell];
        switch (r.types[cell]) {
        case SQLITE_INTEGER: {
            std::int64_t v;
            std::memcpy(&v, &bits, sizeof v);
            sheet.number(row, c, v);
            break;
        }
        case SQLITE_FLOAT: {
            double d;
            std::memcpy(&d, &bits, sizeof d);
            sheet.number(row, c, d);
            break;
        }
        case SQLITE_TEXT:
            sheet.text(row, c, r.texts + bits + 4);
            break;
        default:
            break;
        }
    }
    sheet.finish();
}

// One export in this process, from the file: prints the memory before it and the peak.
int PeakRun(const QString& subject, const QString& dbPath, const QString& out,
            const QString& table) {
    UseTable(table);
    SetCurrentDb(std::make_unique<clsCurrentDb>(dbPath));
    Database = DatabaseDescription().toUtf8();
    const long before = StatusKiB("VmRSS:");
    if (subject == u"ours")
        WriteXlsx(*CurrentDb().OpenXMl(Table), out);
    else
        Floor(dbPath, out);
    std::printf("%ld %ld\n", before, StatusKiB("VmHWM:"));
    SetCurrentDb(nullptr);
    return 0;
}

// Takes "--only I" out of args: -1 when absent.
int TakeOnly(QStringList& args) {
    const int at = int(args.indexOf(QStringLiteral("--only")));
    if (at < 0 || at + 1 >= args.size())
        return -1;
    const int only = std::clamp(args[at + 1].toInt(), 0, 3);
    args.remove(at, 2);
    return only;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    if (args.size() == 6 && args[1] == u"--peak")
        return PeakRun(args[2], args[3], args[4], args[5]);
    const int rounds = bench::TakeRounds(args, 5);
    const int only = TakeOnly(args);
    const bool measurements = args.removeAll(QStringLiteral("--measurements")) > 0;
    UseTable(measurements ? QStringLiteral("tbl织物性能") : QStringLiteral("tblProduct"));
    const int fabrics = args.size() > 1 ? args[1].toInt() : 100000;
    try {
        QTemporaryDir dir;
        const QString path = bench::NewCatalogueDb(dir, measurements ? 0 : fabrics, fabrics);
        if (measurements)
            FillMeasurements(path, fabrics);
        SetCurrentDb(std::make_unique<clsCurrentDb>(path));
        Database = DatabaseDescription().toUtf8();
        auto rs = CurrentDb().OpenXMl(Table);
        HeldRows held;
        Hold(path, &held);
        const QString ours = dir.filePath(QStringLiteral("ours.xlsx"));
        const QString floor = dir.filePath(QStringLiteral("floor.xlsx"));
        // Beside the clock, the CPU time of each run (this process runs one thing at a time).
        std::vector<bench::Runs> cpu(4);
        const auto withCpu = [&cpu](std::size_t i, std::function<void()> f) {
            return [&cpu, i, f] {
                const double before = bench::CpuSeconds();
                f();
                cpu[i].seconds.push_back(bench::CpuSeconds() - before);
            };
        };
        std::vector<std::function<void()>> candidates = {
            withCpu(0, [&] { Floor(path, floor); }),
            withCpu(1,
                    [&] {
                        QFile::remove(ours);
                        WriteXlsx(*CurrentDb().OpenXMl(Table), ours);
                    }),
            withCpu(2, [&] { FloorFromRows(held, floor); }), withCpu(3, [&] {
                QFile::remove(ours);
                WriteXlsx(*rs, ours);
            })};
        if (only >= 0) {
            const std::vector<bench::Runs> alone =
                bench::Interleaved(rounds, {candidates.at(std::size_t(only))});
            bench::PrintRuns("alone", alone[0]);
            bench::PrintRuns("  CPU time", cpu[std::size_t(only)]);
            return 0;
        }
        const std::vector<bench::Runs> runs = bench::Interleaved(rounds, candidates);
        std::printf("%s: %d rows (%d fields)\n%d interleaved rounds, in this process:\n",
                    Title.constData(), fabrics, rs->fieldCount(), rounds);
        const char* const labels[] = {
            "C: SQLite read + libxlsxwriter (floor)", "recordset opened + WriteXlsx",
            "C: flat arrays + libxlsxwriter (floor)", "WriteXlsx from the open recordset"};
        for (std::size_t i = 0; i < 4; ++i) {
            std::printf(i == 0 ? " from the file:\n" : i == 2 ? " from rows in memory:\n" : "");
            const std::size_t floorAt = i & ~std::size_t(1);
            bench::PrintRuns(labels[i], runs[i], i % 2 ? &runs[floorAt] : nullptr);
            const QByteArray cpuLabel = QByteArray("  CPU time");
            bench::PrintRuns(cpuLabel.constData(), cpu[i], i % 2 ? &cpu[floorAt] : nullptr);
        }
        std::printf("  files: %lld bytes (ours), %lld bytes (floor)\n", QFile(ours).size(),
                    QFile(floor).size());
        for (const char* subject : {"floor", "ours"}) {
            QProcess child;
            child.start(QString::fromLocal8Bit(argv[0]),
                        {QStringLiteral("--peak"), QString::fromLatin1(subject), path,
                         dir.filePath(QStringLiteral("peak.xlsx")), Table});
            child.waitForFinished(-1);
            const QList<QByteArray> kib = child.readAllStandardOutput().trimmed().split(' ');
            const double before = kib.value(0).toDouble() / 1024.0;
            const double peak = kib.value(1).toDouble() / 1024.0;
            std::printf("  peak memory from the file, %-5s: %.1f MiB (%.1f MiB before: %.1f MiB "
                        "to read and write)\n",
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
