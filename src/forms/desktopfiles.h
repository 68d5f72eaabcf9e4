#pragma once

#include <QString>

// Opens the file with the desktop's program for its type (a MIME type such as
// "application/pdf"). When the desktop has none, noProgramMessage is shown with the
// file's path for %1, so the user knows where the file is.
void OpenWithDesktopProgram(const QString& path, const QString& mimeType,
                            const QString& noProgramMessage);

// The text with the characters a file name cannot hold (folder separators, ':', control
// characters) replaced by '_'.
QString FileNameSafe(QString text);
