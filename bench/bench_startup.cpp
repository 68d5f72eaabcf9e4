// Start to the painted login window: the program (a copy in a folder of its own, with its
// fonts.conf and a new database beside it, as installed programs find theirs) against a
// Qt Widgets hello world (startup_hello, the floor), whole process against whole process,
// in interleaved rounds. Beside them, for the reading of the gap, the login window's look
// in Qt Widgets alone (startup_loginlook: the same widgets, picture and Song face, no
// database, no setting, none of the program's layers): the program against it is what
// those layers cost, it against the floor what the window's look costs. Each stops itself
// once its window is painted (ORLEVAN_STOP_AT_FIRST_PAINT for the program); the time runs
// from the start of the process to that stop, and the shared objects then mapped are
// counted from /proc/<pid>/maps. Run it with the platform to measure (QT_QPA_PLATFORM, or
// under xvfb-run for X11).
//
//   bench_startup [--rounds R] [--list]

#include "benchsupport.h"

#include <QFile>
#include <QSet>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Start {
    double seconds = 0;
    QStringList objects; // the shared objects mapped when painted
};

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QStringList MappedObjects(pid_t pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the maps of the started program");
    QSet<QString> found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = int(line.indexOf('/'));
        if (slash < 0)
            continue;
        const QByteArray path = line.mid(slash);
        const QByteArray file = path.mid(path.lastIndexOf('/') + 1);
        if (file.endsWith(".so") || file.contains(".so."))
            found.insert(QString::fromLocal8Bit(path));
    }
    QStringList out(found.begin(), found.end());
    out.sort();
    return out;
}

// Starts program, waits for it to stop at its first paint, counts, lets it quit.
Start Run(const QString& program) {
    const QByteArray path = QFile::encodeName(program);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    Start s;
    const double began = Now();
    pid_t pid = 0;
    if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start " + program.toStdString());
    int status = 0;
    if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status))
        throw std::runtime_error(program.toStdString() + " ended before its window was painted");
    s.seconds = Now() - began;
    s.objects = MappedObjects(pid);
    kill(pid, SIGCONT);
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(program.toStdString() + " did not quit cleanly");
    return s;
}

void Copy(const QString& from, const QString& to) {
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy " + from.toStdString());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int rounds = bench::TakeRounds(args, 21);
    const bool list = args.contains(QStringLiteral("--list"));
    try {
        // The program's folder: bin with the program and its database, share/orlevan with
        // the font mapping, as the program finds them when installed.
        QTemporaryDir dir;
        QDir root(dir.path());
        root.mkpath(QStringLiteral("bin"));
        root.mkpath(QStringLiteral("share/orlevan"));
        const QDir build(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
        const QString program = root.filePath(QStringLiteral("bin/orlevan"));
        Copy(build.filePath(QStringLiteral("bin/orlevan")), program);
        Copy(build.filePath(QStringLiteral("share/orlevan/fonts.conf")),
             root.filePath(QStringLiteral("share/orlevan/fonts.conf")));
        QFile pw(root.filePath(QStringLiteral("pw.txt")));
        if (!pw.open(QIODevice::WriteOnly) || pw.write("bench\n") != 6)
            throw std::runtime_error("cannot write the password file");
        pw.close();
        bench::RunAdmin({QStringLiteral("init"), root.filePath(QStringLiteral("bin/Data.db")),
                         QStringLiteral("--admin-password-file"), pw.fileName()});
        const QString hello =
            QCoreApplication::applicationDirPath() + QStringLiteral("/startup_hello");
        const QString look =
            QCoreApplication::applicationDirPath() + QStringLiteral("/startup_loginlook");
        qputenv("ORLEVAN_STOP_AT_FIRST_PAINT", "1");

        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        std::printf("start to the painted window, %d interleaved rounds, platform %s, %ld cores\n",
                    rounds, platform.isEmpty() ? "(default)" : platform.constData(),
                    sysconf(_SC_NPROCESSORS_ONLN));
        // The first start of each reads the files from disk.
        const QString programs[3] = {hello, look, program};
        for (const QString& p : programs)
            Run(p);
        bench::Runs runs[3];
        Start last[3];
        for (int r = 0; r < rounds; ++r) {
            // The order turns, so none always runs on another's warm caches.
            for (int k = 0; k < 3; ++k) {
                const int which = (r + k) % 3;
                last[which] = Run(programs[which]);
                runs[which].seconds.push_back(last[which].seconds);
            }
        }
        const bench::Runs& helloRuns = runs[0];
        const bench::Runs& lookRuns = runs[1];
        const bench::Runs& programRuns = runs[2];
        const Start& helloLast = last[0];
        const Start& programLast = last[2];
        const auto print = [](const char* label, const bench::Runs& r) {
            std::printf("  %-40s median %6.1f ms  (%.1f .. %.1f)", label, r.median() * 1e3,
                        r.min() * 1e3, r.max() * 1e3);
        };
        print("Qt Widgets hello world (floor)", helloRuns);
        std::printf("\n");
        print("the login window's look in Qt alone", lookRuns);
        std::printf("  %.2fx the floor\n", lookRuns.median() / helloRuns.median());
        print("orlevan, to the painted login window", programRuns);
        std::printf("  %.2fx the floor, %.2fx the look alone\n",
                    programRuns.median() / helloRuns.median(),
                    programRuns.median() / lookRuns.median());
        std::printf("  shared objects mapped when painted: hello world %lld, the look alone %lld, "
                    "orlevan %lld\n",
                    qlonglong(helloLast.objects.size()), qlonglong(last[1].objects.size()),
                    qlonglong(programLast.objects.size()));
        double load[3] = {0, 0, 0};
        if (getloadavg(load, 3) == 3)
            std::printf("  load average %.1f %.1f %.1f\n", load[0], load[1], load[2]);
        if (list) {
            const QSet<QString> floor(helloLast.objects.begin(), helloLast.objects.end());
            std::printf("  mapped by orlevan beyond the hello world:\n");
            for (const QString& o : programLast.objects)
                if (!floor.contains(o))
                    std::printf("    %s\n", qPrintable(o));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_startup: %s\n", e.what());
        return 1;
    }
    return 0;
}
