// The sheet file reader on files that other programs wrote: CSV in UTF-8 with and without
// a byte-order mark and in GB18030 (Python's codecs), XLSX by openpyxl and by
// libxlsxwriter.

#include "platform/dberror.h"
#include "sheetfile/sheetfile.h"
#include "support/python.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <bit>
#include <cstring>
#include <xlsxwriter.h>

// Checks the readers of delimited text and XLSX sheets against files made by Python and
// libxlsxwriter, so that the expected content does not depend on the reader's own idea of the
// formats. A test writes its input into a shared temporary folder or passes a string, reads it,
// and compares the resulting rows through small helpers as texts, as kind letters, or, for
// numbers, as bit patterns. Refusals arrive as DbError and are checked by parts of their message.
// The declaration here lets the encoding be a column type in the data tables.
Q_DECLARE_METATYPE(TextEncoding)

namespace {

// Runs a Python program (Debian's Python, which has openpyxl) with arguments.
void python(const char* program, const QStringList& args) {
    // A failed QVERIFY2 records the failure but returns only from this helper, so the calling test
    // goes on to its next statement.
    const PythonRun run = RunPython(QString::fromUtf8(program), args);
    QVERIFY2(run.ok, run.errors.constData());
}

QStringList texts(const SheetRow& row) {
    QStringList out;
    for (const SheetCell& c : row)
        out << c.text;
    return out;
}

// Gives a row's cell kinds as one string, so a single comparison checks both the kinds and the
// cell count. The letters are indexed by the enum's numeric value, so their order must follow the
// order of the enumerators.
QString kinds(const SheetRow& row) {
    QString out;
    for (const SheetCell& c : row)
        out += "ETNBX"[int(c.kind)];
    return out;
}

// QCOMPARE on doubles allows a small relative difference and takes -0.0 as equal to 0.0. Comparing
// the bits shows whether a number came back as exactly the same double.
std::uint64_t bits(double d) {
    return std::bit_cast<std::uint64_t>(d);
}

// Returns a null string when nothing is thrown, so a contains() check on the result also fails
// when the call unexpectedly succeeds. Exceptions other than DbError pass through.
QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e.text();
    }
    return {};
}

} // namespace

// Qt Test runs the private slots as tests and pairs each one with the slot of the same name ending
// in _data, which supplies its rows.
class TestSheetFile : public QObject {
    Q_OBJECT

private slots:
    void csvEncodings_data();
    void csvEncodings();
    void csvWrongEncodingNamesTheLine();
    void delimited_data();
    void delimited();
    void openQuoteIsRefused();
    void numbers_data();
    void numbers();
    void openpyxlWorkbook();
    void libxlsxwriterWorkbook();
    void notAWorkbook();

private:
    // One folder serves all the tests, so each test needs file names of its own. It is deleted
    // with the object.
    QTemporaryDir m_dir;
};

// Python writes the same table in each encoding; the reader detects it.
void TestSheetFile::csvEncodings_data() {
    QTest::addColumn<QString>("codec");
    QTest::addColumn<TextEncoding>("detected");
    QTest::newRow("utf-8") << "utf-8" << TextEncoding::Utf8;
    QTest::newRow("utf-8 with BOM") << "utf-8-sig" << TextEncoding::Utf8;
    QTest::newRow("gb18030") << "gb18030" << TextEncoding::Gb18030;
    // GBK text is also valid GB18030, so both codecs are expected to be detected as the one
    // encoding.
    QTest::newRow("gbk") << "gbk" << TextEncoding::Gb18030;
}

