// Rows brought into the record windows from a spreadsheet, through the real windows and
// the offscreen platform's clipboard: the paste key on the grid and 导入文件… open the
// preview, which marks refused cells, lets a column be mapped elsewhere, writes every row
// or none; the copy key takes rows out again.

#include "tablesfixture.h"

#include "forms/importpreview.h"
#include "forms/progressdialog.h"
#include "support/parts.h"
#include "support/python.h"
#include "tables/frmtblperformance.h"
#include "tables/frmtblprocess.h"
#include "tables/frmview.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <bit>

namespace {

const QString Perf = QStringLiteral("tbl织物性能");

const QString Header = QStringLiteral("名称\tF-1\tF-2\tB-1\tB-2\tC-1\tC-2\tE100-1\tE100-2\tE20-1\t"
                                      "E20-2\tE5-1\tE5-2\tEB5\tG\tST\tW");

QString Row(const QString& name, double first) {
    QStringList v{name};
    for (int i = 0; i < 16; ++i)
        v << QString::number(first + 0.1 * i, 'g', 17);
    return v.join(u'\t');
}

void AddFabrics(const TablesDb& db, const QStringList& names) {
    int id = 0;
    for (const QString& n : names)
        db.exec(QStringLiteral(
                    "INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"名字\") VALUES (?, ?, ?)"),
                {++id, QString::number(id), n});
}

void PressPaste(QTableView* grid) {
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
}

// The 导入到 list of a sheet column in the preview's mapping.
QComboBox* MappingOf(const ImportPreview* p, int sheetColumn) {
    return PartOf<QComboBox>(p, QStringLiteral("comMapping%1").arg(sheetColumn));
}

} // namespace

class TestImport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void init() { UseBackendOfThisRow(); }
    void pasteMarksRefusedCellsAndWritesNothing();
    void remappedColumnImportsAndTheWindowShowsTheRows();
    void fileInGb18030SwitchesEncoding();
    void cancelInTheProgressWritesNothing();
    void tabAndWheelInThePreview();
    void copyKeyTakesTheRowOut();
    void pasteNeedsATableAndABrowsingWindow();
    void viewerImportsForTheSuperAdministratorOnly();
};

// A pasted block with one unknown fabric: the cell is marked red with its reason, 导入 is
// not offered, and closing the preview leaves the table as it was.
void TestImport::pasteMarksRefusedCellsAndWritesNothing() {
    TablesDb db;
    ScopedScriptedDialogs dialogs;
    AddFabrics(db, {"纯棉府绸"});
    auto w = openShown<FrmTblPerformance>(db.workspace());
    QVERIFY(PartOf<QPushButton>(w, "cmdImport"));
    QCOMPARE(PartOf<QPushButton>(w, "cmdImport")->text(), QString("导入文件…"));
    QApplication::clipboard()->setText(Header + "\r\n" + Row("纯棉府绸", 1) + "\r\n" +
                                       Row("丝绸", 2) + "\r\n");
    bool checked = false;
    auto ran = whenShown<ImportPreview>([&](ImportPreview* p) {
        checked = PartOf<QCheckBox>(p, "chkHeader")->isChecked() &&
                  !PartOf<QPushButton>(p, "cmdImport")->isEnabled() &&
                  p->lastCheck().refusals.size() == 1;
        const QModelIndex cell = PartOf<QTableView>(p, "grdCells")->model()->index(2, 0);
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(),
                 QString("“丝绸”不在 tblProduct 的 名字 中"));
        QVERIFY(cell.data(Qt::BackgroundRole).isValid());
        QVERIFY(!PartOf<QTableView>(p, "grdCells")
                     ->model()
                     ->index(1, 0)
                     .data(Qt::BackgroundRole)
                     .isValid());
        QCOMPARE(PartOf<QListWidget>(p, "lstRefused")->item(0)->text(),
                 QString("第 3 行, 第 A 列(名称):“丝绸”不在 tblProduct 的 名字 中"));
        QCOMPARE(MappingOf(p, 16)->currentText(), QString("W"));
        // Above each column the place it goes to; the row of names is marked as such.
        QAbstractItemModel* cells = PartOf<QTableView>(p, "grdCells")->model();
        QCOMPARE(cells->headerData(0, Qt::Horizontal).toString(), QString("A\n名称"));
        QCOMPARE(cells->headerData(0, Qt::Vertical).toString(), QString("列名"));
        QCOMPARE(cells->headerData(1, Qt::Vertical).toString(), QString("2"));
        MappingOf(p, 16)->setCurrentIndex(0);
        QCOMPARE(cells->headerData(16, Qt::Horizontal).toString(), QString("Q\n(不导入)"));
        QCOMPARE(PartOf<QLabel>(p, "lblSummary")->text(),
                 QString("有 1 个问题、1 个单元格不能导入(标为红色);改正以前不会写入任何行"));
        PartOf<QPushButton>(p, "cmdCancel")->click();
    });
    PressPaste(w->grdDataGrid());
    QVERIFY(*ran);
    QVERIFY(checked);
    QCOMPARE(db.count(Perf), 0);
}

