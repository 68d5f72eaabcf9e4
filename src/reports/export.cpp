#include "reports/export.h"

#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/session.h"
#include "data/sheetcolumns.h"
#include "data/valuetypes.h"
#include "forms/desktopfiles.h"
#include "forms/progressdialog.h"
#include "platform/dberror.h"
#include "platform/dialogs.h"
#include "reports/zippart.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <optional>
#include <vector>
#include <xlsxwriter.h>

namespace {

// libxlsxwriter writes numbers with the C library, whose decimal point follows the locale:
// under a comma-decimal one its "1,5" makes the workbook unreadable. While the workbook is
// written, this thread's numbers follow the C locale (the program sets it at start, but a
// caller that did not is not to write a broken file).
class CNumbers {
public:
    CNumbers() {
        m_c = newlocale(LC_NUMERIC_MASK, "C", duplocale(uselocale(nullptr)));
        if (m_c)
            m_before = uselocale(m_c);
    }
    ~CNumbers() {
        if (!m_c)
            return;
        uselocale(m_before);
        freelocale(m_c);
    }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    locale_t m_c = nullptr;
    locale_t m_before = nullptr;
};

// Owns the workbook until it is closed, so that every path out of WriteXlsx closes it
// (libxlsxwriter writes the file and frees the workbook in workbook_close).
class Workbook {
public:
    explicit Workbook(const QString& path) : m_path(path) {
        const QByteArray file = QFile::encodeName(path);
        // Rows go to the file as they are written, so memory stays flat however long the
        // list; the rows are written in order, which is all this mode asks.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        m_book = workbook_new_opt(file.constData(), &options);
        if (!m_book)
            throw DbError(QStringLiteral("无法创建电子表格文件 %1").arg(path));
    }
    ~Workbook() {
        if (m_book) {
            workbook_close(m_book);
            QFile::remove(m_path); // only reached when writing failed
        }
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return m_book; }
    void close() {
        const lxw_error err = workbook_close(m_book);
        m_book = nullptr;
        if (err != LXW_NO_ERROR) {
            QFile::remove(m_path);
            throw DbError(QStringLiteral("无法写入电子表格文件 %1: %2")
                              .arg(m_path, QString::fromUtf8(lxw_strerror(err))));
        }
    }

private:
    QString m_path;
    lxw_workbook* m_book = nullptr;
};

void check(lxw_error err, int row, int column) {
    if (err != LXW_NO_ERROR)
        throw DbError(QStringLiteral("无法写入电子表格的第 %1 行第 %2 列: %3")
                          .arg(row + 1)
                          .arg(column + 1)
                          .arg(QString::fromUtf8(lxw_strerror(err))));
}

const QString DateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A date value as the sheet receives it, in the one fixed form; nullopt for other values
// (a text that looks like a date is a text: the layout keeps no dates).
std::optional<QString> dateText(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(DateFormat);
    case QMetaType::QDate:
        return v.toDate().startOfDay().toString(DateFormat);
    default:
        return std::nullopt;
    }
}

QString cellText(const QVariant& v) {
    if (auto date = dateText(v))
        return *date;
    return v.toString();
}

// Width in character cells: wide (CJK) characters take two.
int displayWidth(const QString& text) {
    int w = 0;
    for (QChar c : text)
        w += c.unicode() >= 0x1100 ? 2 : 1;
    return w;
}

// The most characters a cell holds (libxlsxwriter refuses a longer text).
constexpr qsizetype CellTextLimit = 32767;

// A text as a cell holds it: the format's own escapes for what XML cannot carry (an
// embedded NUL) and for an underscore that opens a _xHHHH_ pattern, which spreadsheet
// programs would read as an escape; at most the sheet's limit of characters, counted as
// libxlsxwriter counts them. cut says whether the text had to be cut.
QByteArray cellString(const QString& text, bool* cut) {
    // Most texts hold nothing to escape or count apart: they go as they are.
    if (text.size() <= CellTextLimit && std::none_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() < 0x20 ? c != u'\t' && c != u'\n' : c == u'_' || c.isSurrogate();
        })) {
        *cut = false;
        return text.toUtf8();
    }
    QByteArray out;
    out.reserve(text.size() + 8);
    qsizetype characters = 0;
    *cut = false;
    const auto isHex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QByteArray piece;
        qsizetype counted = 1;
        if (text[i] == u'\0') {
            piece = "_x0000_";
            counted = 7;
        } else if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' &&
                   isHex(text[i + 2]) && isHex(text[i + 3]) && isHex(text[i + 4]) &&
                   isHex(text[i + 5]) && text[i + 6] == u'_') {
            piece = "_x005F_";
            counted = 7;
        } else if (text[i].unicode() < 0x20 && text[i] != u'\t' && text[i] != u'\n') {
            // libxlsxwriter escapes these itself: seven characters in its count.
            piece = text.mid(i, 1).toUtf8();
            counted = 7;
        } else {
            piece = text.mid(i, width).toUtf8();
        }
        if (characters + counted > CellTextLimit) {
            *cut = true;
            break;
        }
        out += piece;
        characters += counted;
        i += width;
    }
    return out;
}

