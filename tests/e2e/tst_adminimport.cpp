// orlevan-admin import as a person runs it: a real process on a real database file, with
// files that other programs wrote (Python's codecs and csv module, libxlsxwriter).

#include "support/adminprocess.h"
#include "support/python.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <bit>
#include <xlsxwriter.h>

namespace {

// QVERIFY2 returns from this helper alone: a failing script marks the test as failed, but the
// calling test function carries on with its next line.
void Python(const char* program, const QStringList& args) {
    const PythonRun run = RunPython(QString::fromUtf8(program), args);
    QVERIFY2(run.ok, run.errors.constData());
}

// Statements on the database file through a connection of the test's own.
QList<QVariantList> Sql(const QString& path, const QString& sql) {
    // A fresh connection name for each call, because addDatabase with a name already in use
    // replaces that connection.
    const QString name = QUuid::createUuid().toString();
    QList<QVariantList> out;
    {
        // The connection and the query live in this inner block so that both are destroyed before
        // removeDatabase, which warns and leaves queries unusable while a connection is still in
        // use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        QSqlQuery q(db);
        if (!q.exec(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        // A statement without a result set, such as the INSERT in init, yields no records here, so
        // the returned list is empty.
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// COUNT(*) gives one row even for an empty table, so the [0][0] is there. The table name goes
// between double quotes as it stands and must not contain one itself.
qint64 Count(const QString& path, const QString& table) {
    return Sql(path, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table))[0][0].toLongLong();
}

// Sixteen measurements after the name, as a CSV line.
const char* WritePerformance = R"(
import sys, csv
names = ["F-1","F-2","B-1","B-2","C-1","C-2","E100-1","E100-2","E20-1","E20-2","E5-1","E5-2",
         "EB5","G","ST","W"]
rows = [names[::-1] + ["名称"]]
for k, name in enumerate(sys.argv[3:]):
    rows.append([repr(0.1 * (i + 1) + k) for i in range(16)][::-1] + [name])
with open(sys.argv[1], "w", encoding=sys.argv[2], newline="") as f:
    csv.writer(f, delimiter=";").writerows(rows)
)";

} // namespace

// Qt Test calls init before each test function, and again before each data row of commandLine, so
// every case begins with a new database and an empty tbl织物性能.
class TestAdminImport : public QObject {
    Q_OBJECT

private slots:
    void init();
    void importsAGb18030File();
    void refusedCellsAreNamedAndNothingIsWritten();
    void dryRunWritesNothing();
    void picksTheSheetOfAWorkbook();
    void commandLine_data();
    void commandLine();

private:
    // Shared by all the cases and removed with the test object; the databases of earlier cases
    // stay in it until then.
    QTemporaryDir m_dir;
    QString m_db;
};

void TestAdminImport::init() {
    // The random name keeps init from meeting the database of an earlier case in the same folder.
    m_db = m_dir.filePath(QUuid::createUuid().toString(QUuid::Id128) + ".db");
    const QString password = m_dir.filePath("password");
    QFile f(password);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("a long enough password\n");
    f.close();
    const AdminRun r = RunAdmin({"init", m_db, "--admin-password-file", password});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The fabric names an imported 名称 may refer to: 丝绸 is left out, and the refusal test relies on
    // that.
    Sql(m_db,
        "INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"名字\") VALUES (1, '1', '纯棉府绸'), "
        "(2, '2', '涤纶')");
}

// Columns in another order than the table's, separated by semicolons, in GB18030: every
// number arrives as Python wrote it.
void TestAdminImport::importsAGb18030File() {
    const QString file = m_dir.filePath("perf.csv");
    Python(WritePerformance, {file, "gb18030", "纯棉府绸", "涤纶"});
    const AdminRun r = RunAdmin({"import", m_db, "tbl织物性能", file});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("已把 2 行导入 tbl织物性能"), qPrintable(r.out));
    const QList<QVariantList> rows =
        Sql(m_db, "SELECT \"名称\", \"F-1\", \"W\" FROM \"tbl织物性能\" ORDER BY \"ID\"");
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1][0].toString(), QString("涤纶"));
    // Compared bit by bit, since QCOMPARE on doubles accepts nearly equal values. Ordered by ID,
    // rows[1] is the script's row k = 1, whose F-1 is 0.1 * 1 + 1.
    QCOMPARE(std::bit_cast<quint64>(rows[1][1].toDouble()), std::bit_cast<quint64>(0.1 + 1));
    QCOMPARE(std::bit_cast<quint64>(rows[0][2].toDouble()), std::bit_cast<quint64>(0.1 * 16));
}

