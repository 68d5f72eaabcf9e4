// Importing rows of a sheet into the tables of the layout, on both back ends: the columns
// mapped by header or position, every cell checked with its table's rules, and the rows
// written in one transaction or not at all.

#include "data/history.h"
#include "data/tableimport.h"
#include "platform/dberror.h"
#include "platform/progress.h"
#include "support/backends.h"
#include "support/errorof.h"
#include "support/python.h"
#include "support/schemadb.h"

#include <QTemporaryDir>
#include <QtTest>
#include <bit>

namespace {

// A sheet typed as a spreadsheet program puts it on the clipboard: rows by line, cells by tab.
SheetData Sheet(const QString& tsv) {
    return ParseDelimited(tsv, u'\t');
}

// Looks up the import rules by table name. An unknown name ends the whole test program through
// qFatal, so callers can use the result without checking it.
ImportTable Table(const QString& name) {
    const std::optional<ImportTable> t = ImportTableNamed(name);
    if (!t)
        qFatal("no import rules for %s", qPrintable(name));
    return *t;
}

// Gives tblProduct the fabrics that the imported names are checked against: a name missing from
// its 名字 column is refused.
void AddFabrics(const SchemaDb& db, const QStringList& names) {
    int id = 0;
    // The values stand in a braced list, which C++ evaluates from left to right, so ++id takes
    // effect before QString::number(id) reads it: the first fabric gets id 1 and 编号 "1".
    for (const QString& n : names)
        db.exec(QStringLiteral(
                    "INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"名字\") VALUES (?, ?, ?)"),
                {++id, QString::number(id), n});
}

// A table name cannot be a bound parameter, so it is put into the text between double quotes; it
// must not contain one itself.
qint64 Count(const SchemaDb& db, const QString& table) {
    return db.rows(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table))
        .at(0)
        .at(0)
        .toLongLong();
}

// The measurements of a performance row in the file's order after 名称.
const QString Measurements = QStringLiteral(
    "F-1\tF-2\tB-1\tB-2\tC-1\tC-2\tE100-1\tE100-2\tE20-1\tE20-2\tE5-1\tE5-2\tEB5\tG\tST\tW");

// Sixteen consecutive numbers from first, one for each name in Measurements and split by tabs in
// the same way: Values(1) gives 1 to 16, so F-1 is 1, F-2 is 2 and W is 16. The two lists must
// keep the same length, or the cells would no longer stand under their headers.
QString Values(double first) {
    QStringList v;
    for (int i = 0; i < 16; ++i)
        v << QString::number(first + i, 'g', 17);
    return v.join(u'\t');
}

// QCOMPARE compares doubles with a tolerance, so a value that lost its last digit would still
// pass. Comparing the bit patterns as integers demands the very same double.
std::uint64_t Bits(double d) {
    return std::bit_cast<std::uint64_t>(d);
}

// Notes each announced stage with its total, then throws at the first report of progress, which
// cancels the work as early as advance allows.
class StopAtFirstAdvance : public WorkProgress {
public:
    void stage(WorkStage s, qint64 total) override {
        stages << s;
        totals << total;
    }
    void advance(qint64) override { throw WorkCancelled(); }
    QList<WorkStage> stages;
    QList<qint64> totals;
};

// A script that fails marks the running test as failed and shows the script's error output.
// QVERIFY2 returns from this helper only, not from the test that called it.
void Python(const char* program, const QStringList& args) {
    const PythonRun run = RunPython(QString::fromUtf8(program), args);
    QVERIFY2(run.ok, run.errors.constData());
}

} // namespace

// Each test builds its own SchemaDb, so no rows pass from one to another. The usual path is text
// or file to SheetData, MapColumns to pair its columns with those of an ImportTable, then a
// TableImport whose check lists what is wrong and whose write stores the rows or throws.
class TestTableImport : public QObject {
    Q_OBJECT

private slots:
    // Data added here is global to the class: QtTest runs every test once for each of these rows,
    // combined with the test's own data rows.
    void initTestCase_data() { AddBackendRows(); }
    // Runs before each test and each data row, so the back end is chosen before the test creates
    // its SchemaDb.
    void init() { UseBackendOfThisRow(); }
    void filesOfOtherProgramsArriveExactly_data();
    void filesOfOtherProgramsArriveExactly();
    void mapsByHeaderOrPosition();
    void mappingProblems();
    void refusedCellsAreNamedAndNothingIsWritten_data();
    void refusedCellsAreNamedAndNothingIsWritten();
    void keysWithinTheFileAndAgainstTheTable();
    void integersYesNoAndEmptyRows();
    void cancelledWriteLeavesTheTable();
    void databaseFailureLeavesTheTable();
};

