// The sheet keeps every value: each cell read back with openpyxl (as a spreadsheet program
// decodes it) against the database, types included, on both back ends and, under ctest,
// also under a comma-decimal locale. The export reads the rows in place: the recordset's
// current record stays where it was.

#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/session.h"
#include "forms/progressdialog.h"
#include "reports/export.h"
#include "support/backends.h"
#include "support/desktopprograms.h"
#include "support/gestures.h"
#include "support/openedurls.h"
#include "support/python.h"
#include "support/scripteddialogs.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Every cell of the first worksheet as [type, value]: a float as its shortest exact form
// (repr), a text with the format's _xHHHH_ escapes decoded.
const char* ReadSheet = R"(
import json, sys, openpyxl
from openpyxl.utils.escape import unescape
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
def shown(v):
    if isinstance(v, str):
        return ["str", unescape(v)]
    if isinstance(v, float):
        return ["float", repr(v)]
    if isinstance(v, bool) or v is None:
        return [type(v).__name__, str(v)]
    return [type(v).__name__, str(v)]
rows = [[shown(v) for v in row] for row in ws.iter_rows(values_only=True)]
sys.stdout.write(json.dumps(rows, ensure_ascii=True))
)";

QJsonArray readBack(const QString& path) {
    return QJsonDocument::fromJson(RunPython(ReadSheet, {path}).out).array();
}

QString cell(const QJsonArray& rows, int row, int column) {
    const QJsonArray c = rows[row].toArray()[column].toArray();
    return c[0].toString() + u':' + c[1].toString();
}

const QString Long = QString(40000, QChar(u'面'));

} // namespace

class TestExportValues : public QObject {
    Q_OBJECT

    const Session m_session; // who exports: nobody in particular

    QTemporaryDir m_dir;
    QTemporaryDir m_temp; // stands in for the user's temporary folder
    DesktopPrograms m_desktop;
    bool m_nul = true; // the back end stores a NUL inside a text

    std::unique_ptr<Recordset> table() { return CurrentDb().OpenXMl(QStringLiteral("tblValues")); }

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void initTestCase() { qputenv("TMPDIR", QFile::encodeName(m_temp.path())); }
    void init() {
        UseBackendOfThisRow();
        QTemporaryDir* dir = new QTemporaryDir;
        m_folder.reset(dir);
        SetCurrentDb(std::make_unique<clsCurrentDb>(NewTestDatabase(dir->path(), {})));
        const bool server = BackendInUse() == Backend::PostgreSQL;
        m_nul = !server; // a server's text holds no NUL
        CurrentDb().ExeSql(
            server ? QStringLiteral("CREATE TABLE \"tblValues\" (\"ID\" bigint PRIMARY KEY, \"n\" "
                                    "double precision, \"i\" bigint, \"t\" text, \"b\" bytea)")
                   : QStringLiteral("CREATE TABLE \"tblValues\" (\"ID\" INTEGER PRIMARY KEY, \"n\" "
                                    "REAL, \"i\" INTEGER, \"t\" TEXT, \"b\" BLOB)"));
        const QString inf = server ? QStringLiteral("'Infinity'::float8") : QStringLiteral("9e999");
        const QString nul =
            server ? QStringLiteral("'a'") : QStringLiteral("'a' || char(0) || 'b'");
        const QString blob1 =
            server ? QStringLiteral("'\\x0102'::bytea") : QStringLiteral("X'0102'");
        const QString blob2 =
            server ? QStringLiteral("'\\x00ff10'::bytea") : QStringLiteral("X'00FF10'");
        const QStringList rows{
            QStringLiteral("(1, 0.30000000000000004, NULL, NULL, NULL)"),
            QStringLiteral("(2, NULL, 9007199254740993, NULL, NULL)"),
            QStringLiteral("(3, 1.7976931348623157e308, NULL, NULL, NULL)"),
            QStringLiteral("(4, NULL, -9223372036854775808, NULL, NULL)"),
            QStringLiteral("(5, %1, NULL, NULL, NULL)").arg(inf),
            QStringLiteral("(6, NULL, NULL, %1, NULL)").arg(nul),
            QStringLiteral("(7, NULL, NULL, NULL, %1)").arg(blob1),
            QStringLiteral("(8, NULL, NULL, NULL, %1)").arg(blob2),
            QStringLiteral("(9, NULL, NULL, '_x0041_', NULL)"),
            QStringLiteral("(10, NULL, NULL, ?, NULL)"),
            QStringLiteral("(11, 1.5, 3, '府绸', NULL)"),
            QStringLiteral("(12, -%1, 9007199254740992, 'x_x00_y _X004a_', NULL)").arg(inf),
            QStringLiteral("(13, 7.0 / 6.0, -9007199254740992, NULL, NULL)"),
            QStringLiteral("(14, 0.1, NULL, 'tab\tline\nbell' || %1, NULL)")
                .arg(server ? QStringLiteral("chr(7)") : QStringLiteral("char(7)")),
            // A power of two whose shortest form has 16 digits that the sheet's 16 digits
            // do not give back, and a 16-digit real that they do.
            QStringLiteral("(15, ?, NULL, NULL, NULL)"),
            QStringLiteral("(16, ?, NULL, NULL, NULL)"),
        };
        CurrentDb().ExeSql(QStringLiteral("INSERT INTO \"tblValues\" VALUES ") +
                               rows.join(QStringLiteral(", ")),
                           {Long, std::ldexp(1.0, -1017), 0.1234567890123456});
    }
    void cleanup() {
        CloseDb();
        m_folder.reset();
    }

