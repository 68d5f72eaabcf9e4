#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A profile (INI) file as the settings of this program and of its older installations
// are kept: "[section]" lines and "key=value" lines. A file is read as UTF-8 when its
// bytes are UTF-8 (with or without a byte-order mark) and otherwise as the Chinese ANSI
// code page (GBK, read and written as its superset GB18030). Section and key names
// compare without letter case; the first occurrence counts.

// The value of key in section, blanks around it and one pair of enclosing quotes
// removed; empty when the file, the section or the key is missing.
QString ReadProfileValue(const QString& path, const QString& section, const QString& key);

// Whether value can be stored as one line: no line break or other control character
// (a tab is kept).
bool IsOneLineValue(const QString& value);

// Stores key=value in section. Only the line of the key changes (or one line is
// inserted at the end of the section, or the section is appended); every other byte of
// the file stays as it was, in the file's own encoding. Written through a temporary file
// beside it where its folder allows, in place otherwise. A value that is not one line is
// never written. Returns false when nothing could be written.
bool WriteProfileValue(const QString& path, const QString& section, const QString& key,
                       const QString& value);

// The Chinese ANSI code page: decoding fails on bytes that are not GB18030. Qt's own
// converter serves where Qt was built with ICU, the C library's iconv otherwise.
std::optional<QString> DecodeGb18030(const QByteArray& bytes);
QByteArray EncodeGb18030(const QString& text);
// The iconv route on its own, for the tests of a build whose Qt has the converter.
std::optional<QString> DecodeGb18030ByIconv(const QByteArray& bytes);
QByteArray EncodeGb18030ByIconv(const QString& text);