// Pasted without a header, the columns go by position; the user moves the last one to W
// and leaves one out; 导入 writes both rows, numbers exact, and the grid shows them.
void TestImport::remappedColumnImportsAndTheWindowShowsTheRows() {
    TablesDb db;
    ScopedScriptedDialogs dialogs;
    AddFabrics(db, {"纯棉府绸", "涤纶"});
    auto w = openShown<FrmTblPerformance>(db.workspace());
    // 名称, then 16 measurements with a note in between: the note is not imported.
    QString rows;
    for (const auto& [name, first] : {std::pair{"纯棉府绸", 1.0}, std::pair{"涤纶", 2.0}}) {
        QStringList cells = Row(name, first).split(u'\t');
        cells.insert(2, "备注");
        rows += cells.join(u'\t') + "\n";
    }
    QApplication::clipboard()->setText(rows);
    auto ran = whenShown<ImportPreview>([&](ImportPreview* p) {
        QVERIFY(!PartOf<QCheckBox>(p, "chkHeader")->isChecked());
        QVERIFY(!PartOf<QPushButton>(p, "cmdImport")
                     ->isEnabled());         // the note is no number, W is left out
        MappingOf(p, 2)->setCurrentIndex(0); // (不导入)
        for (int j = 3; j < 18; ++j)
            MappingOf(p, j)->setCurrentIndex(MappingOf(p, j)->findText(
                QStringList{"F-2", "B-1", "B-2", "C-1", "C-2", "E100-1", "E100-2", "E20-1", "E20-2",
                            "E5-1", "E5-2", "EB5", "G", "ST", "W"}[j - 3]));
        QVERIFY2(PartOf<QPushButton>(p, "cmdImport")->isEnabled(),
                 qPrintable(PartOf<QLabel>(p, "lblSummary")->text()));
        QCOMPARE(PartOf<QLabel>(p, "lblSummary")->text(), QString("共 2 行,都可以导入"));
        PartOf<QPushButton>(p, "cmdImport")->click();
    });
    PressPaste(w->grdDataGrid());
    QVERIFY(*ran);
    QCOMPARE(dialogs->messages().value(0), QString("已把 2 行导入 tbl织物性能"));
    QCOMPARE(db.count(Perf), 2);
    const QList<QVariantList> stored =
        db.rows("SELECT \"名称\", \"F-1\", \"F-2\", \"W\" FROM \"tbl织物性能\" ORDER BY \"ID\"");
    QCOMPARE(stored[1][0].toString(), QString("涤纶"));
    QCOMPARE(std::bit_cast<quint64>(stored[1][1].toDouble()), std::bit_cast<quint64>(2.0));
    QCOMPARE(std::bit_cast<quint64>(stored[1][2].toDouble()), std::bit_cast<quint64>(2.0 + 0.1));
    QCOMPARE(std::bit_cast<quint64>(stored[0][3].toDouble()),
             std::bit_cast<quint64>(1.0 + 0.1 * 15));
    QCOMPARE(w->recordset()->RecordCount(), 2); // the window read its table again
}