    void everyValueReadsBackAsStored() {
        auto rs = table();
        const QString path = m_dir.filePath(QStringLiteral("values.xlsx"));
        QList<XlsxCell> cut;
        QCOMPARE(WriteXlsx(*rs, path, nullptr, QString(), &cut), path);
        const QJsonArray sheet = readBack(path);
        QCOMPARE(sheet.size(), 17);
        // One text beyond the sheet's limit is cut there; the rest of the sheet is whole.
        QCOMPARE(cut, (QList<XlsxCell>{{11, 4}}));

        // Row by row: the stored value and what the sheet gives back.
        const QString none = QStringLiteral("NoneType:None");
        const QList<QStringList> expected{
            {"int:1", "str:0.30000000000000004", none, none, none},
            {"int:2", none, "str:9007199254740993", none, none},
            {"int:3", "str:1.7976931348623157e+308", none, none, none},
            {"int:4", none, "str:-9223372036854775808", none, none},
            {"int:5", "str:inf", none, none, none},
            {"int:6", none, none, m_nul ? QStringLiteral("str:a") + QChar(0) + u'b' : "str:a",
             none},
            {"int:7", none, none, none, "str:0x0102"},
            {"int:8", none, none, none, "str:0x00FF10"},
            {"int:9", none, none, "str:_x0041_", none},
            {"int:10", none, none, "str:" + Long.left(32767), none},
            {"int:11", "float:1.5", "int:3", "str:府绸", none},
            {"int:12", "str:-inf", "int:9007199254740992", "str:x_x00_y _X004a_", none},
            {"int:13", "str:1.1666666666666667", "int:-9007199254740992", none, none},
            {"int:14", "float:0.1", none, QStringLiteral("str:tab\tline\nbell") + QChar(7), none},
            {"int:15", "str:7.120236347223045e-307", none, none, none},
            {"int:16", "float:0.1234567890123456", none, none, none},
        };
        for (int c = 0; c < 5; ++c)
            QCOMPARE(cell(sheet, 0, c), QStringLiteral("str:") + rs->fieldName(c));
        for (int r = 0; r < expected.size(); ++r)
            for (int c = 0; c < 5; ++c)
                QVERIFY2(
                    cell(sheet, r + 1, c) == expected[r][c],
                    qPrintable(QStringLiteral("row %1 column %2: %3, not %4")
                                   .arg(r + 1)
                                   .arg(c + 1)
                                   .arg(cell(sheet, r + 1, c).left(60), expected[r][c].left(60))));
    }

    // The export says which cells it cut, after the sheet is opened.
    void cutCellsAreNamed() {
        OpenedUrls opened;
        ScopedScriptedDialogs dialogs;
        auto rs = table();
        ExportToExcel(m_session, *rs, QStringLiteral("值"));
        QCOMPARE(dialogs->messages(),
                 QStringList{QStringLiteral("以下单元格的文本超过电子表格一格能存放的 32767 "
                                            "个字符,只写入了前面的部分:\n第 11 行第 4 列(t)")});
    }

    // Finished or cancelled, the export leaves the current record where it was and moves
    // nothing meanwhile.
    void theCurrentRecordStays() {
        OpenedUrls opened;
        ScopedScriptedDialogs dialogs;
        auto rs = table();
        rs->setAbsolutePosition(9);
        int moves = 0;
        connect(rs.get(), &Recordset::MoveComplete, this, [&] { ++moves; });
        ExportToExcel(m_session, *rs, QStringLiteral("值"));
        QCOMPARE(opened.urls.size(), 1);
        QCOMPARE(rs->AbsolutePosition(), 9);
        QCOMPARE(moves, 0);

        ProgressDialog::setShowDelay(0);
        {
            CancelWhenShown cancel;
            QVERIFY_THROWS_EXCEPTION(WorkCancelled,
                                     ExportToExcel(m_session, *rs, QStringLiteral("值")));
            QVERIFY(cancel.clicked());
        }
        ProgressDialog::setShowDelay(ProgressDialog::ShowDelayMs);
        QCOMPARE(rs->AbsolutePosition(), 9);
        QCOMPARE(moves, 0);

        // A row being edited goes out with what was typed, and stays being edited.
        rs->setValue(QStringLiteral("t"), QStringLiteral("改过"));
        const QString path = m_dir.filePath(QStringLiteral("edited.xlsx"));
        WriteXlsx(*rs, path);
        QCOMPARE(cell(readBack(path), 9, 3), QStringLiteral("str:改过"));
        QCOMPARE(rs->AbsolutePosition(), 9);
        QVERIFY(rs->hasPendingChanges());
    }

private:
    std::unique_ptr<QTemporaryDir> m_folder;
};

QTEST_MAIN(TestExportValues)
#include "support/moc_openedurls.cpp"
#include "tst_exportvalues.moc"
