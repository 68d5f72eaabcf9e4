#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Rewrites one part (entry) of the zip package at path in place: the part's content is
// given to edit and what edit gives back takes its place. Only the package's tail is
// written: the part itself, the parts stored after it (moved as they are, compressed bytes
// and all), the directory. The parts before it are not read; in a workbook that is the
// whole sheet. Throws DbError when the file is no zip package this understands (split,
// zip64), holds no such part, or cannot be read or written; the file may then be broken,
// and the caller removes it.
void RewriteZipPart(const QString& path, const QByteArray& name,
                    const std::function<QByteArray(const QByteArray&)>& edit);