void TestAdminImport::refusedCellsAreNamedAndNothingIsWritten() {
    const QString file = m_dir.filePath("bad.csv");
    Python(WritePerformance, {file, "utf-8-sig", "纯棉府绸", "丝绸", "纯棉府绸"});
    const AdminRun r = RunAdmin({"import", m_db, "tbl织物性能", file});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("第 3 行, 第 Q 列(名称):“丝绸”不在 tblProduct 的 名字 中"),
             qPrintable(r.err));
    QVERIFY2(r.err.contains("第 4 行, 第 Q 列(名称):与第 2 行重复"), qPrintable(r.err));
    QVERIFY2(r.err.contains("没有导入任何行:0 个问题, 2 个单元格不能导入"), qPrintable(r.err));
    QCOMPARE(Count(m_db, "tbl织物性能"), qint64(0));
}

void TestAdminImport::dryRunWritesNothing() {
    const QString file = m_dir.filePath("dry.csv");
    Python(WritePerformance, {file, "utf-8", "涤纶"});
    const AdminRun r = RunAdmin({"import", m_db, "tbl织物性能", file, "--dry-run"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains("检查通过:可以把 1 行导入 tbl织物性能(没有写入)"), qPrintable(r.out));
    QCOMPARE(Count(m_db, "tbl织物性能"), qint64(0));
}

// libxlsxwriter's workbook: the second sheet, without a header (columns by position), a
// line break in a cell.
void TestAdminImport::picksTheSheetOfAWorkbook() {
    const QString file = m_dir.filePath("particulars.xlsx");
    lxw_workbook* wb = workbook_new(QFile::encodeName(file).constData());
    // Left empty on purpose: the import without --sheet takes this one and finds no rows.
    workbook_add_worksheet(wb, "封面");
    lxw_worksheet* ws = workbook_add_worksheet(wb, "规格");
    worksheet_write_number(ws, 0, 0, 150, nullptr); // 幅宽
    worksheet_write_string(ws, 0, 1, "平纹", nullptr);
    worksheet_write_string(ws, 0, 3, "纯棉府绸", nullptr); // 面料名称, 密度 left empty
    worksheet_write_string(ws, 0, 5, "第一行\n第二行", nullptr);
    // Closing writes the file and frees the workbook with its sheets, so neither wb nor ws may be
    // used after this.
    QCOMPARE(workbook_close(wb), LXW_NO_ERROR);

    AdminRun r = RunAdmin({"import", m_db, "tbl面料规格", file});
    QCOMPARE(r.exitCode, 1); // the first sheet is empty
    QVERIFY2(r.err.contains("没有可以导入的行"), qPrintable(r.err));
    r = RunAdmin({"import", m_db, "tbl面料规格", file, "--sheet", "规格"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QList<QVariantList> rows = Sql(
        m_db, "SELECT \"幅宽\", \"类型\", \"密度\", \"面料名称\", \"说明\" FROM \"tbl面料规格\"");
    QCOMPARE(rows.size(), 1);
    // The cell was written as a number and must arrive as "150", without a decimal part.
    QCOMPARE(rows[0][0].toString(), QString("150"));
    QCOMPARE(rows[0][1].toString(), QString("平纹"));
    QVERIFY(rows[0][2].isNull()); // the empty cell
    QCOMPARE(rows[0][3].toString(), QString("纯棉府绸"));
    QCOMPARE(rows[0][4].toString(), QString("第一行\n第二行"));
}

// Status 2 goes with arguments that are refused, status 1 with a file whose content cannot be read
// as asked.
void TestAdminImport::commandLine_data() {
    QTest::addColumn<QStringList>("args"); // after "import DB"; FILE stands for a CSV file
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown table") << QStringList{"tblUser", "FILE"} << 2
                                   << "不能导入到“tblUser”;可以导入的数据表:tbl织物性能";
    QTest::newRow("unknown encoding")
        << QStringList{"tbl织物性能", "FILE", "--encoding", "latin1"} << 2 << "不认识编码“latin1”";
    QTest::newRow("sheet of a CSV file")
        << QStringList{"tbl织物性能", "FILE", "--sheet", "a"} << 2 << "--sheet 只用于 .xlsx 工作簿";
    QTest::newRow("missing file") << QStringList{"tbl织物性能"} << 2
                                  << "需要 LOCATION、TABLE 和 FILE";
    QTest::newRow("wrong encoding chosen")
        << QStringList{"tbl织物性能", "FILE", "--encoding", "utf-8"} << 1
        << "第 1 行有不能按 UTF-8 读取的字节";
}

void TestAdminImport::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QString file = m_dir.filePath("any.csv");
    // 涤纶 is a known fabric, so the file would import with the right arguments and the refusal
    // comes from the arguments under test.
    Python(WritePerformance, {file, "gb18030", "涤纶"});
    // Anchored so that only an argument that is exactly FILE becomes the path; the row without it
    // stays one argument short.
    args.replaceInStrings(QRegularExpression("^FILE$"), file);
    const AdminRun r = RunAdmin(QStringList{"import", m_db} + args);
    QCOMPARE(r.exitCode, status);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(Count(m_db, "tbl织物性能"), qint64(0));
}

// A main with a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TestAdminImport)
#include "tst_adminimport.moc"
