// The copy key in a grid, through the offscreen platform's clipboard: the selected block
// with its column names, numbers in full in any locale, texts quoted as spreadsheet
// programs quote them.

#include "controls/gridcopy.h"
#include "sheetfile/sheetfile.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>
#include <bit>

class TestGridCopy : public QObject {
    Q_OBJECT

private slots:
    void copiesTheSelectedBlock();
    void emptySelectionLeavesTheClipboard();
};

void TestGridCopy::copiesTheSelectedBlock() {
    // A locale whose decimal separator is a comma: the copy does not follow it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QStandardItemModel model(3, 3);
    model.setHorizontalHeaderLabels({"名称", "F-1", "说明"});
    const QVariantList values[3] = {
        {"棉", 0.1 + 0.2, "a\tb"}, {"麻", 1e-300, "line\nbreak"}, {"丝", 3.0, "\"quoted\""}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            auto* item = new QStandardItem;
            item->setData(values[r][c], Qt::EditRole);
            model.setItem(r, c, item);
        }
    QTableView view;
    view.setModel(&model);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    CopyCellsOnCopyKey(&view);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QApplication::clipboard()->setText("before");

    QItemSelectionModel* sel = view.selectionModel();
    sel->select(QItemSelection(model.index(0, 0), model.index(0, 1)), QItemSelectionModel::Select);
    sel->select(model.index(1, 2), QItemSelectionModel::Select);
    sel->select(model.index(2, 2), QItemSelectionModel::Select);
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);

    const QString text = QApplication::clipboard()->text();
    QCOMPARE(text, QString("名称\tF-1\t说明\r\n"
                           "棉\t0.30000000000000004\t\r\n"
                           "\t\t\"line\nbreak\"\r\n"
                           "\t\t\"\"\"quoted\"\"\"\r\n"));
    // What a spreadsheet program makes of it: the same cells, the number exact.
    const SheetData back = ParseDelimited(text, u'\t');
    QCOMPARE(back.rows.size(), std::size_t(4));
    QCOMPARE(std::bit_cast<quint64>(*ParseNumber(back.rows[1][1].text)),
             std::bit_cast<quint64>(0.1 + 0.2));
    QCOMPARE(back.rows[2][2].text, QString("line\nbreak"));
    QCOMPARE(back.rows[3][2].text, QString("\"quoted\""));
    QLocale::setDefault(QLocale::c());
}

void TestGridCopy::emptySelectionLeavesTheClipboard() {
    QStandardItemModel model(1, 1);
    QTableView view;
    view.setModel(&model);
    CopyCellsOnCopyKey(&view);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.clearSelection();
    QApplication::clipboard()->setText("kept");
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QString("kept"));
}

QTEST_MAIN(TestGridCopy)
#include "tst_gridcopy.moc"
