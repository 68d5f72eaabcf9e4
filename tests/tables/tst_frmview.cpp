// The table viewer: its caption, the table read again at every activation, and any
// number of viewers at once.

#include "support/parts.h"
#include "tablesfixture.h"

#include "tables/frmview.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>

// Checks a viewer in two ways: by calling activate directly on a free-standing window, and by
// letting a QMdiArea switch between sub-windows. Activation is what loads the table, so tests call
// or await it before they look at the caption counts or the grid. The caption is the table name
// without its prefixes, followed by the number of records and columns.
class TestFrmView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void init() { UseBackendOfThisRow(); }
    void captionRule_data();
    void captionRule();
    void performanceTableCaptionAndGrid();
    void emptyTable();
    void gridCaptionsReadable();
    void readAgainAtEveryActivationInClientArea();
    void missingTableShowsError();
};

// \"xls\" and \"tbl\" are removed wherever they stand, not just at the start: xlstblAxlsBtbl loses
// all four and becomes AB. Capital letters do not match, so XLS表Tbl stays whole.
void TestFrmView::captionRule_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("caption");
    QTest::newRow("xls") << QStringLiteral("xls标准面料性能") << QStringLiteral("标准面料性能");
    QTest::newRow("tbl") << QStringLiteral("tbl面料规格") << QStringLiteral("面料规格");
    QTest::newRow("every occurrence") << QStringLiteral("xlstblAxlsBtbl") << QStringLiteral("AB");
    QTest::newRow("case-sensitive") << QStringLiteral("XLS表Tbl") << QStringLiteral("XLS表Tbl");
}

void TestFrmView::captionRule() {
    QFETCH(QString, table);
    QFETCH(QString, caption);
    QCOMPARE(FrmView::baseCaption(table), caption);
}

void TestFrmView::performanceTableCaptionAndGrid() {
    TablesDb db;
    for (int i = 0; i < 3; ++i)
        db.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES (?)"),
                {QStringLiteral("f%1").arg(i)});
    ScopedScriptedDialogs dialogs;
    FrmView w(db.workspace(), QStringLiteral("tbl织物性能"));
    QCOMPARE(w.objectName(), QStringLiteral("frmView"));
    // Before its first activation the window has only a placeholder title, although the Tag
    // already names the table.
    QCOMPARE(w.windowTitle(), QStringLiteral("Form1"));
    QCOMPARE(w.property("Tag").toString(), QStringLiteral("tbl织物性能"));
    w.activate();
    QCOMPARE(w.windowTitle(), QStringLiteral("织物性能 记录数 3  列数 19"));
    QCOMPARE(PartOf<QTableView>(&w, "DataGrid1")->model()->rowCount(), 3);
    QCOMPARE(PartOf<QTableView>(&w, "DataGrid1")->model()->columnCount(), 19);
    // Row 2, column 1 counted from 0 is the third record's 名称, the last of f0, f1 and f2.
    QCOMPARE(PartOf<QTableView>(&w, "DataGrid1")->model()->index(2, 1).data().toString(),
             QStringLiteral("f2"));
    QVERIFY(dialogs->messages().isEmpty());
}

void TestFrmView::emptyTable() {
    TablesDb db;
    ScopedScriptedDialogs dialogs;
    FrmView w(db.workspace(), QStringLiteral("tbl缝纫工艺"));
    w.activate();
    // With no records the columns are still counted, so the caption reads 0 and 7.
    QCOMPARE(w.windowTitle(), QStringLiteral("缝纫工艺 记录数 0  列数 7"));
    QCOMPARE(PartOf<QTableView>(&w, "DataGrid1")->model()->rowCount(), 0);
}

void TestFrmView::gridCaptionsReadable() {
    TablesDb db(true);
    ScopedScriptedDialogs dialogs;
    FrmView w(db.workspace(), QStringLiteral("xls单线缝缝纫皱缩标样等级特征参数"));
    // The window is shown before it is activated, so the captions are measured in a grid that is
    // on screen.
    w.show();
    w.activate();
    QCOMPARE(PartOf<QTableView>(&w, "DataGrid1")->model()->columnCount(), 8);
    QCOMPARE(clippedHeaders(PartOf<QTableView>(&w, "DataGrid1")), QStringList());
    // Column widths belong to the view rather than the model, so they have to fit again after the
    // model is replaced.
    w.activate(); // read again: a new grid model
    QCOMPARE(clippedHeaders(PartOf<QTableView>(&w, "DataGrid1")), QStringList());
    QVERIFY(dialogs->messages().isEmpty());
}

