/*
 * Turns delimited text into rows of cells and sends a workbook path to the XLSX reader instead.
 * For a CSV file the bytes pass through a fixed chain: the encoding is settled first, then the
 * bytes are decoded, then the separator is settled on the decoded text, then the text is split. A
 * choice in the caller's options takes the place of the detected one. The functions share no
 * state, so a step can also be used alone, for example to split text that was never in a file. Bad
 * input ends in a DbError that gives a line or row counted from 1.
 */
#include "sheetfile/sheetfile.h"

#include "platform/dberror.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <iconv.h>

// A table without rows has 0 columns.
int SheetData::columnCount() const {
    std::size_t widest = 0;
    for (const SheetRow& row : rows)
        widest = std::max(widest, row.size());
    return int(widest);
}

QString TextEncodingName(TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? QStringLiteral("UTF-8") : QStringLiteral("GB18030");
}

// Blanks around the name are ignored too. The two older Chinese names lead to the GB18030 decoder,
// which reads their bytes as well.
std::optional<TextEncoding> TextEncodingNamed(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("utf-8") || n == QLatin1String("utf8"))
        return TextEncoding::Utf8;
    if (n == QLatin1String("gb18030") || n == QLatin1String("gbk") || n == QLatin1String("gb2312"))
        return TextEncoding::Gb18030;
    return std::nullopt;
}

namespace {

constexpr char Bom[] = "\xEF\xBB\xBF";

bool startsWithBom(QByteArrayView bytes) {
    return bytes.startsWith(QByteArrayView(Bom, 3));
}

// The offset of the first byte that does not belong to a well-formed UTF-8 sequence
// (overlong forms, surrogates and values past U+10FFFF included), or -1.
qsizetype firstInvalidUtf8(QByteArrayView bytes) {
    // Bytes are compared as unsigned, because a plain char may be signed and 0xE2 would then be
    // negative.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        // The smallest code point that needs this many bytes. A smaller result is an overlong
        // form: E0 80 80 decodes to 0, below 0x800, and is refused.
        unsigned lowest = 0;
        unsigned cp = 0;
        // C0 and C1 are left out since they could only begin overlong forms of ASCII, and a lone
        // continuation byte (80 to BF) matches no branch either.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1, lowest = 0x80, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, lowest = 0x800, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, lowest = 0x10000, cp = c & 0x07;
        } else {
            return i;
        }
        for (int k = 1; k <= more; ++k) {
            // A sequence cut off by the end of the bytes is invalid too. The offset returned is
            // that of its first byte.
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return i;
            // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC,
            // the euro sign.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return i;
        i += more + 1;
    }
    return -1;
}

int lineAt(QByteArrayView bytes, qsizetype offset) {
    // Counts the line feeds before offset, so offset must lie within bytes; line numbers start at
    // 1.
    return int(std::count(bytes.begin(), bytes.begin() + offset, '\n')) + 1;
}

[[noreturn]] void unreadable(QByteArrayView bytes, qsizetype offset, TextEncoding encoding) {
    throw DbError(QStringLiteral("第 %1 行有不能按 %2 读取的字节,请换一种编码")
                      .arg(lineAt(bytes, offset))
                      .arg(TextEncodingName(encoding)));
}

QString decodeGb18030(QByteArrayView bytes) {
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == iconv_t(-1))
        throw DbError(QStringLiteral("系统不能读取 GB18030 编码的文本"));
    // GB18030 takes at most four bytes per character, UTF-8 at most four as well.
    QByteArray out(bytes.size() * 2 + 4, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = std::size_t(bytes.size());
    char* o = out.data();
    std::size_t outLeft = std::size_t(out.size());
    // iconv moves in and o forward as it converts, so afterwards they show where it stopped and
    // how much it wrote.
    const std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    // Saved before iconv_close, which may change errno.
    const int err = errno;
    iconv_close(cd);
    if (r == std::size_t(-1)) {
        const qsizetype offset = in - bytes.data();
        // EILSEQ is an impossible sequence, EINVAL one cut off at the end of the input; both leave
        // in at its start, which gives the line for the message.
        if (err == EILSEQ || err == EINVAL)
            unreadable(bytes, offset, TextEncoding::Gb18030);
        throw DbError(QStringLiteral("无法转换文本的编码"));
    }
    out.truncate(o - out.data());
    return QString::fromUtf8(out);
}

} // namespace

TextEncoding DetectEncoding(QByteArrayView bytes) {
    // Plain ASCII is valid UTF-8 and so counts as UTF-8.
    if (startsWithBom(bytes) || firstInvalidUtf8(bytes) < 0)
        return TextEncoding::Utf8;
    return TextEncoding::Gb18030;
}

QString DecodeText(QByteArrayView bytes, TextEncoding encoding) {
    if (encoding == TextEncoding::Gb18030)
        return decodeGb18030(bytes);
    const QByteArrayView body = startsWithBom(bytes) ? bytes.sliced(3) : bytes;
    // Checked before converting, because QString::fromUtf8 would put replacement characters in
    // place of bad bytes without reporting them.
    const qsizetype bad = firstInvalidUtf8(body);
    if (bad >= 0)
        unreadable(body, bad, encoding);
    return QString::fromUtf8(body);
}