// A CSV file in GB18030 and a workbook by openpyxl, both with a line break in a quoted
// description, go into tbl面料规格 and tbl织物性能; numbers read back bit for bit.
void TestTableImport::filesOfOtherProgramsArriveExactly_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("csv gb18030") << "in.csv";
    QTest::newRow("xlsx openpyxl") << "in.xlsx";
}

void TestTableImport::filesOfOtherProgramsArriveExactly() {
    QFETCH(QString, file);
    SchemaDb db;
    AddFabrics(db, {"纯棉府绸", "涤纶"});
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    // The ending of the path picks the format. The second description holds a comma and quotes,
    // the first a line break, so the CSV writer has to quote both; newline="" keeps Python from
    // translating the line ends it writes.
    Python(R"(
import sys, csv, openpyxl
rows = [["名称", "说明", "F-1", "W"], ["纯棉府绸", "第一行\n第二行", 0.1, 1/3],
        ["涤纶", "逗号, 和\"引号\"", 2.5e-300, 12345.678]]
if sys.argv[1].endswith(".csv"):
    with open(sys.argv[1], "w", encoding="gb18030", newline="") as f:
        csv.writer(f).writerows(rows)
else:
    wb = openpyxl.Workbook()
    for r in rows:
        wb.active.append(r)
    wb.save(sys.argv[1])
)",
           {path});
    const SheetData data = ReadSheetFile(path);
    // 说明 is not a column of the performance table: it goes to the 面料规格 rows.
    ImportTable particulars = Table("tbl面料规格");
    {
        // The result has one entry per sheet column: the index of the table's column, or -1 for
        // none.
        const std::vector<int> m = MapColumns(particulars, data, true);
        QCOMPARE(m[1], 5); // 说明
        // All four sheet columns start unmapped, and F-1 and W stay so, which leaves them out of
        // this import. 名称 is paired by hand because this table calls the column 面料名称.
        std::vector<int> mapping(4, -1);
        mapping[0] = 3; // 名称 → 面料名称
        mapping[1] = 5;
        QCOMPARE(TableImport(particulars, data, true, mapping).write(db.db()), qint64(2));
    }
    QCOMPARE(db.rows("SELECT \"面料名称\", \"说明\" FROM \"tbl面料规格\" ORDER BY \"ID\""),
             (QList<QVariantList>{{"纯棉府绸", "第一行\n第二行"}, {"涤纶", "逗号, 和\"引号\""}}));

    ImportTable perf = Table("tbl织物性能");
    // With the usual rules, each required measurement without a sheet column would be a problem
    // and stop the import.
    for (ImportColumn& c : perf.columns)
        c.required = c.name == QLatin1String("名称"); // the file gives two measurements only
    QVERIFY(LooksLikeHeader(perf, data));
    const TableImport import(perf, data, true, MapColumns(perf, data, true));
    QCOMPARE(import.check(db.db()).refusals.size(), std::size_t(0));
    QCOMPARE(import.write(db.db()), qint64(2));
    const QList<QVariantList> rows =
        db.rows("SELECT \"名称\", \"F-1\", \"W\", \"B-1\" FROM \"tbl织物性能\" ORDER BY \"ID\"");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][0].toString(), QString("纯棉府绸"));
    QCOMPARE(Bits(rows[0][1].toDouble()), Bits(0.1));
    QCOMPARE(Bits(rows[0][2].toDouble()), Bits(1.0 / 3.0));
    // B-1 has no column in the file: it is stored as null, not as zero.
    QVERIFY(rows[0][3].isNull());
    QCOMPARE(Bits(rows[1][1].toDouble()), Bits(2.5e-300));
    QCOMPARE(Bits(rows[1][2].toDouble()), Bits(12345.678));

    // Each imported row is in the history as 导入, its values as stored.
    HistoryFilter filter;
    // Keeps out the entries of other tables, such as those of the 面料规格 rows written above.
    filter.table = QStringLiteral("tbl织物性能");
    QMap<QString, QStringList> imported; // column: the rows' values, oldest first
    const QList<HistoryEntry> history = ReadHistory(db.db(), filter);
    // The history comes newest first, so walking it backwards gives the rows in the order they
    // were imported.
    for (auto e = history.rbegin(); e != history.rend(); ++e) {
        QCOMPARE(e->action, QStringLiteral("导入"));
        QVERIFY(e->before.isNull());
        imported[e->column] << e->name + u'=' + e->after.text;
    }
    QCOMPARE(imported.value(QStringLiteral("名称")).size(), 2);
    QList<double> ws;
    // Here the walk goes from newest to oldest and prepends, which again puts the oldest first:
    // ws[0] is the 1/3 of the first row.
    for (const HistoryEntry& e : history)
        if (e.column == QLatin1String("W"))
            ws.prepend(FromHistoryValue(e.after).toDouble());
    QCOMPARE(ws.size(), 2);
    QCOMPARE(Bits(ws[0]), Bits(1.0 / 3.0));
    QCOMPARE(Bits(ws[1]), Bits(12345.678));
}

