#pragma once

// orlevan-admin as a person runs it: a real process of the built tool (ORLEVAN_ADMIN), its
// standard input a closed pipe (never a terminal), waited for, with its exit code and
// everything it wrote.

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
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
