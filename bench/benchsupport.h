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
#include <cstdio>
#include <cstdlib>
#include <functional>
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
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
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
inline double AdminPeakMiB(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/time"),
            QStringList{QStringLiteral("-f"), QStringLiteral("peak %M"), AdminPath()} + args);
    p.waitForFinished(-1);
    const QStringList lines = QString::fromLocal8Bit(p.readAllStandardError()).split(u'\n');
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("peak ")))
            return line.mid(5).toDouble() / 1024.0;
    // No figure is no figure: a made-up one would read as a measurement.
    throw std::runtime_error("no peak memory: /usr/bin/time (Debian package time) did not "
                             "measure orlevan-admin");
}

// `orlevan-admin command path` against floor, rounds interleaved: what the tool said,
// both medians with their ranges, the ratio, the tool's peak memory.
inline void CompareWithAdmin(const QString& command, const QString& path, const char* floorLabel,
                             const std::function<void()>& floor, int rounds) {
    std::printf("orlevan-admin %s said:\n%s", qPrintable(command),
                qPrintable(RunAdmin({command, path})));
    const std::vector<Runs> runs = Interleaved(rounds, {floor, [&] { RunAdmin({command, path}); }});
    std::printf("end to end, %d interleaved rounds:\n", rounds);
    PrintRuns(floorLabel, runs[0]);
    const QByteArray label = "orlevan-admin " + command.toUtf8();
    PrintRuns(label.constData(), runs[1], &runs[0]);
    std::printf("  peak memory of %s: %.1f MiB\n", label.constData(),
                AdminPeakMiB({command, path}));
}

} // namespace bench
