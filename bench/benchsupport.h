#pragma once

// What the benchmarks share: timing with medians and spread over interleaved runs, peak
// memory, a bare SQLite connection (the floor every ratio is taken against) and running
// orlevan-admin.

#include "data/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace bench {

inline double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

// Seconds of several runs: median and range.
struct Runs {
    std::vector<double> seconds;
    double median() const {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        return n == 0 ? 0.0 : n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2.0;
    }
    double min() const { return *std::min_element(seconds.begin(), seconds.end()); }
    double max() const { return *std::max_element(seconds.begin(), seconds.end()); }
};

inline double Seconds(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

// CPU seconds this process has used (user and system), all threads: on a machine that
// others load, a figure that their load disturbs less than the clock on the wall.
inline double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs every candidate once per round, rounds times, so that drift of the machine
// reaches all of them alike.
inline std::vector<Runs> Interleaved(int rounds, const std::vector<std::function<void()>>& fs) {
    std::vector<Runs> out(fs.size());
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < fs.size(); ++i)
            out[i].seconds.push_back(Seconds(fs[i]));
    return out;
}

inline void PrintRuns(const char* label, const Runs& r, const Runs* floor = nullptr) {
    std::printf("  %-44s median %8.3f s  (%.3f .. %.3f)", label, r.median(), r.min(), r.max());
    if (floor)
        std::printf("  %5.2fx the floor", r.median() / floor->median());
    std::printf("\n");
}

// SQLite's C interface and nothing else.
class Sqlite {
public:
    explicit Sqlite(const QString& path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            fail();
    }
    ~Sqlite() { sqlite3_close(m_db); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    sqlite3* get() const { return m_db; }
    void exec(const char* sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail();
    }
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &s, nullptr) != SQLITE_OK)
            fail();
        return s;
    }
    [[noreturn]] void fail() const { throw std::runtime_error(sqlite3_errmsg(m_db)); }

private:
    sqlite3* m_db = nullptr;
};

// Takes "--rounds R" out of args; fallback when absent.
inline int TakeRounds(QStringList& args, int fallback) {
    const int at = int(args.indexOf(QStringLiteral("--rounds")));
    if (at < 0 || at + 1 >= args.size())
        return fallback;
    const int rounds = std::max(1, args[at + 1].toInt());
    args.remove(at, 2);
    return rounds;
}