// 导入文件… with a CSV file that Python wrote in GB18030: detected; switched to UTF-8 the
// file cannot be read (and nothing can be imported); switched back it imports.
void TestImport::fileInGb18030SwitchesEncoding() {
    TablesDb db;
    ScopedScriptedDialogs dialogs;
    auto w = openShown<FrmTblProcess>(db.workspace());
    const QString file = db.folder() + "/工艺.csv";
    QVERIFY(RunPython("import sys\nopen(sys.argv[1], 'w', encoding='gb18030', newline='').write("
                      "'缝线类型,缝线速度,针号\\r\\n3,\"4000\\r\\n(慢)\",11号\\r\\n')",
                      {file})
                .ok);
    dialogs->fileAnswers.push_back(file);
    auto ran = whenShown<ImportPreview>([&](ImportPreview* p) {
        QCOMPARE(PartOf<QComboBox>(p, "comEncoding")->currentText(), QString("GB18030/GBK"));
        QVERIFY(PartOf<QComboBox>(p, "comEncoding")->isVisible() &&
                !PartOf<QComboBox>(p, "comSheet")->isVisible());
        QVERIFY(PartOf<QPushButton>(p, "cmdImport")->isEnabled());
        // The encoding, first in the window, was not clicked: a wheel over it is the window's.
        p->activateWindow();
        QTRY_VERIFY(p->isActiveWindow());
        rollWheel(PartOf<QComboBox>(p, "comEncoding"), 1); // up: towards UTF-8
        QCOMPARE(PartOf<QComboBox>(p, "comEncoding")->currentText(), QString("GB18030/GBK"));
        PartOf<QComboBox>(p, "comEncoding")->setCurrentIndex(0);
        QVERIFY(!PartOf<QPushButton>(p, "cmdImport")->isEnabled());
        QVERIFY2(PartOf<QListWidget>(p, "lstRefused")->item(0)->text().contains("UTF-8"),
                 qPrintable(PartOf<QListWidget>(p, "lstRefused")->item(0)->text()));
        PartOf<QComboBox>(p, "comEncoding")->setCurrentIndex(1);
        QVERIFY(PartOf<QPushButton>(p, "cmdImport")->isEnabled());
        PartOf<QPushButton>(p, "cmdImport")->click();
    });
    PartOf<QPushButton>(w, "cmdImport")->click();
    QVERIFY(*ran);
    QCOMPARE(db.rows("SELECT \"缝线类型\", \"缝线速度\", \"针号\" FROM \"tbl缝纫工艺\""),
             (QList<QVariantList>{{"3", "4000\r\n(慢)", "11号"}}));
}

// 取消 in the progress of a long import: no row is written.
void TestImport::cancelInTheProgressWritesNothing() {
    TablesDb db;
    ScopedScriptedDialogs dialogs;
    ProgressDialog::setShowDelay(0);
    auto w = openShown<FrmTblProcess>(db.workspace());
    QString rows = "缝线类型\t针号\n";
    for (int i = 0; i < 50000; ++i)
        rows += QString("%1\t%2号\n").arg(i % 7 + 1).arg(i);
    QApplication::clipboard()->setText(rows);
    bool cancelled = false;
    auto ran = whenShown<ImportPreview>([&](ImportPreview* p) {
        CancelWhenShown cancel;
        PartOf<QPushButton>(p, "cmdImport")->click();
        cancelled = cancel.clicked();
        QVERIFY(p->isVisible()); // the rows are still there to import later
        PartOf<QPushButton>(p, "cmdCancel")->click();
    });
    PressPaste(w->grdDataGrid());
    ProgressDialog::setShowDelay(ProgressDialog::ShowDelayMs);
    QVERIFY(*ran);
    QVERIFY(cancelled);
    QCOMPARE(db.count("tbl缝纫工艺"), 0);
    QVERIFY(dialogs->messages().isEmpty()); // cancelling says nothing
}

// The keyboard and the wheel in the preview: Tab goes from the header box through each
// column's list in order into the cells and on (neither table keeps it); a wheel rolled over
// a list that has no focus scrolls the lists and changes no mapping; every list is wide
// enough for the longest name it offers.
void TestImport::tabAndWheelInThePreview() {
    TablesDb db;
    ScopedScriptedDialogs dialogs;
    AddFabrics(db, {"纯棉府绸"});
    auto w = openShown<FrmTblPerformance>(db.workspace());
    QApplication::clipboard()->setText(Header + "\n" + Row("纯棉府绸", 1) + "\n");
    auto ran = whenShown<ImportPreview>([&](ImportPreview* p) {
        // Opened, no list holds the focus: a wheel over the first one is the window's.
        p->activateWindow();
        QTRY_VERIFY(p->isActiveWindow());
        QCOMPARE(QApplication::focusWidget(), PartOf<QTableView>(p, "grdCells"));
        const QString first = MappingOf(p, 0)->currentText();
        rollWheel(MappingOf(p, 0), -1);
        QCOMPARE(MappingOf(p, 0)->currentText(), first);
        p->resize(900, 420); // low enough that the lists need scrolling
        QTRY_VERIFY(PartOf<QTableWidget>(p, "lvwMapping")->verticalScrollBar()->maximum() > 0);
        PartOf<QCheckBox>(p, "chkHeader")->setFocus();
        QTRY_VERIFY(PartOf<QCheckBox>(p, "chkHeader")->hasFocus());
        QTest::keyClick(PartOf<QCheckBox>(p, "chkHeader"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), MappingOf(p, 0));
        for (int j = 1; j < 17; ++j) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), MappingOf(p, j));
        }
        // The last list came into view as it took the focus.
        const QRect shown = PartOf<QTableWidget>(p, "lvwMapping")->viewport()->rect();
        QVERIFY(shown.contains(MappingOf(p, 16)->geometry().center()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), PartOf<QTableView>(p, "grdCells"));
        QTest::keyClick(PartOf<QTableView>(p, "grdCells"), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), PartOf<QListWidget>(p, "lstRefused"));

        QComboBox* list = MappingOf(p, 3);
        QVERIFY(list->width() >= list->sizeHint().width()); // the longest name shows whole
        QScrollBar* bar = PartOf<QTableWidget>(p, "lvwMapping")->verticalScrollBar();
        bar->setValue(0);
        QApplication::processEvents();
        const QString before = list->currentText();
        rollWheel(list, -1);
        QCOMPARE(list->currentText(), before);
        QVERIFY(bar->value() > 0);
        PartOf<QPushButton>(p, "cmdCancel")->click();
    });
    PressPaste(w->grdDataGrid());
    QVERIFY(*ran);
}