QChar DetectSeparator(const QString& text) {
    int tabs = 0, semicolons = 0, commas = 0;
    bool quoted = false;
    for (const QChar c : text) {
        // A doubled quote flips the state twice and so leaves it as it was. Separators and line
        // breaks inside quotes are passed over.
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u'\t')
            ++tabs;
        else if (!quoted && c == u';')
            ++semicolons;
        else if (!quoted && c == u',')
            ++commas;
    }
    // Tab wins a tie, while a semicolon must outnumber the commas: "a;b,c" has one of both and is
    // split at the comma.
    if (tabs > 0 && tabs >= semicolons && tabs >= commas)
        return u'\t';
    if (semicolons > commas)
        return u';';
    return u',';
}

SheetData ParseDelimited(const QString& text, QChar separator) {
    SheetData data;
    const qsizetype n = text.size();
    if (n == 0)
        return data;
    const QStringView all(text);
    // The end of the unquoted text that starts at from: a separator, a line break or the end.
    auto plainEnd = [&](qsizetype from) {
        while (from < n) {
            const QChar c = all[from];
            if (c == separator || c == u'\n' || c == u'\r')
                break;
            ++from;
        }
        return from;
    };
    SheetRow row;
    // At the top of the loop i is below n, so all[i] can be read; the steps that move i past a
    // field or break leave the loop when they reach n.
    qsizetype i = 0;
    while (true) {
        QString field;
        // A quote opens a quoted field only as the first character; later in an unquoted field it
        // is ordinary text.
        if (all[i] == u'"') {
            // The message names the record where the quote opened. Line breaks inside quoted
            // fields do not add to this number.
            const int quoteRow = int(data.rows.size()) + 1;
            ++i;
            while (true) {
                const qsizetype q = text.indexOf(u'"', i);
                if (q < 0)
                    throw DbError(QStringLiteral("第 %1 行的引号没有结束").arg(quoteRow));
                field += all.mid(i, q - i);
                i = q + 1;
                // Two quotes in a row stand for one and the field goes on. For "a""b"x the field
                // grows from a to a" to a"b, and the x after the closing quote makes it a"bx.
                if (i < n && all[i] == u'"') {
                    field += u'"';
                    ++i;
                    continue;
                }
                break;
            }
            // Text after the closing quote stays with its field, as spreadsheet programs
            // keep it.
            const qsizetype end = plainEnd(i);
            field += all.mid(i, end - i);
            i = end;
        } else {
            const qsizetype end = plainEnd(i);
            field = text.mid(i, end - i);
            i = end;
        }
        SheetCell cell;
        // A quoted empty field is Empty as well, and a blank line becomes a row with one Empty
        // cell.
        cell.kind = field.isEmpty() ? CellKind::Empty : CellKind::Text;
        cell.text = std::move(field);
        row.push_back(std::move(cell));
        if (i >= n) {
            data.rows.push_back(std::move(row));
            break;
        }
        const QChar c = all[i];
        if (c == separator) {
            ++i;
            if (i >= n) { // a separator at the very end: one more, empty field
                row.push_back({});
                data.rows.push_back(std::move(row));
                break;
            }
            continue;
        }
        // CRLF is stepped over as one break; a lone CR or LF also ends the row.
        i += c == u'\r' && i + 1 < n && all[i + 1] == u'\n' ? 2 : 1;
        data.rows.push_back(std::move(row));
        row = {};
        if (i >= n)
            break; // a final line break adds no row
    }
    return data;
}

SheetData ReadCsvFile(const QString& path, const CsvOptions& options, CsvFormat* used) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("无法打开文件“%1”").arg(QFileInfo(path).fileName()));
    const QByteArray bytes = file.readAll();
    CsvFormat format;
    format.encoding = options.encoding.value_or(DetectEncoding(bytes));
    const QString text = DecodeText(bytes, format.encoding);
    format.separator = options.separator.value_or(DetectSeparator(text));
    SheetData data = ParseDelimited(text, format.separator);
    // Written after the parse has succeeded, so a throw leaves the caller's value untouched.
    if (used)
        *used = format;
    return data;
}

bool IsXlsxFile(const QString& path) {
    return path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
}

SheetData ReadSheetFile(const QString& path, const SheetFileOptions& options, CsvFormat* used) {
    // A workbook has no encoding or separator to report, so used is not written here.
    if (IsXlsxFile(path))
        return ReadXlsxFile(path, options.sheet);
    return ReadCsvFile(path, options.csv, used);
}

std::optional<double> ParseNumber(QStringView text) {
    text = text.trimmed();
    // std::from_chars takes a leading minus but no leading plus, so the plus is dropped first.
    if (text.startsWith(u'+'))
        text = text.sliced(1);
    // The limit matches the buffer below, which therefore cannot overflow.
    if (text.isEmpty() || text.size() > 400)
        return std::nullopt;
    char ascii[400]; // read only as far as it is filled
    ascii[0] = 0;
    qsizetype n = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Letters other than e and E are refused here, which keeps out the "inf" and "nan" that
        // from_chars would accept.
        if (!((u >= u'0' && u <= u'9') || u == u'.' || u == u'e' || u == u'E' || u == u'-' ||
              u == u'+'))
            return std::nullopt;
        ascii[n++] = char(u);
    }
    const char* first = ascii[0] == '-' ? ascii + 1 : ascii;
    if (first == ascii + n || !(std::isdigit((unsigned char)*first) || *first == '.'))
        return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(ascii, ascii + n, value, std::chars_format::general);
    // The whole text must be used up: "1-2" stops after the 1 and is refused, and "1e400" fails as
    // out of range.
    if (ec != std::errc() || end != ascii + n)
        return std::nullopt;
    return value;
}