// Fabric i of the catalogue (tblProduct): 编号 B1xxxxx, 名字 面料(i mod names), a picture
// file, a note, a raw material and a weave.
inline void FillCatalogue(const QString& path, int fabrics, int names) {
    Sqlite db(path);
    db.exec("BEGIN");
    sqlite3_stmt* s = db.prepare(
        "INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"名字\", \"文件\", \"说明\", \"ClassID\", "
        "\"SubjectID\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (int i = 0; i < fabrics; ++i) {
        const std::string code = "B" + std::to_string(100000 + i);
        const std::string name = "面料" + std::to_string(i % names);
        const std::string file = "tu/" + code + ".jpg";
        const std::string note = "平纹 棉 " + std::to_string(i % 37) + " 号";
        sqlite3_bind_int(s, 1, i + 1);
        sqlite3_bind_text(s, 2, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, file.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 5, note.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 6, 1 + i % 5);
        sqlite3_bind_int(s, 7, 1 + i % 3);
        if (sqlite3_step(s) != SQLITE_DONE)
            db.fail();
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    db.exec("COMMIT");
}

// Rows of the performance table (tbl织物性能): 名称 面料i, the sixteen measurements
// measurement(i, c) gives, 类别 1..7 in turn.
inline void FillPerformanceRows(const QString& path, int rows,
                                const std::function<double(int, int)>& measurement) {
    Sqlite db(path);
    db.exec("BEGIN");
    sqlite3_stmt* s = db.prepare(
        "INSERT INTO \"tbl织物性能\" (\"名称\", \"F-1\", \"F-2\", \"B-1\", \"B-2\", \"C-1\", "
        "\"C-2\", \"E100-1\", \"E100-2\", \"E20-1\", \"E20-2\", \"E5-1\", \"E5-2\", \"EB5\", "
        "\"G\", \"ST\", \"W\", \"类别\") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < rows; ++i) {
        const std::string name = "面料" + std::to_string(i);
        sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        for (int c = 0; c < 16; ++c)
            sqlite3_bind_double(s, c + 2, measurement(i, c));
        const std::string cls = std::to_string(1 + i % 7);
        sqlite3_bind_text(s, 18, cls.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_DONE)
            db.fail();
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    db.exec("COMMIT");
}

// A new database in dir with the program's layout (no reference rows) and a catalogue
// of fabrics; returns its path.
inline QString NewCatalogueDb(const QTemporaryDir& dir, int fabrics, int names) {
    const QString path = dir.filePath(QStringLiteral("Data.db"));
    DatabaseOptions options;
    options.referenceData = false;
    CreateDatabase(path, options);
    FillCatalogue(path, fabrics, names);
    return path;
}

inline QString AdminPath() {
    const QByteArray env = qgetenv("ORLEVAN_ADMIN");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../bin/orlevan-admin"));
}

// Runs orlevan-admin with args; returns its standard output, throws on failure.
inline QString RunAdmin(const QStringList& args) {
    QProcess p;
    p.start(AdminPath(), args);
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("orlevan-admin " + args.join(u' ').toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString());
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The peak resident memory of one run of orlevan-admin, as /usr/bin/time measures it
// (the child's own figure: a forked process starts with its parent's pages).
inline double PeakMiBOf(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/time"),
            QStringList{QStringLiteral("-f"), QStringLiteral("peak %M"), program} + args);
    p.waitForFinished(-1);
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).split(u'\n');
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("peak ")))
            return line.mid(5).toDouble() / 1024.0;
    // No figure is no figure: a made-up one would read as a measurement.
    throw std::runtime_error("no peak memory: /usr/bin/time (Debian package time) did not "
                             "measure " +
                             program.toStdString());
}

inline double AdminPeakMiB(const QStringList& args) {
    return PeakMiBOf(AdminPath(), args);
}

// A benchmark's C floor runs as a process of its own, so that it is timed as the tool is,
// start to end of a process: the benchmark program started again as
// `program --floor PATH`, which runs the floor before anything of Qt is set up.
inline const char* const FloorOption = "--floor";

// In main, first of all: when this run is the floor's process, runs it and gives the exit
// code; else nullopt.
inline std::optional<int> RunFloorIfAsked(int argc, char** argv,
                                          void (*floor)(const QString& path)) {
    if (argc != 3 || std::strcmp(argv[1], FloorOption) != 0)
        return std::nullopt;
    try {
        floor(QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

inline void RunFloorProcess(const QString& path) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(FloorOption), path});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("the C floor failed: " + p.readAllStandardError().toStdString());
}

// `orlevan-admin command path` against the floor (this program's --floor, a whole process as
// well), rounds interleaved: what the tool said, both medians with their ranges, the ratio,
// the peak memory of each.
inline void CompareWithAdmin(const QString& command, const QString& path, const char* floorLabel,
                             int rounds) {
    std::printf("orlevan-admin %s said:\n%s", qPrintable(command),
                qPrintable(RunAdmin({command, path})));
    const std::vector<Runs> runs = Interleaved(rounds, {[&] { RunFloorProcess(path); },
                                                        [&] {
                                                            RunAdmin({command, path});
                                                        }});
    std::printf("end to end, whole processes, %d interleaved rounds:\n", rounds);
    PrintRuns(floorLabel, runs[0]);
    const QByteArray label = "orlevan-admin " + command.toUtf8();
    PrintRuns(label.constData(), runs[1], &runs[0]);
    const double floorPeak = PeakMiBOf(QCoreApplication::applicationFilePath(),
                                       {QString::fromLatin1(FloorOption), path});
    const double toolPeak = AdminPeakMiB({command, path});
    std::printf("  peak memory: the C floor %.1f MiB, %s %.1f MiB\n", floorPeak, label.constData(),
                toolPeak);
}

