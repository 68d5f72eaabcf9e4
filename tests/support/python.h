#pragma once

// Debian's Python 3 (with openpyxl and zipfile) as the tests' independent writer and reader
// of files: a program text run with its arguments and standard input.

#include <QByteArray>
#include <QDebug>
#include <QProcess>
#include <QString>
#include <QStringList>

struct PythonRun {
    bool ok = false;   // finished within a minute with exit status 0
    QByteArray out;    // what it printed
    QByteArray errors; // Python's own messages
};

// A run that fails is also warned about with Python's messages, so that a test reading
// only `out` still says why its comparison fails.
inline PythonRun RunPython(const QString& program, const QStringList& args,
                           const QByteArray& input = QByteArray()) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), program} + args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    PythonRun run;
    run.ok =
        p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    run.out = p.readAllStandardOutput();
    run.errors = p.readAllStandardError();
    if (!run.ok)
        qWarning() << "python:" << run.errors;
    return run;
}