void TestTableImport::mapsByHeaderOrPosition() {
    const ImportTable perf = Table("tbl织物性能");
    QCOMPARE(perf.columns.front().name, QString("名称")); // the auto number is not imported
    QCOMPARE(perf.columns.size(), std::size_t(18));

    const SheetData named = Sheet("备注\tW\t名称\n");
    QVERIFY(LooksLikeHeader(perf, named));
    // 备注 is no column of the table, so it maps to -1. 名称 is column 0 and the sixteen measurements
    // follow as 1 to 16, which makes W 16.
    QCOMPARE(MapColumns(perf, named, true), (std::vector<int>{-1, 16, 0}));

    const SheetData plain = Sheet("棉\t1\t2\n");
    // No cell here is a column name, so the line counts as data and its cells are mapped from left
    // to right.
    QVERIFY(!LooksLikeHeader(perf, plain));
    QCOMPARE(MapColumns(perf, plain, false), (std::vector<int>{0, 1, 2}));
    // A sheet wider than the table: the extra columns go nowhere.
    const SheetData wide = Sheet(QString("x\t").repeated(19) + "x\n");
    // The sheet has 20 columns and the table 18, so the last one finds no partner.
    QCOMPARE(MapColumns(perf, wide, false).back(), -1);
    QCOMPARE(SheetColumnName(0), QString("A"));
    // The letters go on after Z as in a spreadsheet: 25 is Z, 26 is AA, 27 is AB.
    QCOMPARE(SheetColumnName(27), QString("AB"));
}

void TestTableImport::mappingProblems() {
    SchemaDb db;
    const SheetData data = Sheet("名称\t名称\tF-1\n棉\t棉\t1\n");
    // The mapping sends sheet columns A and B both to 名称 and C to F-1. These are problems of the
    // mapping as a whole, reported apart from the refusals of single cells.
    const ImportCheck c = TableImport(Table("tbl织物性能"), data, true, {0, 0, 1}).check(db.db());
    QVERIFY(c.problems.contains("第 A 列和第 B 列都导入到“名称”"));
    QVERIFY(c.problems.contains("必须填写的列“W”没有对应的列"));
    QVERIFY(!c.problems.contains("必须填写的列“F-1”没有对应的列"));
    QVERIFY(c.problems.contains("必须填写的列“F-2”没有对应的列"));
    // Writing with the same mapping throws instead of importing what it can.
    const QString error = ErrorOf([&] {
        TableImport(Table("tbl织物性能"), data, true, {0, 0, 1}).write(db.db());
    });
    QVERIFY2(error.startsWith("没有导入任何行:"), qPrintable(error));
    QVERIFY(TableImport(Table("tbl织物性能"), Sheet("名称\n"), true, {0})
                .check(db.db())
                .problems.contains("没有可以导入的行"));
}

// One bad cell among good ones: it is named (row, column, reason) and no row is written.
void TestTableImport::refusedCellsAreNamedAndNothingIsWritten_data() {
    QTest::addColumn<QString>("name");  // 名称 of the second row
    QTest::addColumn<QString>("value"); // its F-2
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("reason");
    QTest::newRow("comma decimal") << "涤纶"
                                   << "1,5"
                                   << "F-2"
                                   << "不是数字";
    QTest::newRow("unit after the number") << "涤纶"
                                           << "12g"
                                           << "F-2"
                                           << "不是数字";
    // The text is a well-formed number, but a double ends near 1.8e308.
    QTest::newRow("beyond a double") << "涤纶"
                                     << "1e999"
                                     << "F-2"
                                     << "不是数字";
    QTest::newRow("empty measurement") << "涤纶"
                                       << ""
                                       << "F-2"
                                       << "必须填写";
    // Spaces alone count as empty, so the reason is the missing value and not a malformed number.
    QTest::newRow("blank measurement") << "涤纶"
                                       << "  "
                                       << "F-2"
                                       << "必须填写";
    QTest::newRow("unknown fabric") << "丝绸"
                                    << "1"
                                    << "名称"
                                    << "“丝绸”不在 tblProduct 的 名字 中";
    QTest::newRow("no name") << ""
                             << "1"
                             << "名称"
                             << "必须填写";
}

