#include "data/ini.h"

#include "data/datafolder.h"
#include "data/serverdb.h"
#include "platform/dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace {

const QString kSection = QStringLiteral("UserDefault");
// The profile reader fills 79 bytes of an 80-character buffer, the last being the
// terminating zero: at most 78 bytes of a value come back.
constexpr int kMaxValueBytes = 78;

QString& appDirOverride() {
    static QString dir;
    return dir;
}

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString settingsFile(const QString& file) {
    return file.isEmpty() ? DataDir() + QStringLiteral("UserDefault.ini") : file;
}

QString cutToBytes(const QString& value) {
    QByteArray bytes = value.toUtf8();
    if (bytes.size() <= kMaxValueBytes)
        return value;
    // Never split a character: back off while the first byte left out continues one.
    qsizetype n = kMaxValueBytes;
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
        --n;
    bytes.truncate(n);
    return QString::fromUtf8(bytes);
}

QString sectionName(const QString& trimmedLine) {
    if (trimmedLine.startsWith(QLatin1Char('[')) && trimmedLine.endsWith(QLatin1Char(']')))
        return trimmedLine.mid(1, trimmedLine.size() - 2).trimmed();
    return QString();
}

bool isSection(const QString& trimmedLine) {
    return trimmedLine.startsWith(QLatin1Char('[')) && trimmedLine.endsWith(QLatin1Char(']'));
}

// The key of a "key=value" line, or empty.
QString keyOf(const QString& trimmedLine) {
    const qsizetype eq = trimmedLine.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return QString();
    return trimmedLine.left(eq).trimmed();
}

struct Lines {
    QStringList lines;
    QString eol = QStringLiteral("\n");
    bool bom = false;
};

std::optional<Lines> readLines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    Lines out;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        out.bom = true;
        bytes.remove(0, 3);
    }
    const QString text = QString::fromUtf8(bytes);
    if (text.contains(QLatin1String("\r\n")))
        out.eol = QStringLiteral("\r\n");
    out.lines = text.split(QLatin1Char('\n'));
    for (QString& l : out.lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    if (!out.lines.isEmpty() && out.lines.last().isEmpty())
        out.lines.removeLast(); // the text ended with a line break
    return out;
}

// The value of key in section UserDefault: names compare without letter case, the first
// occurrence wins, blanks around the value and one pair of enclosing quotes are removed.
QString readProfile(const QString& path, const QString& key) {
    const auto file = readLines(path);
    if (!file)
        return QString();
    bool inSection = false;
    for (const QString& line : file->lines) {
        const QString t = line.trimmed();
        if (isSection(t)) {
            if (inSection)
                break;
            inSection = sectionName(t).compare(kSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || keyOf(t).compare(key, Qt::CaseInsensitive) != 0 || keyOf(t).isEmpty())
            continue;
        QString value = t.mid(t.indexOf(QLatin1Char('=')) + 1).trimmed();
        if (value.size() >= 2 &&
            ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
             (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return QString();
}

void writeProfile(const QString& path, const QString& key, const QString& value) {
    const QFileInfo info(path);
    if (info.exists() && (!info.isFile() || !info.isWritable()))
        return; // a read-only settings file is not written, silently
    Lines file = readLines(path).value_or(Lines{});
    const QString entry = key + QLatin1Char('=') + value;

    qsizetype sectionAt = -1;
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        const QString t = file.lines[i].trimmed();
        if (isSection(t) && sectionName(t).compare(kSection, Qt::CaseInsensitive) == 0) {
            sectionAt = i;
            break;
        }
    }
    if (sectionAt < 0) {
        file.lines << QLatin1Char('[') + kSection + QLatin1Char(']') << entry;
    } else {
        qsizetype lastEntry = sectionAt; // the section's last non-blank line
        qsizetype found = -1;
        for (qsizetype i = sectionAt + 1; i < file.lines.size(); ++i) {
            const QString t = file.lines[i].trimmed();
            if (isSection(t))
                break;
            if (!t.isEmpty())
                lastEntry = i;
            if (!keyOf(t).isEmpty() && keyOf(t).compare(key, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        }
        if (found >= 0)
            file.lines[found] = entry;
        else
            file.lines.insert(lastEntry + 1, entry);
    }

    QByteArray bytes = file.bom ? QByteArrayLiteral("\xEF\xBB\xBF") : QByteArray();
    for (const QString& l : file.lines)
        bytes += (l + file.eol).toUtf8();
    // Written whole or not at all: a crash never leaves half a settings file.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return;
    }
    out.commit();
}

bool isExistingFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

QString AppDir() {
    const QString& forced = appDirOverride();
    if (!forced.isEmpty())
        return forced;
    const QString dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return withSlash(dir);
}

void SetAppDirForTesting(const QString& folder) {
    appDirOverride() = folder.isEmpty() ? QString() : withSlash(folder);
}

QString ReadIni(const QString& key, const QString& defaultValue, const QString& file) {
    const QString value = cutToBytes(readProfile(settingsFile(file), key));
    if (file.isEmpty() && !defaultValue.isEmpty() && value.isEmpty()) {
        WriteIni(key, defaultValue);
        return defaultValue;
    }
    return value;
}

void WriteIni(const QString& key, const QString& value, const QString& file) {
    writeProfile(settingsFile(file), key, value);
}

QString FindDbPath() {
    const QString inFolder = DataDir() + QStringLiteral("Data.db");
    if (isExistingFile(inFolder))
        return inFolder;
    const QString remembered = ReadIni(QStringLiteral("DataBaseFilePath"));
    return isExistingFile(remembered) || IsServerLocation(remembered) ? remembered : QString();
}

namespace {

// Whether the answer names a database that can be opened: an existing file, or a server
// that lets us in (its password asked for here). A server's refusal is said once.
bool isUsableLocation(const QString& answer) {
    if (!IsServerLocation(answer))
        return isExistingFile(answer);
    const QString problem = CheckServerLocation(answer);
    if (!problem.isEmpty() && problem != ServerPasswordCancelledText)
        ShowMsg(problem, 64);
    return problem.isEmpty();
}

} // namespace

QString GetDbPath() {
    const QString found = FindDbPath();
    if (!found.isEmpty() && isUsableLocation(found))
        return found;

    QString path = found; // a server that did not answer is offered again
    QString answer;
    for (;;) {
        if (path.isEmpty())
            path = QStringLiteral("/mnt/share/Data.db"); // a network share, as an example
        const auto typed = Dialogs().inputBox(
            QStringLiteral("程序同一目录下没有对应数据库,请输入数据位置!"), MsgTitle, path);
        answer = typed ? typed->trimmed() : QString();
        if (answer.isEmpty()) {
            Dialogs().endProgram(0);
            return QString();
        }
        if (isUsableLocation(answer))
            break;
        path = answer;
    }
    WriteIni(QStringLiteral("DataBaseFilePath"), answer);
    return answer;
}