// The copy key on the record window's grid: the current row with the column names,
// numbers as stored.
void TestImport::copyKeyTakesTheRowOut() {
    TablesDb db;
    ScopedScriptedDialogs dialogs;
    db.exec("INSERT INTO \"tbl织物性能\" (\"名称\", \"F-1\", \"W\") VALUES ('棉', ?, ?)",
            {0.1 + 0.2, 1e-300});
    auto w = openShown<FrmTblPerformance>(db.workspace());
    w->grdDataGrid()->setFocus();
    w->grdDataGrid()->selectRow(0);
    QTest::keyClick(w->grdDataGrid(), Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split("\r\n");
    QCOMPARE(lines.value(0), "ID\t" + Header + "\t类别");
    const QStringList cells = lines.value(1).split(u'\t');
    QCOMPARE(cells.value(1), QString("棉"));
    QCOMPARE(cells.value(2), QString("0.30000000000000004"));
    QCOMPARE(cells.value(17), QString("1e-300"));
}

void TestImport::pasteNeedsATableAndABrowsingWindow() {
    TablesDb db;
    ScopedScriptedDialogs dialogs;
    auto w = openShown<FrmTblProcess>(db.workspace());
    QApplication::clipboard()->setText("  \n");
    PressPaste(w->grdDataGrid());
    QCOMPARE(dialogs->messages().value(0), QString("剪贴板中没有可以粘贴的表格"));
    QApplication::clipboard()->setText("缝线类型\n3\n");
    w->cmdAdd()->click();
    PressPaste(w->grdDataGrid());
    QCOMPARE(dialogs->messages().value(1), QString("请先更新或取消正在编辑的记录,再导入"));
    PartOf<QPushButton>(w, "cmdCancel")->click();
    QCOMPARE(db.count("tbl缝纫工艺"), 0);
}

void TestImport::viewerImportsForTheSuperAdministratorOnly() {
    TablesDb db;
    ScopedScriptedDialogs dialogs;
    const QString grades = "xls单线缝缝纫皱缩标样等级特征参数";
    QApplication::clipboard()->setText(
        "等级\t第4分析尺度水平细节系数标准差\t第5分析尺度水平对角系数标准差\t第5分析尺度水平细节系"
        "数标准差\t图像灰度标准差\t图像熵\t小波能量\n1\t1\t2\t3\t4\t5\t6\n");
    {
        db.logIn(UserLevelOf("2"));
        FrmView v(db.workspace(), grades);
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QVERIFY(v.findChild<QTableView*>()->actions().isEmpty());
        PressPaste(v.findChild<QTableView*>());
        QCOMPARE(db.count(grades), 0);
    }
    db.logIn(UserLevelOf("1"));
    FrmView v(db.workspace(), grades);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QCOMPARE(v.findChild<QTableView*>()->actions().size(), 2);
    auto ran = whenShown<ImportPreview>(
        [&](ImportPreview* p) { PartOf<QPushButton>(p, "cmdImport")->click(); });
    PressPaste(v.findChild<QTableView*>());
    QVERIFY(*ran);
    QCOMPARE(db.count(grades), 1);
}

QTEST_MAIN(TestImport)
#include "tst_import.moc"