// Whether libxlsxwriter's number form (16 significant digits) reads back as exactly d.
bool numberKeepsExactly(double d) {
    if (!std::isfinite(d))
        return false;
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 16);
    double back = 0;
    const auto read = std::from_chars(text, written.ptr, back);
    return read.ec == std::errc() && back == d && std::signbit(back) == std::signbit(d);
}

// What a finite double takes in the sheet, from one shortest conversion: whether it goes
// as a number (as numberKeepsExactly) and the width of the text the program shows for it
// (Qt's shortest form: plain or with an exponent, whichever is shorter; zero unsigned).
struct RealForm {
    bool exact = false;
    int width = 0;
};
RealForm realForm(double d) {
    char text[40];
    const char* end = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific).ptr;
    const bool negative = text[0] == '-';
    const char* digits = text + negative;
    const char* e = static_cast<const char*>(std::memchr(digits, 'e', std::size_t(end - digits)));
    const int count = int(e - digits) - (e - digits > 1 ? 1 : 0); // the point is no digit
    int exponent = 0;
    std::from_chars(e + 1 + (e[1] == '+'), end, exponent);
    // A shortest form of up to 16 digits is one that 16 digits round to, unless d is a
    // power of two (its lower neighbour is nearer): those are checked in full.
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    constexpr std::uint64_t Fraction = (std::uint64_t(1) << 52) - 1;
    RealForm form;
    form.exact = count <= 16 && (bits & Fraction) != 0 ? true : numberKeepsExactly(d);
    if (d == 0) {
        form.width = 1;
        return form;
    }
    const int point = exponent + 1; // digits before the point
    const int plain = point <= 0 ? 2 - point + count : point < count ? count + 1 : point;
    const int withExponent = count + (count > 1) + 2 + (std::abs(exponent) >= 100 ? 3 : 2);
    form.width = int(negative) + std::min(plain, withExponent);
    return form;
}

// A whole number as the sheet takes it: a number within the doubles' exact range (to
// 2^53), else its digits as text. Gives the width of its digits.
constexpr qlonglong ExactInteger = qlonglong(1) << 53;
int writeInteger(lxw_worksheet* sheet, int row, int column, qlonglong n) {
    char digits[24];
    char* const end = std::to_chars(digits, digits + sizeof digits - 1, n).ptr;
    if (n >= -ExactInteger && n <= ExactInteger) {
        check(worksheet_write_number(sheet, row, column, double(n), nullptr), row, column);
    } else {
        *end = '\0';
        check(worksheet_write_string(sheet, row, column, digits, nullptr), row, column);
    }
    return int(end - digits);
}

// A finite double as the sheet takes it (see writeCell); gives its width.
int writeReal(lxw_worksheet* sheet, int row, int column, double d) {
    const RealForm form = realForm(d);
    if (form.exact) {
        check(worksheet_write_number(sheet, row, column, d, nullptr), row, column);
    } else {
        const QByteArray text = ExactText(d);
        check(worksheet_write_string(sheet, row, column, text.constData(), nullptr), row, column);
    }
    return form.width;
}

