// The main road of the engineering data, end to end in the main window: a fabric's
// performance record entered and classified, then its particulars and the sewing
// process rows of its class listed from the performance window.

#include "tables/tablesfixture.h"

#include "app/mdifrm.h"
#include "data/demodata.h"
#include "support/parts.h"
#include "tables/frmtblparticulars.h"
#include "tables/frmtblperformance.h"
#include "tables/frmtblprocess.h"

#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

namespace {

template <class Window> QStringList listedBy(QPushButton* button, const QString& column) {
    QStringList listed;
    auto ran = whenShown<Window>([&](Window* w) {
        if (!w->isModal())
            qWarning("not modal");
        listed = columnOf(*w->recordset(), column);
        w->cmdClose()->click();
    });
    button->click();
    if (!*ran)
        qWarning("the window was not shown");
    return listed;
}

void addPerformance(const TablesDb& db, const QString& name, const PerformanceRow& row) {
    static const char* columns[16] = {"F-1",    "F-2",    "B-1",   "B-2",   "C-1",  "C-2",
                                      "E100-1", "E100-2", "E20-1", "E20-2", "E5-1", "E5-2",
                                      "EB5",    "G",      "ST",    "W"};
    QStringList names, marks;
    QVariantList values{name};
    for (int i = 0; i < 16; ++i) {
        names << QStringLiteral("\"%1\"").arg(QString::fromLatin1(columns[i]));
        marks << QStringLiteral("?");
        values << row.values[size_t(i)];
    }
    db.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\", %1) VALUES (?, %2)")
                .arg(names.join(','), marks.join(',')),
            values);
}

} // namespace

class TestMainRoad : public QObject {
    Q_OBJECT

private slots:
    void performanceRecordToParticularsAndSewingProcess();
};

void TestMainRoad::performanceRecordToParticularsAndSewingProcess() {
    TablesDb db(true); // the reference tables, the standard fabric set among them
    db.exec(QStringLiteral("INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"名字\") VALUES "
                           "(1, '1001', '府绸'), (2, '1002', '牛津布')"));
    addParticulars(db, QStringLiteral("府绸"), QStringLiteral("112"));
    addParticulars(db, QStringLiteral("牛津布"), QStringLiteral("150"));
    addParticulars(db, QStringLiteral("府绸"), QStringLiteral("114"));
    for (int c = 1; c <= 7; ++c)
        for (int k = 0; k < 2; ++k)
            db.exec(QStringLiteral(
                        "INSERT INTO \"tbl缝纫工艺\" (\"缝线类型\", \"缝线速度\") VALUES (?, ?)"),
                    {QString::number(c), QStringLiteral("%1-%2").arg(c).arg(k)});
    // Another fabric measured earlier.
    addPerformance(db, QStringLiteral("牛津布"), MeasuredFabric(2, 1));
    ScopedScriptedDialogs dialogs;

    MdiFrm main(db.workspace());
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto* window = new FrmTblPerformance(db.workspace());
    QMdiSubWindow* sub = main.mdiArea()->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    QVERIFY(window->recordset());
    QCOMPARE(PartOf<QComboBox>(window, "comProduct")->count(), 2);

    // Enter the fabric's measurements: a new record, its name chosen from the list.
    const PerformanceRow measured = MeasuredFabric(5, 0);
    window->cmdAdd()->click();
    PartOf<QComboBox>(window, "comProduct")->setCurrentIndex(0);
    emit PartOf<QComboBox>(window, "comProduct")->activated(0);
    for (int k = 0; k < 16; ++k)
        retype(window->txtFields(2 + k), QString::number(measured.values[size_t(k)], 'g', 17));
    PartOf<QPushButton>(window, "cmdUpdate")->click();
    QCOMPARE(dialogs->messages(), QStringList{"提交成功,必须输入对应的规格"});
    QCOMPARE(db.column(QStringLiteral("tbl织物性能"), QStringLiteral("名称")),
             (QStringList{"牛津布", "府绸"}));

    // Classify, read again, and choose the record in the grid.
    dialogs->clear();
    PartOf<QPushButton>(window, "Command2")->click();
    QCOMPARE(dialogs->messages(), QStringList{"生成完毕测试 类别字段是否 正确"});
    const QString fabricClass =
        db.scalar(QStringLiteral("SELECT \"类别\" FROM \"tbl织物性能\" WHERE \"名称\" = '府绸'"))
            .toString();
    QVERIFY2(QStringList({"1", "2", "3", "4", "5", "6", "7"}).contains(fabricClass),
             qPrintable(fabricClass));
    PartOf<QPushButton>(window, "cmdRefresh")->click();
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("牛津布"));
    QTableView* grid = window->grdDataGrid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(1, 1)).center());
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("府绸"));
    QCOMPARE(db.session().currentFabricClass(), fabricClass);

    // 规格 lists that fabric's particulars; 缝纫工艺 the rows of its class.
    QCOMPARE(listedBy<FrmTblParticulars>(PartOf<QPushButton>(window, "Command1"),
                                         QStringLiteral("幅宽")),
             (QStringList{"112", "114"}));
    QCOMPARE(listedBy<FrmTblProcess>(PartOf<QPushButton>(window, "Command3"),
                                     QStringLiteral("缝线速度")),
             (QStringList{fabricClass + "-0", fabricClass + "-1"}));
    QCOMPARE(dialogs->messages().size(), 1);

    // The sewing process window from the menu's side filters by the same class.
    FrmTblProcess fromMenu(db.workspace());
    fromMenu.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fromMenu));
    QCOMPARE(columnOf(*fromMenu.recordset(), QStringLiteral("缝线类型")),
             (QStringList{fabricClass, fabricClass}));
    fromMenu.close();

    // Esc closes the performance window and its frame in the client area.
    QTest::keyClick(window->txtFields(2), Qt::Key_Escape);
    QTRY_VERIFY(main.mdiArea()->subWindowList().isEmpty());
    QCOMPARE(db.session().currentFabricClass(), fabricClass); // outlives the window
}

QTEST_MAIN(TestMainRoad)
#include "tst_mainroad.moc"