void TestFrmView::readAgainAtEveryActivationInClientArea() {
    TablesDb db;
    db.exec(QStringLiteral("INSERT INTO \"tbl面料规格\" (\"面料名称\") VALUES ('a')"));
    ScopedScriptedDialogs dialogs;
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    // Two viewers on the same table, each in its own sub-window.
    auto* first = new FrmView(db.workspace(), QStringLiteral("tbl面料规格"));
    // The sub-window becomes the viewer's parent and owns it. With WA_DeleteOnClose set, closing
    // the sub-window destroys both.
    QMdiSubWindow* firstSub = area.addSubWindow(first);
    firstSub->setAttribute(Qt::WA_DeleteOnClose);
    firstSub->show();
    area.setActiveSubWindow(firstSub);
    // The comparison is retried while events run, because the activation may arrive only after
    // setActiveSubWindow has returned.
    QTRY_COMPARE(first->windowTitle(), QStringLiteral("面料规格 记录数 1  列数 10"));

    auto* second = new FrmView(db.workspace(), QStringLiteral("tbl面料规格"));
    QMdiSubWindow* secondSub = area.addSubWindow(second);
    secondSub->setAttribute(Qt::WA_DeleteOnClose);
    secondSub->show();
    area.setActiveSubWindow(secondSub);
    QTRY_COMPARE(second->windowTitle(), QStringLiteral("面料规格 记录数 1  列数 10"));

    // A change made meanwhile shows when a viewer becomes active again, not before.
    db.exec(QStringLiteral("INSERT INTO \"tbl面料规格\" (\"面料名称\") VALUES ('b')"));
    // The new row is stored, yet the caption still shows the count from the last read.
    QCOMPARE(first->windowTitle(), QStringLiteral("面料规格 记录数 1  列数 10"));
    const int before = first->activations();
    area.setActiveSubWindow(firstSub);
    QTRY_COMPARE(first->windowTitle(), QStringLiteral("面料规格 记录数 2  列数 10"));
    // One switch means exactly one activation; a second would read the table twice for a single
    // click.
    QCOMPARE(first->activations(), before + 1);
    QCOMPARE(PartOf<QTableView>(first, "DataGrid1")->model()->rowCount(), 2);
    // The second viewer keeps its old count while the first reads again, so each has its own data.
    QCOMPARE(second->windowTitle(), QStringLiteral("面料规格 记录数 1  列数 10"));
    area.setActiveSubWindow(secondSub);
    QTRY_COMPARE(second->windowTitle(), QStringLiteral("面料规格 记录数 2  列数 10"));

    // Each closes on its own.
    firstSub->close();
    // Deletion on close is deferred to the event loop, hence the retry. The pointer first must not
    // be used from here on, as its viewer goes with the sub-window.
    QTRY_COMPARE(area.subWindowList().size(), 1);
    QCOMPARE(PartOf<QTableView>(second, "DataGrid1")->model()->rowCount(), 2);
    // The grid fills the window.
    QCOMPARE(PartOf<QTableView>(second, "DataGrid1")->geometry(), second->rect());
    QVERIFY(dialogs->messages().isEmpty());
}

void TestFrmView::missingTableShowsError() {
    TablesDb db;
    ScopedScriptedDialogs dialogs;
    FrmView w(db.workspace(), QStringLiteral("xls不存在"));
    w.activate();
    QCOMPARE(dialogs->messages().size(), 1);
    QCOMPARE(dialogs->shown.back().title, QStringLiteral("Orlevan"));
    // When the table cannot be read, the caption falls back to the base name alone, without
    // counts.
    QCOMPARE(w.windowTitle(), QStringLiteral("不存在"));
}

QTEST_MAIN(TestFrmView)
#include "tst_frmview.moc"
