#include "data/currentdb.h"
#include "data/ini.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/session.h"
#include "forms/formhelpers.h"
#include "forms/progressdialog.h"
#include "platform/dberror.h"
#include "reports/export.h"
#include "support/gestures.h"
#include "support/openedurls.h"
#include "support/python.h"
#include "support/scripteddialogs.h"

#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <optional>
#include <sys/stat.h>

namespace {

// Reads the first worksheet back with openpyxl: every row as a list of [type, value].
const char* ReadSheet = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
rows = [[[type(v).__name__, v] for v in row] for row in ws.iter_rows(values_only=True)]
sys.stdout.write(json.dumps({"sheets": len(wb.worksheets), "rows": rows}, ensure_ascii=False))
)";

QJsonObject readBack(const QString& path) {
    return QJsonDocument::fromJson(RunPython(ReadSheet, {path}).out).object();
}

// The widths of the first sheet's columns as the file keeps them, read back by openpyxl;
// empty when it cannot be read.
QJsonArray columnWidths(const QString& path) {
    const char* widths = "import json, sys, openpyxl\n"
                         "from openpyxl.utils import get_column_letter as L\n"
                         "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                         "print(json.dumps([ws.column_dimensions[L(c)].width "
                         "for c in range(1, ws.max_column + 1)]))";
    return QJsonDocument::fromJson(RunPython(widths, {path}).out).array();
}

// libxlsxwriter's width in the file for a column the export makes w characters wide (w + 2).
double storedWidth(int w) {
    const int pixels = int((w + 2) * 7 + 0.5) + 5;
    return double(int(pixels / 7.0 * 256)) / 256;
}

// One cell as "type:value", e.g. "str:府绸", "int:3", "NoneType:null".
QString cell(const QJsonObject& sheet, int row, int column) {
    const QJsonArray c = sheet["rows"].toArray()[row].toArray()[column].toArray();
    const QJsonValue v = c[1];
    QString value;
    if (v.isString())
        value = v.toString();
    else if (v.isNull())
        value = QStringLiteral("null");
    else if (v.isBool())
        value = v.toBool() ? "true" : "false";
    else
        value = QString::number(v.toDouble());
    return c[0].toString() + ':' + value;
}

QStringList exportFiles() {
    return QDir(QDir::tempPath())
        .entryList({QStringLiteral("Orlevan-*.xlsx")}, QDir::Files, QDir::Name);
}

// A desktop of the test's own (xdg-mime's generic lookup): it knows exactly the programs
// that the test installs.
class Desktop {
public:
    Desktop() {
        for (const char* name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
              "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DISPLAY"})
            qunsetenv(name);
        QDir(m_dir.path()).mkpath(QStringLiteral("data/applications"));
        QDir(m_dir.path()).mkpath(QStringLiteral("config"));
        const QByteArray data = QFile::encodeName(m_dir.filePath(QStringLiteral("data")));
        const QByteArray config = QFile::encodeName(m_dir.filePath(QStringLiteral("config")));
        qputenv("XDG_DATA_HOME", data);
        qputenv("XDG_DATA_DIRS", data);
        qputenv("XDG_CONFIG_HOME", config);
        qputenv("XDG_CONFIG_DIRS", config);
    }

    // A spreadsheet program for .xlsx files, or none.
    void setSpreadsheetProgram(bool installed) {
        setProgram("sheet", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                   installed);
    }
    // An image viewer for JPEG pictures, or none.
    void setImageViewer(bool installed) { setProgram("viewer", "image/jpeg", installed); }

private:
    void setProgram(const char* name, const char* mimeType, bool installed) {
        QFile f(m_dir.filePath(QStringLiteral("data/applications/%1.desktop").arg(name)));
        if (!installed) {
            f.remove();
            return;
        }
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("[Desktop Entry]\nType=Application\nName=") + name +
                "\nExec=true %f\nMimeType=" + mimeType + ";\n");
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

class TestExport : public QObject {
    Q_OBJECT

    const Session m_session; // who exports: nobody in particular

    QTemporaryDir m_dir;
    QTemporaryDir m_temp; // stands in for the user's temporary folder
    Desktop m_desktop;

    std::unique_ptr<Recordset> table() { return CurrentDb().OpenXMl(QStringLiteral("tblExport")); }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid() && m_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(m_temp.path()).canonicalPath());
        const QString path = m_dir.filePath("Data.db");
        DatabaseOptions options;
        options.referenceData = false;
        CreateDatabase(path, options);
        SetCurrentDb(std::make_unique<clsCurrentDb>(path));
        CurrentDb().ExeSql("create table \"tblExport\" (\"编号\" TEXT, \"名字\" TEXT, "
                           "\"数量\" INTEGER, \"重量\" REAL, \"入库\" DATETIME, \"备注\" TEXT)");
        const QList<QVariantList> rows{
            {"1001", "府绸", 3, 1.5, "2009-05-31 14:05:09", "细密"},
            {"1002", "牛津布", QVariant(), QVariant(), "2009-05-31T08:00:00.000", QVariant()},
            {"0012", "O'Brien \"织\"", 0, -2.25, "2010-01-02", ""},
            {"1004", "斜纹", 12, 0.5, QVariant(), "2009-05-31T14:05:09"},
        };
        for (const QVariantList& r : rows)
            CurrentDb().ExeSql("insert into \"tblExport\" values (?, ?, ?, ?, ?, ?)", r);
        CurrentDb().ExeSql("create table \"tblEmpty\" (\"a\" TEXT)");
    }

    void cleanupTestCase() { CloseDb(); }

    void cleanup() {
        // The row that sheetLayout adds goes again, so every case sees the four rows.
        CurrentDb().ExeSql("delete from \"tblExport\" where \"编号\" = ?", {"1005"});
        for (const QString& f : exportFiles())
            QFile::remove(QDir(QDir::tempPath()).filePath(f));
    }

    void sheetLayout() {
        auto rs = table();
        // A row being added, with a date value, goes out with the rest.
        rs->AddNew();
        rs->setValue("编号", "1005");
        rs->setValue("名字", "雪纺");
        rs->setValue("入库", QDateTime(QDate(2011, 12, 13), QTime(1, 2, 3)));
        const QString path = m_dir.filePath("layout.xlsx");
        QCOMPARE(WriteXlsx(*rs, path), path);
        // The recordset stays on the row being added, with what was typed.
        QVERIFY(rs->hasCurrent());
        QCOMPARE(rs->editMode(), Recordset::EditMode::Adding);
        QCOMPARE(rs->value("编号").toString(), QString("1005"));

        const QJsonObject sheet = readBack(path);
        QCOMPARE(sheet["sheets"].toInt(), 1);
        QCOMPARE(sheet["rows"].toArray().size(), 6);
        const QStringList header{"编号", "名字", "数量", "重量", "入库", "备注"};
        for (int c = 0; c < header.size(); ++c)
            QCOMPARE(cell(sheet, 0, c), "str:" + header[c]);

        // Records in order; numbers as numbers, the text "0012" as text.
        QCOMPARE(cell(sheet, 1, 0), QString("str:1001"));
        QCOMPARE(cell(sheet, 2, 0), QString("str:1002"));
        QCOMPARE(cell(sheet, 3, 0), QString("str:0012"));
        QCOMPARE(cell(sheet, 4, 0), QString("str:1004"));
        QCOMPARE(cell(sheet, 5, 0), QString("str:1005"));
        QCOMPARE(cell(sheet, 1, 2), QString("int:3"));
        QCOMPARE(cell(sheet, 1, 3), QString("float:1.5"));
        QCOMPARE(cell(sheet, 3, 2), QString("int:0"));
        QCOMPARE(cell(sheet, 3, 3), QString("float:-2.25"));

        // A file keeps dates as texts, and a text is left as it is, whatever the column's
        // declared type; the row being added is not saved by the export, so its date value
        // goes out in the one date form.
        QCOMPARE(cell(sheet, 1, 4), QString("str:2009-05-31 14:05:09"));
        QCOMPARE(cell(sheet, 2, 4), QString("str:2009-05-31T08:00:00.000"));
        QCOMPARE(cell(sheet, 3, 4), QString("str:2010-01-02"));
        QCOMPARE(cell(sheet, 5, 4), QString("str:2011-12-13 01:02:03"));
        QCOMPARE(cell(sheet, 4, 5), QString("str:2009-05-31T14:05:09"));

        // Nulls and the empty text leave empty cells.
        QCOMPARE(cell(sheet, 2, 2), QString("NoneType:null"));
        QCOMPARE(cell(sheet, 2, 5), QString("NoneType:null"));
        QCOMPARE(cell(sheet, 4, 4), QString("NoneType:null"));
        QCOMPARE(cell(sheet, 3, 5), QString("NoneType:null"));

        // Chinese and quotes intact.
        QCOMPARE(cell(sheet, 1, 1), QString("str:府绸"));
        QCOMPARE(cell(sheet, 3, 1), QString("str:O'Brien \"织\""));
    }

    void sheetFormatsAndProperties() {
        // A 说明 of three lines (CR LF, LF), one of four with an empty line, one line.
        CurrentDb().ExeSql(
            "create table \"tblNotes\" (\"名字\" TEXT, \"说明\" TEXT, \"数量\" INTEGER)");
        CurrentDb().ExeSql("insert into \"tblNotes\" values (?, ?, ?)",
                           {"府绸", "第一行经向\r\n第二行纬向\n第三行斜向", 1});
        CurrentDb().ExeSql("insert into \"tblNotes\" values (?, ?, ?)",
                           {"斜纹", "一\n\n三\r\n四", 2});
        CurrentDb().ExeSql("insert into \"tblNotes\" values (?, ?, ?)", {"平纹", "只有一行", 3});
        QString many;
        for (int i = 0; i < 40; ++i)
            many += QStringLiteral("第%1行\r\n").arg(i);
        CurrentDb().ExeSql("insert into \"tblNotes\" values (?, ?, ?)", {"长", many, 4});
        auto rs = CurrentDb().OpenXMl(QStringLiteral("tblNotes"));
        const QString path = m_dir.filePath("formats.xlsx");
        QCOMPARE(WriteXlsx(*rs, path, nullptr, QStringLiteral("面料明细"), nullptr,
                           QStringLiteral("张工")),
                 path);
        CurrentDb().ExeSql("drop table \"tblNotes\"");

        // As a spreadsheet program reads it: openpyxl for the cells and the core
        // properties, the package's app part for the company.
        const char* ReadLook = R"(
import json, sys, zipfile, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
out = {
  "headerBold": [ws.cell(1, c).font.b for c in range(1, 4)],
  "headerFill": [ws.cell(1, c).fill.patternType + ":" + str(ws.cell(1, c).fill.fgColor.rgb) for c in range(1, 4)],
  "dataBold": bool(ws.cell(2, 1).font.b),
  "wrap": [bool(ws.cell(r, 2).alignment.wrap_text) for r in range(2, 6)],
  "heights": [ws.row_dimensions[r].height for r in range(1, 6)],
  "title": wb.properties.title, "creator": wb.properties.creator,
  "description": wb.properties.description,
  "app": zipfile.ZipFile(sys.argv[1]).read("docProps/app.xml").decode("utf-8"),
  "damaged": zipfile.ZipFile(sys.argv[1]).testzip(),
}
sys.stdout.write(json.dumps(out, ensure_ascii=False))
)";
        const PythonRun run = RunPython(ReadLook, {path});
        QVERIFY2(run.ok, run.errors.constData());
        const QJsonObject look = QJsonDocument::fromJson(run.out).object();
        // The header bold on a light fill; the data plain.
        QCOMPARE(look["headerBold"].toArray(), (QJsonArray{true, true, true}));
        QCOMPARE(look["headerFill"].toArray().first().toString(), QStringLiteral("solid:FFE8E8E8"));
        QCOMPARE(look["dataBold"].toBool(), false);
        // Texts with line breaks wrap, and their rows are as tall as their lines: three,
        // four (an empty line is a line; CR LF one break), at most twenty; others as they are.
        QCOMPARE(look["wrap"].toArray(), (QJsonArray{true, true, false, true}));
        QCOMPARE(look["heights"].toArray(),
                 (QJsonArray{QJsonValue(), 45.0, 60.0, QJsonValue(), 300.0}));
        // The file tells what it is, who made it, from which database, with which program.
        const QString database = QDir::toNativeSeparators(m_dir.filePath("Data.db"));
        QCOMPARE(look["title"].toString(), QStringLiteral("面料明细"));
        QCOMPARE(look["creator"].toString(), QStringLiteral("张工"));
        QCOMPARE(look["description"].toString(), database);
        const QString app = look["app"].toString();
        QVERIFY2(app.contains(QStringLiteral("<Company>%1</Company>").arg(database)),
                 qPrintable(app));
        QVERIFY2(app.contains(QStringLiteral("<Application>Orlevan</Application>")),
                 qPrintable(app));
        QVERIFY(!app.contains(QStringLiteral("Microsoft")));
        // Every part of the package read back whole (its checksums hold).
        QVERIFY(look["damaged"].isNull());
    }

    void columnsAsWideAsTheirLongestEntry() {
        // Per column its entries, the longest (wide characters counting two) setting the
        // width: Chinese, accented Latin, one beyond the basic plane, one with what the
        // sheet escapes, a long one (the width stops at 60), a number, one being edited.
        CurrentDb().ExeSql("create table \"tblWide\" (\"a\" TEXT, \"b\" TEXT, \"c\" TEXT, "
                           "\"d\" TEXT, \"e\" TEXT, \"f\" INTEGER, \"g\" TEXT)");
        const QString longText(70, QChar(u'x'));
        CurrentDb().ExeSql("insert into \"tblWide\" values (?, ?, ?, ?, ?, ?, ?)",
                           {"府绸平纹细布斜纹", "Ünïcödé façade",
                            QString::fromUcs4(U"\U0002070E\U0002070E\U0002070Eab"), "a_x0041_b",
                            longText, qlonglong(1234567890123), "短"});
        CurrentDb().ExeSql("insert into \"tblWide\" values (?, ?, ?, ?, ?, ?, ?)",
                           {"x", "y", "z", "w", "v", 7, "短"});
        auto rs = CurrentDb().OpenXMl(QStringLiteral("tblWide"));
        rs->setValue("g", "一二三四五六七八九十"); // pending on the first row
        const QString path = m_dir.filePath("widths.xlsx");
        QCOMPARE(WriteXlsx(*rs, path), path);
        rs->CancelUpdate();
        rs.reset();
        CurrentDb().ExeSql("drop table \"tblWide\"");
        QCOMPARE(columnWidths(path),
                 (QJsonArray{storedWidth(16), storedWidth(14), storedWidth(14), storedWidth(9),
                             storedWidth(60), storedWidth(13), storedWidth(20)}));
    }

    void realColumnsAsWideAsTheirShownText() {
        // A real's width is that of the text the program shows for it (the shortest exact
        // form, plain or with an exponent, whichever is shorter), each value in a column of
        // its own.
        const QList<double> reals{1e-5,     123456789012345680.0,     -1234567.5, 1e21,
                                  0.000123, -2.2250738585072014e-308, 5e-324,     7.0 / 6.0,
                                  1e100,    -123456789.125,           0.1 + 0.2,  4.5e15};
        QStringList columns;
        QVariantList values;
        QStringList marks;
        for (int i = 0; i < reals.size(); ++i) {
            columns << QStringLiteral("\"r%1\" double precision").arg(i);
            values << reals[i];
            marks << QStringLiteral("?");
        }
        CurrentDb().ExeSql(
            QStringLiteral("create table \"tblReals\" (%1)").arg(columns.join(u',')));
        CurrentDb().ExeSql(
            QStringLiteral("insert into \"tblReals\" values (%1)").arg(marks.join(u',')), values);
        auto rs = CurrentDb().OpenXMl(QStringLiteral("tblReals"));
        const QString path = m_dir.filePath("reals.xlsx");
        QCOMPARE(WriteXlsx(*rs, path), path);
        rs.reset();
        CurrentDb().ExeSql("drop table \"tblReals\"");
        QJsonArray expected;
        for (double d : reals)
            expected.append(storedWidth(std::max<int>(8, int(QVariant(d).toString().size()))));
        QCOMPARE(columnWidths(path), expected);
    }

    void exportStartsFromTheFirstRecordWhereverTheRecordsetStands() {
        auto rs = table();
        rs->MoveLast();
        const QString path = m_dir.filePath("position.xlsx");
        WriteXlsx(*rs, path);
        const QJsonObject sheet = readBack(path);
        QCOMPARE(sheet["rows"].toArray().size(), 5);
        QCOMPARE(cell(sheet, 1, 0), QString("str:1001"));
    }

    void exportOpensANewFileEachTime() {
        m_desktop.setSpreadsheetProgram(true);
        OpenedUrls opened;
        ScopedScriptedDialogs dialogs;
        auto rs = table();
        ExportToExcel(m_session, *rs, "面料明细");
        QCOMPARE(rs->AbsolutePosition(), 1); // where it stood
        ExportToExcel(m_session, *rs, "面料明细");
        QVERIFY(dialogs->shown.empty());
        QCOMPARE(opened.urls.size(), 2);
        QVERIFY(opened.urls[0] != opened.urls[1]);
        const QRegularExpression name("^Orlevan-面料明细-\\d{8}-\\d{6}(-\\d+)?\\.xlsx$");
        for (const QUrl& url : opened.urls) {
            const QFileInfo file(url.toLocalFile());
            QVERIFY2(name.match(file.fileName()).hasMatch(), qPrintable(file.fileName()));
            QCOMPARE(file.dir().canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
            QCOMPARE(readBack(file.filePath())["rows"].toArray().size(), 5);
        }
        QCOMPARE(exportFiles().size(), 2);
    }

    void anExistingFileIsNeverWrittenOver() {
        const QDateTime when(QDate(2026, 12, 22), QTime(17, 15, 30));
        const QString taken =
            QDir(QDir::tempPath()).filePath("Orlevan-面料明细-20261222-171530.xlsx");
        QFile f(taken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
        f.close();
        const QString first = NewExportPath("面料明细", when);
        const QString second = NewExportPath("面料明细", when);
        QCOMPARE(QFileInfo(first).fileName(), QString("Orlevan-面料明细-20261222-171530-2.xlsx"));
        QCOMPARE(QFileInfo(second).fileName(), QString("Orlevan-面料明细-20261222-171530-3.xlsx"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("the user's own file"));
    }

    // 取消 on the progress dialog: no file is left and nothing is opened or said.
    void cancelledExportLeavesNoFile() {
        m_desktop.setSpreadsheetProgram(true);
        OpenedUrls opened;
        ScopedScriptedDialogs dialogs;
        auto rs = table();
        ProgressDialog::setShowDelay(0);
        {
            CancelWhenShown cancel;
            QVERIFY_THROWS_EXCEPTION(WorkCancelled, ExportToExcel(m_session, *rs, "面料明细"));
            QVERIFY(cancel.clicked());
        }
        ProgressDialog::setShowDelay(ProgressDialog::ShowDelayMs);
        QVERIFY(exportFiles().isEmpty());
        QVERIFY(opened.urls.isEmpty());
        QVERIFY(dialogs->shown.empty());

        // Stopped by the program's own observer, WriteXlsx leaves no partial file either.
        struct Stop : WorkProgress {
            void stage(WorkStage, qint64) override {}
            void advance(qint64) override { throw WorkCancelled(); }
        } stop;
        const QString path = m_dir.filePath("stopped.xlsx");
        QVERIFY_THROWS_EXCEPTION(WorkCancelled, WriteXlsx(*rs, path, &stop));
        QVERIFY(!QFile::exists(path));
    }

    // Nothing to export: no file, no program, and the user is told so.
    void emptyRecordsetWritesNothingAndSaysSo() {
        OpenedUrls opened;
        ScopedScriptedDialogs dialogs;
        auto rs = CurrentDb().OpenXMl("tblEmpty");
        ExportToExcel(m_session, *rs, "空");
        QCOMPARE(dialogs->messages(), QStringList{NothingToExportMessage});
        QCOMPARE(dialogs->shown.front().style, 64);
        QCOMPARE(WriteXlsx(*rs, m_dir.filePath("empty.xlsx")), QString());
        QVERIFY(!QFile::exists(m_dir.filePath("empty.xlsx")));
        QVERIFY(opened.urls.isEmpty());
        QVERIFY(exportFiles().isEmpty());
    }

    // The sheet in the shared temporary folder is the user's alone, under any umask.
    void exportedSheetIsForTheUserAlone() {
        m_desktop.setSpreadsheetProgram(true);
        OpenedUrls opened;
        ScopedScriptedDialogs dialogs;
        const mode_t before = umask(0);
        auto rs = table();
        ExportToExcel(m_session, *rs, "面料明细");
        umask(before);
        QCOMPARE(opened.urls.size(), 1);
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(opened.urls[0].toLocalFile()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(readBack(opened.urls[0].toLocalFile())["rows"].toArray().size(), 5);
    }

    // When nothing would open the sheet the user is told where it is, with nothing else
    // started; a program the desktop names but cannot start gives the same message.
    void noProgramToOpenItSaysWhereTheFileIs_data() {
        QTest::addColumn<bool>("program");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<int>("opened");
        QTest::newRow("no program for .xlsx") << false << true << 0;
        QTest::newRow("a program that does not start") << true << false << 0;
        QTest::newRow("a program that starts") << true << true << 1;
    }

    void noProgramToOpenItSaysWhereTheFileIs() {
        QFETCH(bool, program);
        QFETCH(bool, starts);
        QFETCH(int, opened);
        if (!program && QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
            QSKIP("the desktop's program lookup (xdg-mime, from xdg-utils) is not installed");
        m_desktop.setSpreadsheetProgram(program);
        std::optional<OpenedUrls> handler;
        if (starts)
            handler.emplace();
        else // the headless platform starts nothing: openUrl fails
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("openDocument"));
        ScopedScriptedDialogs dialogs;
        auto rs = table();
        ExportToExcel(m_session, *rs);
        const QStringList files = exportFiles();
        QCOMPARE(files.size(), 1);
        QVERIFY2(files.front().startsWith("Orlevan-tblExport-"), qPrintable(files.front()));
        QCOMPARE(readBack(QDir(QDir::tempPath()).filePath(files.front()))["rows"].toArray().size(),
                 5);
        if (handler)
            QCOMPARE(handler->urls.size(), opened);
        if (opened) {
            QVERIFY(dialogs->shown.empty());
            return;
        }
        QCOMPARE(dialogs->messages().size(), 1);
        const QString path =
            QDir::toNativeSeparators(QDir(QDir::tempPath()).filePath(files.front()));
        QVERIFY2(dialogs->messages().front().contains(path),
                 qPrintable(dialogs->messages().front()));
        QCOMPARE(dialogs->shown.front().style, 64);
    }

    // 查看图片 hands the picture to the desktop's image viewer; without one it says so and
    // where the picture is, instead of doing nothing.
    void pictureWithoutAnImageViewer() {
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
            QSKIP("the desktop's program lookup (xdg-mime, from xdg-utils) is not installed");
        const QString picture = m_temp.filePath(QStringLiteral("面料1001.jpg"));
        QImage(8, 8, QImage::Format_RGB32).save(picture, "JPG");
        ScopedScriptedDialogs dialogs;

        m_desktop.setImageViewer(false);
        ShellOpen(picture);
        QCOMPARE(dialogs->messages().size(), 1);
        QVERIFY(dialogs->messages().front().startsWith(QStringLiteral("没有找到能打开图片的程序")));
        QVERIFY(dialogs->messages().front().contains(QDir::toNativeSeparators(picture)));
        QCOMPARE(dialogs->shown.front().style, 64);

        dialogs->clear();
        m_desktop.setImageViewer(true);
        {
            OpenedUrls opened;
            ShellOpen(picture);
            QVERIFY(dialogs->shown.empty());
            // A missing picture is not handed on, and the user is told which one it is.
            const QString missing = m_temp.filePath(QStringLiteral("missing.jpg"));
            ShellOpen(missing);
            QCOMPARE(opened.urls.size(), 1);
            QCOMPARE(opened.urls.front().toLocalFile(), QFileInfo(picture).absoluteFilePath());
            QCOMPARE(
                dialogs->messages(),
                QStringList{QStringLiteral("找不到图片文件:\n%1\n图片应在数据库旁的图片文件夹中。")
                                .arg(QDir::toNativeSeparators(missing))});
            QCOMPARE(dialogs->shown.front().style, 64);
        }
        m_desktop.setImageViewer(false);
    }

    void unwritableTargetIsReported() {
        auto rs = table();
        const QString path = m_dir.filePath("no-such-folder/x.xlsx");
        QVERIFY_THROWS_EXCEPTION(DbError, WriteXlsx(*rs, path));
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_MAIN(TestExport)
#include "support/moc_openedurls.cpp"
#include "tst_export.moc"
