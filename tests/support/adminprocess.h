#pragma once

// orlevan-admin as a person runs it: a real process of the built tool (ORLEVAN_ADMIN), its
// standard input a closed pipe (never a terminal), waited for, with its exit code and
// everything it wrote.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <fcntl.h>
#include <functional>
#include <pty.h>
#include <unistd.h>
#include <utility>

struct AdminRun {
    int exitCode = -1; // -1: it did not end normally (a signal) or not in time
    QString out;
    QString err; // "timed out" when it had to be killed
};

struct AdminOptions {
    QList<std::pair<QString, QString>> environment; // set beside the test's own
    QString workingDirectory;                       // empty: the test's
    std::function<void()> inChild;                  // run in the child before the tool
    int timeoutMs = 120000;
};

inline QString AdminProgram() {
    return qEnvironmentVariable("ORLEVAN_ADMIN");
}

inline AdminRun RunAdmin(const QStringList& args, const AdminOptions& options = {}) {
    QProcess p;
    if (!options.environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : options.environment)
            env.insert(name, value);
        p.setProcessEnvironment(env);
    }
    if (!options.workingDirectory.isEmpty())
        p.setWorkingDirectory(options.workingDirectory);
    if (options.inChild)
        p.setChildProcessModifier(options.inChild);
    p.start(AdminProgram(), args);
    AdminRun r;
    if (!p.waitForStarted()) {
        r.err = QStringLiteral("cannot start %1: %2").arg(AdminProgram(), p.errorString());
        return r;
    }
    p.closeWriteChannel();
    if (!p.waitForFinished(options.timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A run with one of the tool's standard streams on a pseudo terminal, as on a person's
// console: the tool sees a terminal there, and shown is what came back on it (what the
// tool wrote there, and the echo of what was typed).
enum class TerminalStream { Input, Error };

struct TerminalRun : AdminRun {
    QByteArray shown;
};

inline bool PseudoTerminalAvailable() {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    ::close(master);
    ::close(slave);
    return true;
}

// typed, given what the tool wrote on its standard error so far, answers with what to type
// on the terminal now (nothing: wait).
inline TerminalRun
RunAdminOnTerminal(const QStringList& args, TerminalStream stream,
                   const std::function<QByteArray(const QString& errSoFar)>& typed = {},
                   int timeoutMs = 120000) {
    TerminalRun t;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        t.err = QStringLiteral("openpty failed");
        return t;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    QProcess p;
    p.setChildProcessModifier([slave, master, stream] {
        if (stream == TerminalStream::Input) {
            setsid(); // the terminal becomes the tool's own, as a console is
            dup2(slave, STDIN_FILENO);
        } else {
            dup2(slave, STDERR_FILENO);
        }
        close(master);
    });
    p.start(AdminProgram(), args);
    close(slave);
    const auto drain = [&] {
        char buf[512];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
            t.shown.append(buf, n);
    };
    QElapsedTimer clock;
    clock.start();
    while (p.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        p.waitForReadyRead(50);
        t.err += QString::fromUtf8(p.readAllStandardError());
        drain();
        if (typed) {
            const QByteArray line = typed(t.err);
            if (!line.isEmpty() &&
                write(master, line.constData(), size_t(line.size())) != line.size())
                qFatal("write to the terminal failed");
        }
    }
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished();
        t.err += QStringLiteral("timed out");
    } else {
        t.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    t.out = QString::fromUtf8(p.readAllStandardOutput());
    t.err += QString::fromUtf8(p.readAllStandardError());
    drain();
    close(master);
    return t;
}