// Hands the value to its cell unchanged: numbers as numbers where the sheet's number
// form keeps them exactly, else as their exact text (an integer beyond 2^53, a double that
// needs 17 digits, an infinity or NaN); bytes as hexadecimal text (0x0102). Returns
// whether the text had to be cut at the sheet's limit.
bool writeCell(lxw_worksheet* sheet, int row, int column, const QVariant& v,
               lxw_format* format = nullptr) {
    if (v.isNull())
        return false; // a null leaves the cell empty
    lxw_error err = LXW_NO_ERROR;
    bool cut = false;
    const auto writeText = [&](const QString& text) {
        const QByteArray cell = cellString(text, &cut);
        err = worksheet_write_string(sheet, row, column, cell.constData(), format);
    };
    if (auto date = dateText(v)) {
        writeText(*date);
    } else if (v.typeId() == QMetaType::Bool) {
        err = worksheet_write_boolean(sheet, row, column, v.toBool(), nullptr);
    } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        if (numberKeepsExactly(d))
            err = worksheet_write_number(sheet, row, column, d, nullptr);
        else
            writeText(QString::fromLatin1(ExactText(d)));
    } else if (IsNumberType(v.typeId())) {
        // A server's driver gives a positive bigint as an unsigned number.
        const bool isUnsigned =
            v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong;
        constexpr qlonglong Exact = qlonglong(1) << 53; // a double holds every integer to here
        const qulonglong u = v.toULongLong();
        const qlonglong n = v.toLongLong();
        if (isUnsigned ? u <= qulonglong(Exact) : n >= -Exact && n <= Exact)
            err = worksheet_write_number(sheet, row, column, isUnsigned ? double(u) : double(n),
                                         nullptr);
        else
            writeText(isUnsigned ? QString::number(u) : QString::number(n));
    } else if (v.typeId() == QMetaType::QByteArray) {
        writeText(QStringLiteral("0x") + QString::fromLatin1(v.toByteArray().toHex().toUpper()));
    } else {
        writeText(v.toString());
    }
    check(err, row, column);
    return cut;
}

// The look of the sheet: the header row bold on a light fill, as a table's head; a text
// with line breaks wrapped in its cell, from the cell's top.
struct SheetFormats {
    lxw_format* header = nullptr;
    lxw_format* wrapped = nullptr;
};

SheetFormats addFormats(lxw_workbook* book) {
    SheetFormats f;
    f.header = workbook_add_format(book);
    format_set_bold(f.header);
    format_set_pattern(f.header, LXW_PATTERN_SOLID);
    format_set_bg_color(f.header, 0xE8E8E8);
    format_set_bottom(f.header, LXW_BORDER_THIN);
    f.wrapped = workbook_add_format(book);
    format_set_text_wrap(f.wrapped);
    format_set_align(f.wrapped, LXW_ALIGN_VERTICAL_TOP);
    return f;
}

// The lines a text takes in its cell: CR LF, CR and LF each end one; a line longer than
// the widest column wraps. One line for a text without breaks.
constexpr int WidestColumn = 62;    // characters, as the columns are set below
constexpr double LineHeight = 15.0; // points, the sheet's default row
constexpr int MostLines = 20;       // a taller row helps nobody read the list
int lineCount(const QString& text) {
    int lines = 0;
    int width = 0;
    const auto endLine = [&] {
        lines += std::max(1, (width + WidestColumn - 1) / WidestColumn);
        width = 0;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            endLine();
        } else {
            width += c.unicode() >= 0x1100 ? 2 : 1;
        }
    }
    endLine();
    return lines;
}

// libxlsxwriter names another program in the package's app part, its last: that part is
// written anew, naming this program; the sheet before it stays as written.
void nameThisProgram(const QString& path) {
    RewriteZipPart(path, "docProps/app.xml", [](QByteArray xml) {
        return xml.replace("<Application>Microsoft Excel</Application>",
                           "<Application>Orlevan</Application>");
    });
}

// The text a value holds, without a copy; nullptr for any other value.
const QString* textOf(const QVariant& v) {
    return v.typeId() == QMetaType::QString ? static_cast<const QString*>(v.constData()) : nullptr;
}

bool hasLineBreak(const QVariant& v) {
    const QString* text = textOf(v);
    return text && (text->contains(u'\n') || text->contains(u'\r'));
}

// The display width of UTF-8 text that goes to its cell as it is (as cellString would
// give it) on one line: by UTF-16 unit, wide (CJK) characters taking two. -1 for a text
// that does not: a line break or other control character, an underscore, a character
// beyond the basic plane, more than the limit.
int plainWidth(QByteArrayView text) {
    if (text.size() > CellTextLimit)
        return -1;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    int w = 0;
    while (p < end) {
        const unsigned u = *p;
        if (u < 0x80) {
            if ((u < 0x20 && u != '\t') || u == '_')
                return -1;
            ++w;
            ++p;
        } else if (u < 0xE0) {
            ++w; // up to U+07FF
            p += 2;
        } else if (u < 0xF0 && end - p >= 3) {
            const unsigned high = ((u & 0x0F) << 12) | (unsigned(p[1] & 0x3F) << 6);
            w += high >= 0x1100 ? 2 : 1;
            p += 3;
        } else {
            return -1;
        }
    }
    return w;
}

