#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Tables that other programs wrote: CSV files, XLSX workbooks and the tab-separated text
// that a spreadsheet program puts on the clipboard, read into rows of cells. Every
// reader throws DbError with the reason in the program's words (which row, which part
// of the file).

// What a cell holds. A number keeps the text it was stored as, so that whoever turns it
// into a value parses it once, exactly.
enum class CellKind : quint8 {
    Empty,
    Text,
    Number,  // text is the number as the file stores it ("0.1", "1E-3")
    Boolean, // text is "1" or "0"
    Error,   // text is the error's code ("#DIV/0!")
};

struct SheetCell {
    CellKind kind = CellKind::Empty;
    QString text;
};

using SheetRow = std::vector<SheetCell>;

struct SheetData {
    std::vector<SheetRow> rows; // rows as the file has them; a row may be shorter than others
    int columnCount() const;    // the widest row
};

// The two text encodings that spreadsheet programs save CSV in here. Gb18030 covers GBK
// and GB2312, which it extends.
enum class TextEncoding : quint8 { Utf8, Gb18030 };

QString TextEncodingName(TextEncoding encoding); // "UTF-8", "GB18030"
// The encoding a name means ("utf-8", "utf8", "gb18030", "gbk", "gb2312", any case).
std::optional<TextEncoding> TextEncodingNamed(const QString& name);

// UTF-8 when the bytes start with its byte-order mark or are valid UTF-8, else GB18030.
TextEncoding DetectEncoding(QByteArrayView bytes);
// The text of bytes in encoding, without a UTF-8 byte-order mark. Throws DbError at the
// first byte that the encoding cannot read (with its line).
QString DecodeText(QByteArrayView bytes, TextEncoding encoding);

// The separator of delimited text: of tab, semicolon and comma, the one found most often
// on the first line outside quotes (comma when none is).
QChar DetectSeparator(const QString& text);
// Delimited text read as RFC 4180 says: records end at CRLF or LF, a field in double
// quotes may hold separators, line breaks and "" for one quote. A final line break adds
// no row. Throws DbError for a quote left open at the end.
SheetData ParseDelimited(const QString& text, QChar separator);

struct CsvOptions {
    std::optional<TextEncoding> encoding; // detected when not given
    std::optional<QChar> separator;       // detected when not given
};

// What a CSV reading used.
struct CsvFormat {
    TextEncoding encoding = TextEncoding::Utf8;
    QChar separator = u',';
};

SheetData ReadCsvFile(const QString& path, const CsvOptions& options = {},
                      CsvFormat* used = nullptr);

// The names of a workbook's sheets, in the workbook's order.
QStringList XlsxSheetNames(const QString& path);
// One sheet of a workbook: the first when sheet is empty. Cells the file leaves out are
// empty; rows before the first one stored and between stored rows are empty rows.
SheetData ReadXlsxFile(const QString& path, const QString& sheet = {});

// A number as a spreadsheet or a person writes it: blanks around allowed, an optional
// sign, digits with "." as the decimal point, an optional exponent; the same in every
// locale. Parsed exactly (the double nearest to the text, so that a number written with
// enough digits reads back bit for bit); nullopt for anything else, for infinity and NaN,
// and for a value beyond a double's range, which would otherwise be rounded.
std::optional<double> ParseNumber(QStringView text);

// Whether a file is to be read as a workbook (by its name's suffix, .xlsx).
bool IsXlsxFile(const QString& path);

// A workbook (by its suffix) or a CSV file; sheet is for a workbook, the rest for CSV.
struct SheetFileOptions {
    QString sheet;
    CsvOptions csv;
};
SheetData ReadSheetFile(const QString& path, const SheetFileOptions& options = {},
                        CsvFormat* used = nullptr);
