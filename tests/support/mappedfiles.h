#pragma once

// The files mapped into this process now (/proc/self/maps), each path once, in the order
// the kernel lists them: what the process has loaded so far.

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QtGlobal>

inline QStringList MappedFiles() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    QStringList files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash >= 0)
            files << QString::fromLocal8Bit(line.mid(slash));
    }
    files.removeDuplicates();
    return files;
}