// displayWidth(cellText(v)), without making the text where it is known.
int cellWidth(const QVariant& v) {
    if (const QString* text = textOf(v))
        return displayWidth(*text);
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        char digits[24];
        return int(std::to_chars(digits, digits + sizeof digits, v.toLongLong()).ptr - digits);
    }
    return displayWidth(cellText(v));
}

} // namespace

QString WriteXlsx(const Recordset& rs, const QString& path, WorkProgress* observer,
                  const QString& title, QList<XlsxCell>* cutCells, const QString& author) {
    const ProgressReport progress(observer);
    if (cutCells)
        cutCells->clear();
    if (rs.RecordCount() == 0)
        return QString();

    const CNumbers cNumbers;
    Workbook book(path);
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), nullptr);
    if (!sheet)
        throw DbError(QStringLiteral("无法创建电子表格文件 %1").arg(path));
    const SheetFormats formats = addFormats(book.get());
    // What the file says about itself: what it lists, who made it from which database.
    // (libxlsxwriter copies the texts; its fields are not const.)
    QByteArray titleText =
        (title.isEmpty() ? (rs.tableName().isEmpty() ? QStringLiteral("明细") : rs.tableName())
                         : title)
            .toUtf8();
    QByteArray authorText = author.toUtf8();
    QByteArray database = DatabaseDescription().toUtf8();
    QByteArray subject = QStringLiteral("Orlevan 导出的明细").toUtf8();
    lxw_doc_properties properties{};
    properties.title = titleText.data();
    properties.subject = subject.data();
    properties.author = authorText.data();
    properties.company = database.data();
    properties.comments = database.data();
    workbook_set_properties(book.get(), &properties);

    const QList<SheetColumn> sheetColumns = SheetColumns(rs);
    const int columns = int(sheetColumns.size());
    std::vector<int> widths(columns, 8);
    for (int i = 0; i < columns; ++i) {
        const QString& name = sheetColumns[i].name;
        const QByteArray text = name.toUtf8();
        check(worksheet_write_string(sheet, 0, i, text.constData(), formats.header), 0, i);
        widths[i] = std::max(widths[i], displayWidth(name));
    }

    const int records = rs.RecordCount();
    progress.stage(WorkStage::Writing, records);
    // One row's values, each read once: numbers and plain texts as the rows keep them
    // (texts undecoded), the rest as values.
    std::vector<CellStore::Kept> kept(static_cast<std::size_t>(columns));
    std::vector<QVariant> values(static_cast<std::size_t>(columns));
    std::vector<int> plainWidths(static_cast<std::size_t>(columns));
    std::vector<char> breaks(static_cast<std::size_t>(columns));
    std::vector<char> cell(64);
    for (int j = 0; j < records; ++j) {
        if (j % 256 == 0)
            progress.advance(j);
        // A row whose texts hold line breaks gets the height of its longest (the row's
        // height goes before its cells, as the file is written row by row). The rows are
        // read in place: the window's current record stays where it is.
        int lines = 1;
        for (int k = 0; k < columns; ++k) {
            CellStore::Kept& c = kept[std::size_t(k)];
            c = rs.keptAt(j, sheetColumns[k].field);
            if (c.kind == CellStore::Kept::Utf8 &&
                (plainWidths[std::size_t(k)] = plainWidth(c.utf8)) < 0)
                c.kind = CellStore::Kept::Other;
            else if (c.kind == CellStore::Kept::Real && !std::isfinite(c.real))
                c.kind = CellStore::Kept::Other;
            if (c.kind != CellStore::Kept::Other)
                continue;
            values[std::size_t(k)] = rs.valueAt(j, sheetColumns[k].field);
            breaks[std::size_t(k)] = hasLineBreak(values[std::size_t(k)]);
            if (breaks[std::size_t(k)])
                lines = std::max(lines, lineCount(*textOf(values[std::size_t(k)])));
        }
        if (lines > 1)
            check(worksheet_set_row(sheet, j + 1, LineHeight * std::min(lines, MostLines), nullptr),
                  j + 1, 0);
        for (int k = 0; k < columns; ++k) {
            const CellStore::Kept& c = kept[std::size_t(k)];
            int width = 0;
            switch (c.kind) {
            case CellStore::Kept::Nothing:
                continue; // a null leaves the cell empty
            case CellStore::Kept::Integer:
                width = writeInteger(sheet, j + 1, k, c.integer);
                break;
            case CellStore::Kept::Real:
                width = writeReal(sheet, j + 1, k, c.real);
                break;
            case CellStore::Kept::Utf8: {
                // Copied to end in the NUL the library looks for (the room is kept).
                const std::size_t n = std::size_t(c.utf8.size());
                if (cell.size() <= n)
                    cell.resize(n + 1);
                std::memcpy(cell.data(), c.utf8.data(), n);
                cell[n] = '\0';
                check(worksheet_write_string(sheet, j + 1, k, cell.data(), nullptr), j + 1, k);
                width = plainWidths[std::size_t(k)];
                break;
            }
            case CellStore::Kept::Other: {
                const QVariant& v = values[std::size_t(k)];
                if (writeCell(sheet, j + 1, k, v,
                              breaks[std::size_t(k)] ? formats.wrapped : nullptr) &&
                    cutCells)
                    cutCells->append({j + 2, k + 1});
                if (v.isNull())
                    continue;
                width = cellWidth(v);
                break;
            }
            }
            widths[std::size_t(k)] = std::max(widths[std::size_t(k)], width);
        }
    }

    // Columns wide enough for their longest entry, within reason, so the sheet reads at once.
    for (int i = 0; i < columns; ++i)
        worksheet_set_column(sheet, i, i, std::min(widths[i], 60) + 2, nullptr);
    // The list is there to be printed: the names stay in view and head every page, and the
    // columns go onto one page across.
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_repeat_rows(sheet, 0, 0);
    worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_gridlines(sheet, LXW_SHOW_ALL_GRIDLINES);

    book.close();
    try {
        nameThisProgram(path);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    return path;
}

