#include "data/profilefile.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cerrno>
#include <iconv.h>
#include <vector>

namespace {

const char* const Gb18030 = "GB18030";

// Runs bytes through one iconv conversion; nullopt on bytes the source charset lacks.
std::optional<QByteArray> convert(const char* to, const char* from, const QByteArray& bytes) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    QByteArray out;
    QByteArray input = bytes; // iconv takes a non-const input pointer
    char* in = input.data();
    size_t inLeft = size_t(input.size());
    std::vector<char> buffer(4 * size_t(input.size()) + 16);
    bool ok = true;
    while (inLeft > 0) {
        char* o = buffer.data();
        size_t oLeft = buffer.size();
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer.data(), qsizetype(buffer.size() - oLeft));
        if (r == size_t(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok)
        return std::nullopt;
    return out;
}

struct Line {
    QByteArray text; // without its line end
    QByteArray end;  // "\r\n", "\n", or empty for a last line without one
};

enum class Encoding { Utf8, Gb18030 };

struct ProfileBytes {
    std::vector<Line> lines;
    Encoding encoding = Encoding::Utf8;
    QByteArray eol = "\n"; // for lines this program adds: the file's first line end
};

bool isUtf8(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString ignored = utf8.decode(bytes);
    Q_UNUSED(ignored);
    return !utf8.hasError();
}

ProfileBytes split(const QByteArray& bytes) {
    ProfileBytes file;
    file.encoding = isUtf8(bytes) ? Encoding::Utf8 : Encoding::Gb18030;
    qsizetype start = 0;
    bool eolKnown = false;
    while (start < bytes.size()) {
        const qsizetype nl = bytes.indexOf('\n', start);
        Line line;
        if (nl < 0) {
            line.text = bytes.mid(start);
            start = bytes.size();
        } else {
            line.text = bytes.mid(start, nl - start);
            line.end = "\n";
            if (line.text.endsWith('\r')) {
                line.text.chop(1);
                line.end = "\r\n";
            }
            start = nl + 1;
            if (!eolKnown) {
                file.eol = line.end;
                eolKnown = true;
            }
        }
        file.lines.push_back(line);
    }
    return file;
}

// A line as text. GB18030 trail bytes include '[', ']' and '=', so lines are decoded
// before they are parsed; a line that does not decode reads as nothing.
QString lineText(const ProfileBytes& file, qsizetype i) {
    QByteArray bytes = file.lines[size_t(i)].text;
    if (i == 0 && bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (file.encoding == Encoding::Utf8)
        return QString::fromUtf8(bytes);
    return DecodeGb18030(bytes).value_or(QString());
}

QByteArray encode(const ProfileBytes& file, const QString& text) {
    return file.encoding == Encoding::Utf8 ? text.toUtf8() : EncodeGb18030(text);
}

bool isSection(const QString& trimmed) {
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

QString sectionName(const QString& trimmed) {
    return isSection(trimmed) ? trimmed.mid(1, trimmed.size() - 2).trimmed() : QString();
}

// The key of a "key=value" line, or empty.
QString keyOf(const QString& trimmed) {
    const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
    return eq <= 0 ? QString() : trimmed.left(eq).trimmed();
}

bool sameName(const QString& a, const QString& b) {
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

std::optional<QByteArray> readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

std::optional<ProfileBytes> load(const QString& path) {
    const auto bytes = readBytes(path);
    if (!bytes)
        return std::nullopt;
    return split(*bytes);
}

// Where the section and the key stand: the section's header line, the key's line, and
// the section's last line that is not blank (where a new key goes after).
struct Place {
    qsizetype section = -1;
    qsizetype key = -1;
    qsizetype lastEntry = -1;
};

Place find(const ProfileBytes& file, const QString& section, const QString& key) {
    Place at;
    for (qsizetype i = 0; i < qsizetype(file.lines.size()); ++i) {
        const QString t = lineText(file, i).trimmed();
        if (isSection(t)) {
            if (at.section >= 0)
                break; // only the first section of the name counts
            if (sameName(sectionName(t), section))
                at.section = at.lastEntry = i;
            continue;
        }
        if (at.section < 0)
            continue;
        if (!t.isEmpty())
            at.lastEntry = i;
        if (sameName(keyOf(t), key)) {
            at.key = i;
            break;
        }
    }
    return at;
}

// Adds a line after position `after` (−1: at the end), giving the line before it the
// line end it may lack.
void insertLine(ProfileBytes& file, qsizetype after, const QByteArray& text) {
    const qsizetype at = after < 0 ? qsizetype(file.lines.size()) : after + 1;
    if (at > 0 && file.lines[size_t(at - 1)].end.isEmpty())
        file.lines[size_t(at - 1)].end = file.eol;
    file.lines.insert(file.lines.begin() + at, Line{text, file.eol});
}

QByteArray join(const ProfileBytes& file) {
    QByteArray bytes;
    for (const Line& l : file.lines)
        bytes += l.text + l.end;
    return bytes;
}

bool store(const QString& path, const QByteArray& bytes) {
    // Whole or not at all where a temporary file can stand beside the settings file; in a
    // folder that cannot take one, the file itself is rewritten.
    QSaveFile out(path);
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace

std::optional<QString> DecodeGb18030ByIconv(const QByteArray& bytes) {
    const auto utf8 = convert("UTF-8", Gb18030, bytes);
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(*utf8);
}

QByteArray EncodeGb18030ByIconv(const QString& text) {
    // Every character has a GB18030 form: the conversion fails only without iconv.
    return convert(Gb18030, "UTF-8", text.toUtf8()).value_or(QByteArray());
}

std::optional<QString> DecodeGb18030(const QByteArray& bytes) {
    QStringDecoder qt(Gb18030);
    if (!qt.isValid())
        return DecodeGb18030ByIconv(bytes);
    const QString text = qt.decode(bytes);
    if (qt.hasError())
        return std::nullopt;
    return text;
}

QByteArray EncodeGb18030(const QString& text) {
    QStringEncoder qt(Gb18030);
    if (!qt.isValid())
        return EncodeGb18030ByIconv(text);
    return qt.encode(text);
}

QString ReadProfileValue(const QString& path, const QString& section, const QString& key) {
    const auto file = load(path);
    if (!file)
        return QString();
    const Place at = find(*file, section, key);
    if (at.key < 0)
        return QString();
    const QString t = lineText(*file, at.key).trimmed();
    QString value = t.mid(t.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (value.size() >= 2 &&
        ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
         (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
        value = value.mid(1, value.size() - 2);
    return value;
}

bool IsOneLineValue(const QString& value) {
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
        if ((control && u != u'\t') || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

bool WriteProfileValue(const QString& path, const QString& section, const QString& key,
                       const QString& value) {
    if (!IsOneLineValue(value) || !IsOneLineValue(key))
        return false;
    const QFileInfo info(path);
    if (info.exists() && (!info.isFile() || !info.isWritable()))
        return false;
    QByteArray before;
    if (info.exists()) {
        const auto bytes = readBytes(path);
        if (!bytes)
            return false; // unreadable: rewriting it would lose its other lines
        before = *bytes;
    }
    ProfileBytes file = split(before);

    const QByteArray entry = encode(file, key + QLatin1Char('=') + value);
    const Place at = find(file, section, key);
    if (at.key >= 0)
        file.lines[size_t(at.key)].text = entry;
    else if (at.section >= 0)
        insertLine(file, at.lastEntry, entry);
    else {
        insertLine(file, -1, encode(file, QLatin1Char('[') + section + QLatin1Char(']')));
        insertLine(file, -1, entry);
    }
    const QByteArray after = join(file);
    if (info.exists() && after == before)
        return true; // already so
    return store(path, after);
}