void TestTableImport::refusedCellsAreNamedAndNothingIsWritten() {
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, column);
    QFETCH(QString, reason);
    SchemaDb db;
    AddFabrics(db, {"纯棉府绸", "涤纶"});
    QStringList second = Values(1).split(u'\t');
    // Index 0 is F-1, so index 1 is F-2. In the sheet 名称 comes before them, which puts F-2 in
    // column C.
    second[1] = value;
    const SheetData data = Sheet("名称\t" + Measurements + "\n纯棉府绸\t" + Values(1) + "\n" +
                                 name + "\t" + second.join(u'\t') + "\n");
    const ImportTable perf = Table("tbl织物性能");
    const TableImport import(perf, data, true, MapColumns(perf, data, true));
    const ImportCheck c = import.check(db.db());
    QVERIFY(c.problems.isEmpty());
    QCOMPARE(c.refusals.size(), std::size_t(1));
    // Rows are numbered as in the file, from 1 and with the header counted: the bad row is the
    // second of data and the third of the file.
    QCOMPARE(c.refusals[0].row, qint64(3));
    QCOMPARE(c.refusals[0].column, column);
    QCOMPARE(c.refusals[0].reason, reason);
    // write refuses the cell too, and its message includes the same text that check's refusal
    // gives.
    const QString error = ErrorOf([&] { import.write(db.db()); });
    QVERIFY2(error.contains(ImportRefusalText(c.refusals[0])), qPrintable(error));
    QVERIFY(
        error.contains(QString("第 3 行, 第 %1 列(%2)").arg(column == "名称" ? "A" : "C", column)));
    // The good first row is not written either.
    QCOMPARE(Count(db, "tbl织物性能"), qint64(0));
}

void TestTableImport::keysWithinTheFileAndAgainstTheTable() {
    SchemaDb db;
    AddFabrics(db, {"棉", "麻", "丝"});
    db.exec("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('麻')");
    // Spaces around a name do not make it a different key: " 麻 " in row 3 meets the 麻 already in
    // the table, and "棉 " in row 5 repeats the 棉 of row 2. Only 丝 and the first 棉 pass.
    const SheetData data = Sheet("名称\t" + Measurements + "\n棉\t" + Values(1) + "\n 麻 \t" +
                                 Values(2) + "\n丝\t" + Values(3) + "\n棉 \t" + Values(4) + "\n");
    const ImportTable perf = Table("tbl织物性能");
    const ImportCheck c =
        TableImport(perf, data, true, MapColumns(perf, data, true)).check(db.db());
    QCOMPARE(c.refusals.size(), std::size_t(2));
    QCOMPARE(ImportRefusalText(c.refusals[0]),
             QString("第 3 行, 第 A 列(名称):表中已有名称为“麻”的行"));
    QCOMPARE(ImportRefusalText(c.refusals[1]), QString("第 5 行, 第 A 列(名称):与第 2 行重复"));
    // tbl面料规格 takes any number of rows per fabric.
    const ImportTable particulars = Table("tbl面料规格");
    const SheetData twice = Sheet("面料名称\n棉\n棉\n");
    QVERIFY(TableImport(particulars, twice, true, MapColumns(particulars, twice, true))
                .check(db.db())
                .ok());
}