QString NewExportPath(const QString& what, const QDateTime& when) {
    const QString base = QDir(QDir::tempPath())
                             .filePath(QStringLiteral("Orlevan-%1-%2")
                                           .arg(FileNameSafe(what),
                                                when.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    for (int n = 1;; ++n) {
        const QString path =
            n == 1 ? base + QStringLiteral(".xlsx") : base + QStringLiteral("-%1.xlsx").arg(n);
        // Claiming the name with a new, empty file keeps two exports of one second apart
        // and never touches a file that is there already.
        // The lab's list is the lab's: in a folder every user reads, only the user may.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return path;
        if (!f.exists() || n > 999)
            throw DbError(QStringLiteral("无法在临时文件夹 %1 中创建文件: %2")
                              .arg(QDir::toNativeSeparators(QDir::tempPath()), f.errorString()));
    }
}

void ExportToExcel(const Session& session, Recordset& rs, const QString& what) {
    if (rs.RecordCount() == 0) {
        ShowMsg(NothingToExportMessage, 64);
        return;
    }
    const QString name = what.isEmpty()
                             ? (rs.tableName().isEmpty() ? QStringLiteral("明细") : rs.tableName())
                             : what;
    const QString path = NewExportPath(name);
    QList<XlsxCell> cut;
    try {
        ProgressDialog progress(QApplication::activeWindow(), QStringLiteral("打印明细"));
        WriteXlsx(rs, path, &progress, name, &cut, session.userName());
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    OpenWithDesktopProgram(
        path, QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
        QStringLiteral("没有找到能打开电子表格的程序。明细已写入文件:\n%1"));
    if (!cut.isEmpty())
        ShowMsg(CutCellsMessage(rs, cut), 64);
}

QString CutCellsMessage(const Recordset& rs, const QList<XlsxCell>& cut) {
    const QList<SheetColumn> columns = SheetColumns(rs);
    QStringList cells;
    for (const XlsxCell& c : cut)
        cells << QStringLiteral("第 %1 行第 %2 列(%3)")
                     .arg(c.row)
                     .arg(c.column)
                     .arg(columns.value(c.column - 1).name);
    return QStringLiteral(
               "以下单元格的文本超过电子表格一格能存放的 %1 个字符,只写入了前面的部分:\n%2")
        .arg(CellTextLimit)
        .arg(cells.join(QStringLiteral("\n")));
}