// The leanest read a C program can make of a query's rows: a connection of its own without
// SQLite's mutex, one call into the statement per cell (its value, whose type and content
// are then read off it). Kept, every value lands in flat
// arrays, as a program that shows the rows must hold them: a type byte and eight bytes per
// cell, texts packed one after another into one buffer (grown by realloc, which moves large
// blocks by remapping them, not by copying).
struct LeanRows {
    unsigned char* types = nullptr;
    std::uint64_t* bits = nullptr; // a number, or the offset of a text in texts
    char* texts = nullptr;
    std::size_t cells = 0, typeRoom = 0, bitRoom = 0, textBytes = 0, textRoom = 0;
    LeanRows() = default;
    LeanRows(const LeanRows&) = delete;
    LeanRows& operator=(const LeanRows&) = delete;
    ~LeanRows() {
        std::free(types);
        std::free(bits);
        std::free(texts);
    }
};

template <class T> inline void LeanGrow(T*& p, std::size_t& room, std::size_t need) {
    if (need <= room)
        return;
    std::size_t grown = std::max<std::size_t>(room * 2, 4096);
    while (grown < need)
        grown *= 2;
    void* q = std::realloc(p, grown * sizeof(T));
    if (!q)
        throw std::bad_alloc();
    p = static_cast<T*>(q);
    room = grown;
}

// Milliseconds to run sql on the file at path and read (or keep, with rows) every value;
// cells counts the values read. With terminated, every kept text ends in a NUL, for a C
// library that takes such texts.
inline double LeanRead(const QString& path, const char* sql, LeanRows* rows, qint64* cells,
                       bool terminated = false) {
    QElapsedTimer clock;
    clock.start();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    const int n = sqlite3_column_count(s);
    qint64 count = 0;
    std::uint64_t seen = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        if (rows) {
            LeanGrow(rows->types, rows->typeRoom, rows->cells + std::size_t(n));
            LeanGrow(rows->bits, rows->bitRoom, rows->cells + std::size_t(n));
        }
        for (int i = 0; i < n; ++i) {
            // One call into the statement per cell; the value's own functions are cheaper.
            sqlite3_value* value = sqlite3_column_value(s, i);
            const int type = sqlite3_value_type(value);
            std::uint64_t bits = 0;
            if (type == SQLITE_INTEGER) {
                const sqlite3_int64 v = sqlite3_value_int64(value);
                std::memcpy(&bits, &v, sizeof bits);
            } else if (type == SQLITE_FLOAT) {
                const double v = sqlite3_value_double(value);
                std::memcpy(&bits, &v, sizeof bits);
            } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
                const void* p = type == SQLITE_TEXT
                                    ? static_cast<const void*>(sqlite3_value_text(value))
                                    : sqlite3_value_blob(value);
                const std::size_t bytes = std::size_t(sqlite3_value_bytes(value));
                if (rows) {
                    const std::size_t end = terminated ? 1 : 0;
                    LeanGrow(rows->texts, rows->textRoom, rows->textBytes + bytes + 4 + end);
                    const std::uint32_t length = std::uint32_t(bytes);
                    std::memcpy(rows->texts + rows->textBytes, &length, 4);
                    if (bytes)
                        std::memcpy(rows->texts + rows->textBytes + 4, p, bytes);
                    if (terminated)
                        rows->texts[rows->textBytes + 4 + bytes] = '\0';
                    bits = rows->textBytes;
                    rows->textBytes += bytes + 4 + end;
                } else {
                    bits = bytes;
                }
            }
            if (rows) {
                rows->types[rows->cells] = static_cast<unsigned char>(type);
                rows->bits[rows->cells] = bits;
                ++rows->cells;
            } else {
                seen += bits;
            }
        }
        count += n;
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    if (!rows && seen == 0 && count > 0)
        std::printf("(every value zero or null)\n");
    *cells = count;
    return ms;
}

} // namespace bench