// The grade tables' integer key, a seam's yes/no column, empty rows between rows.
void TestTableImport::integersYesNoAndEmptyRows() {
    SchemaDb db;
    const ImportTable grades = Table("xls单线缝缝纫皱缩标样等级特征参数");
    const QString features = "第4分析尺度水平细节系数标准差\t第5分析尺度水平对角系数标准差\t"
                             "第5分析尺度水平细节系数标准差\t图像灰度标准差\t图像熵\t小波能量";
    // 1.5 is no integer and 2147483648 is one above the largest 32-bit integer; -2147483648 is the
    // smallest and is accepted, hence two refusals for three rows.
    const SheetData bad = Sheet("等级\t" + features +
                                "\n1.5\t1\t2\t3\t4\t5\t6\n2147483648\t1\t2\t3\t4\t5\t6\n"
                                "-2147483648\t1\t2\t3\t4\t5\t6\n");
    const ImportCheck c =
        TableImport(grades, bad, true, MapColumns(grades, bad, true)).check(db.db());
    QCOMPARE(c.refusals.size(), std::size_t(2));
    QCOMPARE(c.refusals[0].reason, QString("不是整数"));
    QCOMPARE(c.refusals[1].reason, QString("超出整数的范围(-2147483648 到 2147483647)"));

    const ImportTable seams = Table("tbl线缝");
    const SheetData data =
        Sheet(features + "\t双线缝\t文件\n1\t2\t3\t4\t5\t6\t是\ta.jpg\n\t\t\n"
                         "1\t2\t3\t4\t5\t6\tFALSE\t\n1\t2\t3\t4\t5\t6\t也许\t\n");
    const TableImport import(seams, data, true, MapColumns(seams, data, true));
    const ImportCheck s = import.check(db.db());
    QCOMPARE(s.rows, qint64(3)); // the empty row is skipped
    QCOMPARE(s.refusals.size(), std::size_t(1));
    // The skipped empty row still counts in the numbering: header 1, 是 2, empty 3, FALSE 4, 也许 5.
    // The six features fill columns A to F, so 双线缝 is G.
    QCOMPARE(ImportRefusalText(s.refusals[0]), QString("第 5 行, 第 G 列(双线缝):不是“是”或“否”"));
    const SheetData good = Sheet(features + "\t双线缝\t文件\n1\t2\t3\t4\t5\t6\t是\ta.jpg\n\t\t\n"
                                            "1\t2\t3\t4\t5\t6\tFALSE\t\n");
    QCOMPARE(TableImport(seams, good, true, MapColumns(seams, good, true)).write(db.db()),
             qint64(2));
    const QList<QVariantList> rows =
        db.rows("SELECT \"双线缝\", \"文件\" FROM \"tbl线缝\" ORDER BY \"ID\"");
    QCOMPARE(rows.size(), 2);
    // 是 is stored as true and FALSE as false; the empty 文件 cell of the second row becomes null.
    QVERIFY(rows[0][0].toBool());
    QVERIFY(!rows[1][0].toBool());
    QVERIFY(rows[1][1].isNull());
}

void TestTableImport::cancelledWriteLeavesTheTable() {
    SchemaDb db;
    AddFabrics(db, {"棉"});
    const SheetData data = Sheet("名称\t" + Measurements + "\n棉\t" + Values(1) + "\n");
    const ImportTable perf = Table("tbl织物性能");
    StopAtFirstAdvance progress;
    bool cancelled = false;
    try {
        // The exception thrown by advance has to pass through write unchanged, since only
        // WorkCancelled is caught here.
        TableImport(perf, data, true, MapColumns(perf, data, true)).write(db.db(), &progress);
    } catch (const WorkCancelled&) {
        cancelled = true;
    }
    QVERIFY(cancelled);
    // The stage was announced once, with the one row as its total, before any advance.
    QCOMPARE(progress.stages, QList<WorkStage>{WorkStage::Importing});
    QCOMPARE(progress.totals, QList<qint64>{1});
    QCOMPARE(Count(db, "tbl织物性能"), qint64(0));
    // The connection is usable again afterwards.
    QCOMPARE(TableImport(perf, data, true, MapColumns(perf, data, true)).write(db.db()), qint64(1));
}

// A failure of the database halfway (a trigger refusing the second row) undoes the first.
void TestTableImport::databaseFailureLeavesTheTable() {
    SchemaDb db;
    AddFabrics(db, {"棉", "麻"});
    // Both triggers let 棉 in and refuse 麻, so the failure comes when the first row has already
    // been inserted. PostgreSQL needs a function for this, while SQLite takes the condition and
    // the body in the trigger itself.
    if (db.onServer()) {
        db.exec("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN IF "
                "NEW.\"名称\" = '麻' THEN RAISE EXCEPTION 'refused by test'; END IF; RETURN NEW; "
                "END$$");
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON \"tbl织物性能\" FOR EACH ROW EXECUTE "
                "FUNCTION refuse()");
    } else {
        // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the
        // first row disappears only if the import rolls back.
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON \"tbl织物性能\" WHEN NEW.\"名称\" = '麻' "
                "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
    }
    // Both fabrics exist and every measurement is filled in, so the import's own checks pass and
    // the refusal comes from the database.
    const SheetData data =
        Sheet("名称\t" + Measurements + "\n棉\t" + Values(1) + "\n麻\t" + Values(2) + "\n");
    const ImportTable perf = Table("tbl织物性能");
    const QString error = ErrorOf(
        [&] { TableImport(perf, data, true, MapColumns(perf, data, true)).write(db.db()); });
    QVERIFY2(error.contains("refused by test"), qPrintable(error));
    QCOMPARE(Count(db, "tbl织物性能"), qint64(0));
}

// Supplies a main with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestTableImport)
#include "tst_tableimport.moc"