void TestSheetFile::csvEncodings() {
    QFETCH(QString, codec);
    QFETCH(TextEncoding, detected);
    const QString path = m_dir.filePath(codec + ".csv");
    // Only a cell with an ASCII comma is quoted, here the last one of the second row; its curly
    // quotes are ordinary characters and are not doubled. The empty newline argument keeps Python
    // from translating the written CR LF.
    python(R"(
import sys
rows = [["名称", "F-1", "说明"], ["纯棉府绸", "0.1", "含“引号”, 逗号"], ["涤纶", "12.5", ""]]
with open(sys.argv[1], "w", encoding=sys.argv[2], newline="") as f:
    for r in rows:
        f.write(",".join('"' + c.replace('"', '""') + '"' if "," in c else c for c in r) + "\r\n")
)",
           {path, codec});
    CsvFormat used;
    const SheetData data = ReadCsvFile(path, {}, &used);
    QCOMPARE(used.encoding, detected);
    QCOMPARE(used.separator, QChar(u','));
    QCOMPARE(data.rows.size(), std::size_t(3));
    // For the file with a byte-order mark this also shows that the mark does not stay in front of
    // the first header.
    QCOMPARE(texts(data.rows[0]), (QStringList{"名称", "F-1", "说明"}));
    QCOMPARE(texts(data.rows[1]), (QStringList{"纯棉府绸", "0.1", "含“引号”, 逗号"}));
    QCOMPARE(texts(data.rows[2]), (QStringList{"涤纶", "12.5", ""}));
    // The 12.5 is a text cell here: a CSV field is either text or empty, and turning it into a
    // number is left to ParseNumber.
    QCOMPARE(kinds(data.rows[2]), QString("TTE"));
}

// A GB18030 file read as UTF-8 (the user's choice) is refused at its first foreign byte,
// with the line; read as GB18030 it is right.
void TestSheetFile::csvWrongEncodingNamesTheLine() {
    const QString path = m_dir.filePath("wrong.csv");
    python(R"(
import sys
open(sys.argv[1], "wb").write("a,b\n1,2\n棉,3\n".encode("gb18030"))
)",
           {path});
    const QString error = errorOf([&] { ReadCsvFile(path, {TextEncoding::Utf8, {}}); });
    QVERIFY2(error.contains("第 3 行") && error.contains("UTF-8"), qPrintable(error));
    QCOMPARE(texts(ReadCsvFile(path, {TextEncoding::Gb18030, {}}).rows[2]),
             (QStringList{"棉", "3"}));
    QCOMPARE(TextEncodingNamed("GBK"), std::optional(TextEncoding::Gb18030));
    QCOMPARE(TextEncodingNamed("utf8"), std::optional(TextEncoding::Utf8));
    QCOMPARE(TextEncodingNamed("latin1"), std::nullopt);
}

void TestSheetFile::delimited_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator"); // as detected
    QTest::addColumn<QList<QStringList>>("rows");
    // The first line holds two semicolons and one comma, so the semicolon wins and "b,c" stays one
    // field. The final line break adds no further row.
    QTest::newRow("semicolon") << "a;b,c;d\n1;2,5;3\n"
                               << QChar(u';')
                               << QList<QStringList>{{"a", "b,c", "d"}, {"1", "2,5", "3"}};
    QTest::newRow("tab, as a clipboard holds it")
        << "名称\tF-1\r\n棉\t0.5\r\n"
        << QChar(u'\t') << QList<QStringList>{{"名称", "F-1"}, {"棉", "0.5"}};
    // Inside quotes the CR LF is kept as it is and does not end the row, and a doubled quote
    // yields one quote.
    QTest::newRow("quoted line break and quotes")
        << "a,b\n\"line one\r\nline two\",\"say \"\"hi\"\"\"\n"
        << QChar(u',') << QList<QStringList>{{"a", "b"}, {"line one\r\nline two", "say \"hi\""}};
    // Counting every character would give two semicolons against one comma; only the comma stands
    // outside the quotes.
    QTest::newRow("separator in quotes on the first line is not counted")
        << "\"x;y;z\",b\n1,2" << QChar(u',') << QList<QStringList>{{"x;y;z", "b"}, {"1", "2"}};
    // Two separators make three empty fields, while an empty line still makes a row, with one
    // empty field.
    QTest::newRow("empty fields and an empty line")
        << ",,\n\n1,," << QChar(u',') << QList<QStringList>{{"", "", ""}, {""}, {"1", "", ""}};
    // With no separator in the text at all, detection falls back to the comma.
    QTest::newRow("no final line break") << "a" << QChar(u',') << QList<QStringList>{{"a"}};
}

void TestSheetFile::delimited() {
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(QList<QStringList>, rows);
    QCOMPARE(DetectSeparator(text), separator);
    const SheetData data = ParseDelimited(text, separator);
    QList<QStringList> got;
    for (const SheetRow& r : data.rows)
        got << texts(r);
    QCOMPARE(got, rows);
}

void TestSheetFile::openQuoteIsRefused() {
    const QString error = errorOf([] { ParseDelimited("a,b\n1,\"2\n3,4\n", u','); });
    QVERIFY2(error.contains("第 2 行") && error.contains("引号"), qPrintable(error));
}

void TestSheetFile::numbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("one tenth") << "0.1" << true << 0.1;
    QTest::newRow("17 digits") << "0.30000000000000004" << true << 0.30000000000000004;
    QTest::newRow("exponent, blanks, plus") << " +1.5E-3 " << true << 1.5e-3;
    QTest::newRow("smallest subnormal") << "4.9406564584124654E-324" << true << 5e-324;
    // Only the bit comparison tells this result from a plain zero.
    QTest::newRow("negative zero") << "-0" << true << -0.0;
    QTest::newRow("leading point") << "-.25" << true << -0.25;
    QTest::newRow("comma as decimal point") << "1,5" << false << 0.0;
    // The largest double is about 1.8e308, so this is refused and does not become infinity.
    QTest::newRow("beyond a double") << "1e400" << false << 0.0;
    QTest::newRow("infinity") << "inf" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("text after") << "12kg" << false << 0.0;
    QTest::newRow("full-width digits") << "１２" << false << 0.0;
    QTest::newRow("empty") << "  " << false << 0.0;
}

void TestSheetFile::numbers() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const std::optional<double> got = ParseNumber(text);
    QCOMPARE(got.has_value(), ok);
    // A refused text has no value to dereference; the 0.0 in those rows is only a filler.
    if (ok)
        QCOMPARE(bits(*got), bits(value));
}

// openpyxl writes shared strings, leaves empty cells out and writes numbers with 16
// significant digits, which are enough for these.
void TestSheetFile::openpyxlWorkbook() {
    const QString path = m_dir.filePath("openpyxl.xlsx");
    python(R"(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "说明"
ws["A1"] = "not this one"
ws2 = wb.create_sheet("测量")
ws2.append(["名称", "F-1", "F-2", "双线缝"])
ws2.append(["纯棉府绸", 2/3, 1/3, True])
ws2.append(["两行\n文字", 2**-1074, None, False])
ws2["B5"] = 2147483647
wb.save(sys.argv[1])
)",
           {path});
    QCOMPARE(XlsxSheetNames(path), (QStringList{"说明", "测量"}));
    // Without a sheet name the first sheet is read, which is why that sheet holds a text of its
    // own.
    QCOMPARE(texts(ReadXlsxFile(path).rows[0]), QStringList{"not this one"});

    const SheetData data = ReadXlsxFile(path, "测量");
    // Only B5 is set after three appended rows, so row 4 is missing from the file but must still
    // be counted to keep row positions right.
    QCOMPARE(data.rows.size(), std::size_t(5));
    QCOMPARE(texts(data.rows[0]), (QStringList{"名称", "F-1", "F-2", "双线缝"}));
    QCOMPARE(kinds(data.rows[1]), QString("TNNB"));
    QCOMPARE(bits(*ParseNumber(data.rows[1][1].text)), bits(2.0 / 3.0));
    QCOMPARE(bits(*ParseNumber(data.rows[1][2].text)), bits(1.0 / 3.0));
    QCOMPARE(data.rows[1][3].text, QString("1"));
    QCOMPARE(data.rows[2][0].text, QString("两行\n文字"));
    QCOMPARE(bits(*ParseNumber(data.rows[2][1].text)), bits(5e-324));
    QCOMPARE(kinds(data.rows[2]), QString("TNEB")); // the None is left out of the file
    QCOMPARE(data.rows[2][3].text, QString("0"));
    QVERIFY(data.rows[3].empty()); // a row the file does not hold
    // A5 is not in the file either; an empty cell stands in for it so that B5 keeps index 1.
    QCOMPARE(kinds(data.rows[4]), QString("EN"));
    QCOMPARE(data.rows[4][1].text, QString("2147483647"));

    QVERIFY(errorOf([&] { ReadXlsxFile(path, "没有"); }).contains("没有名为“没有”的工作表"));
}

// libxlsxwriter writes numbers with 16 significant digits, strings shared or, in its
// constant-memory mode, inline.
void TestSheetFile::libxlsxwriterWorkbook() {
    for (const bool constantMemory : {false, true}) {
        const QString path = m_dir.filePath(QString("xlsxwriter-%1.xlsx").arg(constantMemory));
        lxw_workbook_options options{};
        options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
        lxw_workbook* wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        lxw_worksheet* ws = workbook_add_worksheet(wb, "性能");
        // Constant-memory mode writes a row out once a later one is begun, so the cells must be
        // written in row order.
        worksheet_write_string(ws, 0, 0, "名称", nullptr);
        worksheet_write_string(ws, 0, 2, "W", nullptr);
        worksheet_write_string(ws, 1, 0, "棉\n麻", nullptr);
        worksheet_write_number(ws, 1, 1, 0.1, nullptr);
        worksheet_write_number(ws, 1, 2, 1234.5678901234, nullptr);
        worksheet_write_number(ws, 2, 1, -1e-300, nullptr);
        worksheet_write_boolean(ws, 2, 2, 1, nullptr);
        worksheet_write_string(ws, 2, 3, "a\rb", nullptr); // stored as a_x000D_b
        // Closing is what writes the file, and it frees the workbook, so it must come before the
        // read and wb is not usable afterwards.
        QCOMPARE(workbook_close(wb), LXW_NO_ERROR);

        const SheetData data = ReadXlsxFile(path);
        QCOMPARE(data.rows.size(), std::size_t(3));
        // B1 was never written, and the gap is filled so that "W" stays in the third column.
        QCOMPARE(texts(data.rows[0]), (QStringList{"名称", "", "W"}));
        QCOMPARE(kinds(data.rows[0]), QString("TET"));
        QCOMPARE(data.rows[1][0].text, QString("棉\n麻"));
        QCOMPARE(bits(*ParseNumber(data.rows[1][1].text)), bits(0.1));
        QCOMPARE(bits(*ParseNumber(data.rows[1][2].text)), bits(1234.5678901234));
        QCOMPARE(kinds(data.rows[2]), QString("ENBT"));
        QCOMPARE(data.rows[2][3].text, QString("a\rb"));
        QCOMPARE(bits(*ParseNumber(data.rows[2][1].text)), bits(-1e-300));
    }
}

void TestSheetFile::notAWorkbook() {
    const QString path = m_dir.filePath("plain.xlsx");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("名称,F-1\n");
    // Closing flushes the buffered text, so the reader meets a file with content that is not a
    // workbook, unlike the missing file checked last, which has its own message.
    f.close();
    QVERIFY(errorOf([&] { ReadXlsxFile(path); }).contains("不是 XLSX 工作簿"));
    QVERIFY(errorOf([&] { ReadXlsxFile(m_dir.filePath("none.xlsx")); }).contains("不存在"));
}

// The guiless main creates a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestSheetFile)
#include "tst_sheetfile.moc"
