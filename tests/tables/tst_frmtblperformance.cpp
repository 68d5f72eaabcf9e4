// The fabric performance window: the cross-window values it writes, its name list, 规格
// and 缝纫工艺 opening their windows modally, the message after 更新, the cross delete in
// one transaction with the record's own, and 类别判定.

#include "tablesfixture.h"

#include "data/lockwait.h"
#include "forms/progressdialog.h"
#include "support/heldonserver.h"
#include "support/otherprogram.h"
#include "support/parts.h"
#include "support/shortlockwait.h"
#include "tables/frmtblparticulars.h"
#include "tables/frmtblperformance.h"
#include "tables/frmtblprocess.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableView>

namespace {

const QString Particulars = QStringLiteral("tbl面料规格");
const QString Perf = QStringLiteral("tbl织物性能");

void addPerformance(const TablesDb& db, const QVariant& name, const QVariant& fabricClass,
                    double b1 = 1.0) {
    db.exec(QStringLiteral(
                "INSERT INTO \"tbl织物性能\" (\"名称\", \"类别\", \"B-1\") VALUES (?, ?, ?)"),
            {name, fabricClass, b1});
}

void addProcess(const TablesDb& db, const QString& kind, const QString& speed) {
    db.exec(
        QStringLiteral("INSERT INTO \"tbl缝纫工艺\" (\"缝线类型\", \"缝线速度\") VALUES (?, ?)"),
        {kind, speed});
}

std::unique_ptr<FrmTblPerformance> openPerformance(const TablesDb& db) {
    return openShown<FrmTblPerformance>(db.workspace());
}

// Presses a button that runs a window modally; returns the rows of column that the
// modal window listed, and closes it.
template <class Window>
QStringList listedBy(QPushButton* button, const QString& column, bool* shown = nullptr) {
    QStringList listed;
    bool modal = false;
    auto ran = whenShown<Window>([&](Window* w) {
        modal = w->isModal();
        listed = columnOf(*w->recordset(), column);
        w->cmdClose()->click();
    });
    button->click();
    if (shown)
        *shown = *ran && modal;
    return listed;
}

// While it lives, connections opened wait as long as needed for another's lock: a read
// that nobody stops waits until the test program's own time runs out.
struct LongLockWait {
    LongLockWait() { SetLockWaitMs(3600 * 1000); }
    ~LongLockWait() { UseShortLockWait(); }
};

} // namespace

class TestFrmTblPerformance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UseShortLockWait(); }
    void initTestCase_data() { AddBackendRows(); }
    void init() { UseBackendOfThisRow(); }
    void layout();
    void moveWritesBothValuesEachOnItsOwn();
    void particularsListCurrentFabricThenEveryRow();
    void particularsAfterNoValueAndEmptyName();
    void sewingProcessListsRowsOfRecordClass();
    void nameListRenamesCurrentRecord();
    void navigationKeysOnNameListRenameNothing_data();
    void navigationKeysOnNameListRenameNothing();
    void keysInOpenNameListStayThere();
    void messageAfterEveryUpdate();
    void deleteTakesParticularsRowsInOneTransaction();
    void failedCommitRestoresRecordset();
    void classifyWritesClassesAndReports();
    void classifyFailureShowsErrorAndWritesNothing();
    void classifyCancelledLeavesBothTables();
    void classifyUnderALockSaysSo();
    void serverReadCancelledWhileItWaits_data();
    void serverReadCancelledWhileItWaits();
};

void TestFrmTblPerformance::layout() {
    TablesDb db;
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);
    QCOMPARE(w->objectName(), QStringLiteral("frmtbl织物性能"));
    QCOMPARE(w->windowTitle(), QStringLiteral("tbl织物性能"));
    for (int i = 0; i < 18; ++i)
        QVERIFY2(w->txtFields(i), qPrintable(QString::number(i)));
    QCOMPARE(w->lblLabels(8)->text(), QStringLiteral("E100-1:"));
    QCOMPARE(w->txtFields(8)->property("DataField").toString(), QStringLiteral("E100-1"));
    QVERIFY(!w->txtFields(18));
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("lblKind"))->text(), QStringLiteral("类别数据"));
    QVERIFY(!PartOf<QComboBox>(w, "comProduct")->isEditable());
    QCOMPARE(PartOf<QPushButton>(w, "Command1")->text(), QStringLiteral("规格"));
    QCOMPARE(PartOf<QPushButton>(w, "Command2")->text(), QStringLiteral("类别判定"));
    QCOMPARE(PartOf<QPushButton>(w, "Command3")->text(), QStringLiteral("缝纫工艺"));
    QCOMPARE(PartOf<QPushButton>(w, "Command1")->parentWidget(), w->picButtons());
    QCOMPARE(w->grdDataGrid()->model()->columnCount(), 19); // 类别 shows in the grid

    // Its own buttons stay in every mode.
    w->cmdAdd()->click();
    QVERIFY(!PartOf<QPushButton>(w, "Command1")->isHidden() &&
            !PartOf<QPushButton>(w, "Command2")->isHidden() &&
            !PartOf<QPushButton>(w, "Command3")->isHidden());
    PartOf<QPushButton>(w, "cmdCancel")->click();
}

void TestFrmTblPerformance::moveWritesBothValuesEachOnItsOwn() {
    TablesDb db;
    addPerformance(db, QStringLiteral("府绸"), QStringLiteral("3"));
    addPerformance(db, QVariant(), QStringLiteral("5"));
    addPerformance(db, QStringLiteral("牛津布"), QVariant());
    addPerformance(db, QStringLiteral(""), QStringLiteral(""));
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("府绸"));
    QCOMPARE(db.session().currentFabricClass(), QStringLiteral("3"));
    PartOf<QPushButton>(w, "cmdNext")->click();
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("府绸"));
    QCOMPARE(db.session().currentFabricClass(), QStringLiteral("5"));
    PartOf<QPushButton>(w, "cmdNext")->click();
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("牛津布"));
    QCOMPARE(db.session().currentFabricClass(), QStringLiteral("5"));
    PartOf<QPushButton>(w, "cmdNext")->click();
    QCOMPARE(db.session().currentFabricName(), QString());
    QCOMPARE(db.session().currentFabricClass(), QString());

    // The values outlive the window (the third record has no class: the fourth's stays).
    PartOf<QPushButton>(w, "cmdPrevious")->click();
    w->cmdClose()->click();
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("牛津布"));
    QCOMPARE(db.session().currentFabricClass(), QString());
}

void TestFrmTblPerformance::particularsListCurrentFabricThenEveryRow() {
    TablesDb db;
    addPerformance(db, QStringLiteral("府绸"), QStringLiteral("3"));
    addPerformance(db, QStringLiteral("牛津布"), QStringLiteral("5"));
    addParticulars(db, QStringLiteral("府绸"), "1");
    addParticulars(db, QStringLiteral("牛津布"), "2");
    addParticulars(db, QStringLiteral("府绸"), "3");
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);
    PartOf<QPushButton>(w, "cmdNext")->click();

    bool modal = false;
    QCOMPARE(listedBy<FrmTblParticulars>(PartOf<QPushButton>(w, "Command1"), QStringLiteral("幅宽"),
                                         &modal),
             QStringList{"2"});
    QVERIFY(modal);
    QCOMPARE(db.session().currentFabricName(), QString());
    // A second time without moving: every row.
    QCOMPARE(
        listedBy<FrmTblParticulars>(PartOf<QPushButton>(w, "Command1"), QStringLiteral("幅宽")),
        (QStringList{"1", "2", "3"}));
    // Moving sets the name again.
    PartOf<QPushButton>(w, "cmdFirst")->click();
    QCOMPARE(
        listedBy<FrmTblParticulars>(PartOf<QPushButton>(w, "Command1"), QStringLiteral("幅宽")),
        (QStringList{"1", "3"}));
    QVERIFY(dialogs->messages().isEmpty());
}

void TestFrmTblPerformance::particularsAfterNoValueAndEmptyName() {
    TablesDb db;
    addPerformance(db, QStringLiteral("府绸"), QStringLiteral("3"));
    addPerformance(db, QVariant(), QStringLiteral("3"));
    addPerformance(db, QStringLiteral(""), QStringLiteral("3"));
    addParticulars(db, QStringLiteral("府绸"), "1");
    addParticulars(db, QStringLiteral("牛津布"), "2");
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);
    // A 名称 with no value keeps the previous fabric's name.
    PartOf<QPushButton>(w, "cmdNext")->click();
    QCOMPARE(
        listedBy<FrmTblParticulars>(PartOf<QPushButton>(w, "Command1"), QStringLiteral("幅宽")),
        QStringList{"1"});
    // An empty 名称 empties it: every row.
    PartOf<QPushButton>(w, "cmdFirst")->click();
    PartOf<QPushButton>(w, "cmdLast")->click();
    QCOMPARE(
        listedBy<FrmTblParticulars>(PartOf<QPushButton>(w, "Command1"), QStringLiteral("幅宽")),
        (QStringList{"1", "2"}));
}

void TestFrmTblPerformance::sewingProcessListsRowsOfRecordClass() {
    TablesDb db;
    addPerformance(db, QStringLiteral("府绸"), QStringLiteral("3"));
    addPerformance(db, QStringLiteral("牛津布"), QStringLiteral(""));
    addProcess(db, "3", "a");
    addProcess(db, "5", "b");
    addProcess(db, "3", "c");
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);

    bool modal = false;
    QCOMPARE(listedBy<FrmTblProcess>(PartOf<QPushButton>(w, "Command3"), QStringLiteral("缝线速度"),
                                     &modal),
             (QStringList{"a", "c"}));
    QVERIFY(modal);
    QCOMPARE(db.session().currentFabricClass(), QStringLiteral("3")); // not cleared afterwards

    // The class is read again from the recordset, not from the database.
    db.exec(QStringLiteral("UPDATE \"tbl织物性能\" SET \"类别\" = '5'"));
    QCOMPARE(
        listedBy<FrmTblProcess>(PartOf<QPushButton>(w, "Command3"), QStringLiteral("缝线速度")),
        (QStringList{"a", "c"}));
    // An empty class lists every row.
    PartOf<QPushButton>(w, "cmdNext")->click();
    QCOMPARE(
        listedBy<FrmTblProcess>(PartOf<QPushButton>(w, "Command3"), QStringLiteral("缝线速度")),
        (QStringList{"a", "b", "c"}));
    // After 刷新 the new class counts.
    PartOf<QPushButton>(w, "cmdRefresh")->click();
    QCOMPARE(
        listedBy<FrmTblProcess>(PartOf<QPushButton>(w, "Command3"), QStringLiteral("缝线速度")),
        QStringList{"b"});
    QVERIFY(dialogs->messages().isEmpty());
}

void TestFrmTblPerformance::nameListRenamesCurrentRecord() {
    TablesDb db;
    db.exec(QStringLiteral(
        "INSERT INTO \"tblProduct\" (\"id\", \"名字\") VALUES (1, '府绸'), (2, '牛津布')"));
    addPerformance(db, QStringLiteral("旧名"), QStringLiteral("3"));
    addPerformance(db, QStringLiteral("另一"), QStringLiteral("3"));
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);
    QComboBox* combo = PartOf<QComboBox>(w, "comProduct");
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->currentIndex(), -1); // nothing chosen at first

    combo->setCurrentIndex(1);
    emit combo->activated(1);
    QCOMPARE(w->txtFields(1)->text(), QStringLiteral("牛津布"));
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("牛津布"));
    PartOf<QPushButton>(w, "cmdNext")->click(); // saved on leaving
    QCOMPARE(db.column(Perf, QStringLiteral("名称")), (QStringList{"牛津布", "另一"}));
    QCOMPARE(combo->currentText(), QStringLiteral("牛津布")); // not bound

    // Choosing the name shown again sets it again.
    emit combo->activated(1);
    QCOMPARE(w->recordset()->value(QStringLiteral("名称")).toString(), QStringLiteral("牛津布"));
    QVERIFY(w->recordset()->hasPendingChanges());
    QVERIFY(dialogs->messages().isEmpty());
}

void TestFrmTblPerformance::navigationKeysOnNameListRenameNothing_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("expected"); // position after the key, from record 2 of 3
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    QTest::newRow("Down") << int(Qt::Key_Down) << none << 3;
    QTest::newRow("Up") << int(Qt::Key_Up) << none << 1;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << none << 3;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << none << 1;
    QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << ctrl << 3;
    QTest::newRow("Home") << int(Qt::Key_Home) << none << 1;
    QTest::newRow("End") << int(Qt::Key_End) << none << 3;
}

// A navigation key pressed while the name list has the focus moves the record once; the
// list's own handling of the key (choosing the next name) would rename the record just
// moved to, and that rename would be saved at the next move.
void TestFrmTblPerformance::navigationKeysOnNameListRenameNothing() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, expected);
    TablesDb db;
    db.exec(QStringLiteral("INSERT INTO \"tblProduct\" (\"id\", \"名字\") VALUES (1, '府绸'), "
                           "(2, '牛津布'), (3, '华达呢')"));
    addPerformance(db, QStringLiteral("甲"), QStringLiteral("1"));
    addPerformance(db, QStringLiteral("乙"), QStringLiteral("2"));
    addPerformance(db, QStringLiteral("丙"), QStringLiteral("3"));
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);
    QComboBox* combo = PartOf<QComboBox>(w, "comProduct");
    combo->setCurrentIndex(1);
    PartOf<QPushButton>(w, "cmdNext")->click();
    combo->setFocus();

    QTest::keyClick(combo, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(w->recordset()->AbsolutePosition(), expected);
    QVERIFY(!w->recordset()->hasPendingChanges());
    QCOMPARE(combo->currentIndex(), 1);
    const QStringList names{"甲", "乙", "丙"};
    QCOMPARE(w->txtFields(1)->text(), names[expected - 1]);
    PartOf<QPushButton>(w, "cmdFirst")->click(); // a pending rename would be saved here
    QCOMPARE(db.column(Perf, QStringLiteral("名称")), names);
    QVERIFY(dialogs->messages().isEmpty());

    // While editing the keys are the list's own: a name is chosen with them.
    PartOf<QPushButton>(w, "cmdEdit")->click();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(w->recordset()->AbsolutePosition(), 1);
    QCOMPARE(combo->currentIndex(), 2);
    QCOMPARE(w->recordset()->value(QStringLiteral("名称")).toString(), QStringLiteral("华达呢"));
}

// The open list is a window of its own: its keys choose a name or close it, they do not
// move the record or close the window.
void TestFrmTblPerformance::keysInOpenNameListStayThere() {
    TablesDb db;
    db.exec(QStringLiteral(
        "INSERT INTO \"tblProduct\" (\"id\", \"名字\") VALUES (1, '府绸'), (2, '牛津布')"));
    addPerformance(db, QStringLiteral("甲"), QStringLiteral("1"));
    addPerformance(db, QStringLiteral("乙"), QStringLiteral("2"));
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);
    QComboBox* combo = PartOf<QComboBox>(w, "comProduct");
    combo->setFocus();
    combo->showPopup();
    QWidget* list = combo->view();
    QTRY_VERIFY(list->isVisible());
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(w->recordset()->AbsolutePosition(), 1);
    QTest::keyClick(list, Qt::Key_Escape);
    QTRY_VERIFY(!list->isVisible());
    QVERIFY(w->isVisible());
    QCOMPARE(w->recordset()->AbsolutePosition(), 1);
    QCOMPARE(db.column(Perf, QStringLiteral("名称")), (QStringList{"甲", "乙"}));
}

void TestFrmTblPerformance::messageAfterEveryUpdate() {
    TablesDb db;
    addPerformance(db, QStringLiteral("府绸"), QStringLiteral("3"));
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);

    w->cmdAdd()->click();
    typeText(w->txtFields(2), QStringLiteral("0.25"));
    // The message comes before the move to the new record.
    ScriptedDialogs& d = dialogs.get();
    int messagesAtMove = -1;
    QObject probe;
    connect(w->recordset(), &Recordset::MoveComplete, &probe,
            [&] { messagesAtMove = int(d.shown.size()); });
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    QCOMPARE(messagesAtMove, 1);
    QCOMPARE(d.messages(), QStringList{"提交成功,必须输入对应的规格"});
    QCOMPARE(d.shown.back().style, 64);
    QCOMPARE(d.shown.back().title, MsgTitle);
    QCOMPARE(w->recordset()->AbsolutePosition(), 2);
    QCOMPARE(db.column(Perf, QStringLiteral("F-1")), (QStringList{"<null>", "0.25"}));

    d.clear();
    PartOf<QPushButton>(w, "cmdEdit")->click();
    retype(w->txtFields(3), QStringLiteral("0.5"));
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    QCOMPARE(d.messages(), QStringList{"提交成功,必须输入对应的规格"});

    // A failed update shows its error instead.
    d.clear();
    PartOf<QPushButton>(w, "cmdEdit")->click();
    retype(w->txtFields(3), QStringLiteral("0.75"));
    db.exec(QStringLiteral("UPDATE \"tbl织物性能\" SET \"F-2\" = 9"));
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    QCOMPARE(d.messages(), QStringList{Recordset::ConflictText});
    QVERIFY(w->isEditing());
}

void TestFrmTblPerformance::deleteTakesParticularsRowsInOneTransaction() {
    TablesDb db;
    addPerformance(db, QStringLiteral("府绸"), QStringLiteral("3"));
    addPerformance(db, QStringLiteral("牛津布"), QStringLiteral("3"));
    addParticulars(db, QStringLiteral("府绸"), "1");
    addParticulars(db, QStringLiteral("牛津布"), "2");
    addParticulars(db, QStringLiteral("府绸"), "3");
    addParticulars(db, QStringLiteral(""), "4");
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);

    // The record was deleted by someone else meanwhile: its own delete fails, and the
    // particulars rows are not lost either.
    db.exec(QStringLiteral("DELETE FROM \"tbl织物性能\" WHERE \"名称\" = '府绸'"));
    PartOf<QPushButton>(w, "cmdDelete")->click();
    QCOMPARE(dialogs->messages(), QStringList{Recordset::ConflictText});
    QCOMPARE(db.column(Particulars, QStringLiteral("幅宽")), (QStringList{"1", "2", "3", "4"}));
    QCOMPARE(w->recordset()->RecordCount(), 2);

    // A normal delete takes the fabric's particulars rows with it.
    dialogs->clear();
    PartOf<QPushButton>(w, "cmdRefresh")->click();
    QCOMPARE(w->txtFields(1)->text(), QStringLiteral("牛津布"));
    PartOf<QPushButton>(w, "cmdDelete")->click();
    QVERIFY(dialogs->messages().isEmpty());
    QCOMPARE(db.column(Particulars, QStringLiteral("幅宽")), (QStringList{"1", "3", "4"}));
    QCOMPARE(db.count(Perf), 0);

    // A record whose name holds no value takes the rows named with the empty text.
    addPerformance(db, QVariant(), QStringLiteral("1"));
    PartOf<QPushButton>(w, "cmdRefresh")->click();
    PartOf<QPushButton>(w, "cmdDelete")->click();
    QVERIFY(dialogs->messages().isEmpty());
    QCOMPARE(db.column(Particulars, QStringLiteral("幅宽")), (QStringList{"1", "3"}));
}

void TestFrmTblPerformance::failedCommitRestoresRecordset() {
    SKIP_ON_SERVER("a SQLite deferred foreign key fails the commit here");
    TablesDb db;
    addPerformance(db, QStringLiteral("府绸"), QStringLiteral("3"));
    addPerformance(db, QStringLiteral("牛津布"), QStringLiteral("3"));
    addParticulars(db, QStringLiteral("牛津布"), "2");
    // A reference checked only at commit: both deletes run, the commit fails.
    db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    db.exec(QStringLiteral("CREATE TABLE keeper (perf INTEGER REFERENCES \"tbl织物性能\"(\"ID\") "
                           "DEFERRABLE INITIALLY DEFERRED)"));
    db.exec(QStringLiteral("INSERT INTO keeper VALUES (2)"));
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);
    PartOf<QPushButton>(w, "cmdNext")->click();

    PartOf<QPushButton>(w, "cmdDelete")->click();
    QCOMPARE(dialogs->messages().size(), 1);
    QVERIFY2(dialogs->messages()[0].contains(QStringLiteral("FOREIGN KEY")),
             qPrintable(dialogs->messages()[0]));
    QCOMPARE(db.count(Perf), 2);
    QCOMPARE(db.column(Particulars, QStringLiteral("幅宽")), QStringList{"2"});
    // The window shows the rows as they are: the record is back, and current.
    QCOMPARE(w->recordset()->RecordCount(), 2);
    QCOMPARE(w->recordset()->AbsolutePosition(), 2);
    QCOMPARE(w->txtFields(1)->text(), QStringLiteral("牛津布"));
    QCOMPARE(w->grdDataGrid()->model()->rowCount(), 2);

    db.exec(QStringLiteral("DELETE FROM keeper"));
    dialogs->clear();
    PartOf<QPushButton>(w, "cmdDelete")->click();
    QVERIFY(dialogs->messages().isEmpty());
    QCOMPARE(db.column(Perf, QStringLiteral("名称")), QStringList{"府绸"});
    QCOMPARE(db.count(Particulars), 0);
}

void TestFrmTblPerformance::classifyWritesClassesAndReports() {
    TablesDb db(true); // with the standard fabric set
    const std::vector<PerformanceRow> fabrics = {MeasuredFabric(1, 0), MeasuredFabric(4, 1),
                                                 MeasuredFabric(7, 2)};
    for (const PerformanceRow& f : fabrics) {
        QStringList cols, marks;
        QVariantList values;
        static const char* names[16] = {"F-1",    "F-2",    "B-1",   "B-2",   "C-1",  "C-2",
                                        "E100-1", "E100-2", "E20-1", "E20-2", "E5-1", "E5-2",
                                        "EB5",    "G",      "ST",    "W"};
        for (int i = 0; i < 16; ++i) {
            cols << QStringLiteral("\"%1\"").arg(QString::fromLatin1(names[i]));
            marks << QStringLiteral("?");
            values << f.values[size_t(i)];
        }
        db.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\", %1) VALUES ('f', %2)")
                    .arg(cols.join(','), marks.join(',')),
                values);
    }
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);
    QVERIFY(w->recordset()->value(QStringLiteral("类别")).isNull());
    PartOf<QPushButton>(w, "cmdNext")->click(); // the second record is current
    QTableView* grid = w->grdDataGrid();
    grid->horizontalScrollBar()->setValue(0);

    PartOf<QPushButton>(w, "Command2")->click();
    QCOMPARE(dialogs->messages(), QStringList{"生成完毕测试 类别字段是否 正确"});
    QCOMPARE(dialogs->shown.back().style, 64);
    const QStringList classes = db.column(Perf, QStringLiteral("类别"));
    QCOMPARE(classes.size(), 3);
    for (const QString& c : classes)
        QVERIFY2(QStringList({"1", "2", "3", "4", "5", "6", "7"}).contains(c), qPrintable(c));
    // Fabrics drawn from different groups fall into different classes.
    QCOMPARE(QSet<QString>(classes.begin(), classes.end()).size(), 3);
    // The window shows the new classes at once, on the record that was current, its 类别
    // column in view.
    QCOMPARE(w->recordset()->AbsolutePosition(), 2);
    QCOMPARE(w->recordset()->value(QStringLiteral("类别")).toString(), classes[1]);
    QCOMPARE(db.session().currentFabricClass(), classes[1]);
    const int column = w->recordset()->fieldIndex(QStringLiteral("类别"));
    const QModelIndex cell = grid->model()->index(1, column);
    QCOMPARE(cell.data().toString(), classes[1]);
    QVERIFY(grid->viewport()->rect().contains(grid->visualRect(cell)));
}

void TestFrmTblPerformance::classifyFailureShowsErrorAndWritesNothing() {
    TablesDb db; // no standard fabric set
    addPerformance(db, QStringLiteral("府绸"), QStringLiteral("手写"));
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);
    PartOf<QPushButton>(w, "Command2")->click();
    const QStringList shown = dialogs->messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY(shown[0] != QStringLiteral("生成完毕测试 类别字段是否 正确"));
    QCOMPARE(dialogs->shown.back().title, QStringLiteral("Orlevan"));
    QCOMPARE(dialogs->shown.back().style, 0);
    QCOMPARE(db.column(Perf, QStringLiteral("类别")), QStringList{"手写"});
    QVERIFY(!QApplication::overrideCursor());
}

void TestFrmTblPerformance::classifyCancelledLeavesBothTables() {
    TablesDb db(true);
    addPerformance(db, QStringLiteral("府绸"), QStringLiteral("手写"));
    db.exec(QStringLiteral("UPDATE \"tbl织物性能\" SET \"B-2\" = 1, \"C-1\" = 1, \"C-2\" = 1, "
                           "\"E100-1\" = 1, \"E100-2\" = 1, \"E20-1\" = 1, \"E20-2\" = 1, "
                           "\"E5-1\" = 1, \"E5-2\" = 1, \"EB5\" = 1, \"G\" = 1, \"ST\" = 1"));
    const QStringList standard =
        db.column(QStringLiteral("xls标准面料性能"), QStringLiteral("类别"));
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);

    // The dialog shows at once; 取消 is clicked as soon as it is there.
    ProgressDialog::setShowDelay(0);
    {
        CancelWhenShown cancel;
        PartOf<QPushButton>(w, "Command2")->click();
        QVERIFY(cancel.clicked());
    }
    ProgressDialog::setShowDelay(ProgressDialog::ShowDelayMs);

    QVERIFY(dialogs->messages().isEmpty()); // no error and no success message
    QCOMPARE(db.column(Perf, QStringLiteral("类别")), QStringList{"手写"});
    QCOMPARE(db.column(QStringLiteral("xls标准面料性能"), QStringLiteral("类别")), standard);
    QVERIFY(!QApplication::overrideCursor());
    for (QWidget* top : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QProgressDialog*>(top) || !top->isVisible());
}

// Another program holds the database so that it cannot be read: 类别判定 waits once and
// says that the database is in use, not that a table is missing.
void TestFrmTblPerformance::classifyUnderALockSaysSo() {
    SKIP_ON_SERVER("SQLite file locks; the server's row locks are shown by data_backends");
    TablesDb db(true);
    addPerformance(db, QStringLiteral("府绸"), QStringLiteral("手写"));
    ScopedScriptedDialogs dialogs;
    auto w = openPerformance(db);
    {
        const OtherProgram other(db.path(), QStringLiteral("BEGIN EXCLUSIVE"));
        PartOf<QPushButton>(w, "Command2")->click();
    }
    const QStringList shown = dialogs->messages();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].startsWith(QStringLiteral("数据库正被其他程序使用,请稍后再试。")),
             qPrintable(shown[0]));
    QCOMPARE(dialogs->waits, 1);
    QVERIFY(!dialogs->busyCursor);
    QCOMPARE(db.column(Perf, QStringLiteral("类别")), QStringList{"手写"});
}

// A read that waits on the server (another desktop holds the table) shows 正在读取数据…
// with 取消 once it has taken a while; 取消 stops it at once. An opening stopped so closes
// the window, with no message and none of the rows; a 刷新 stopped so keeps the rows read
// before. Either way the connection serves the next statement at once, and the same read
// goes through once the table is free.
void TestFrmTblPerformance::serverReadCancelledWhileItWaits_data() {
    QTest::addColumn<bool>("opening"); // else 刷新 of an open window
    QTest::newRow("opening") << true;
    QTest::newRow("refresh") << false;
}

void TestFrmTblPerformance::serverReadCancelledWhileItWaits() {
    if (BackendInUse() != Backend::PostgreSQL)
        QSKIP("a file's reader waits for no other desktop");
    QFETCH(bool, opening);
    const LongLockWait longWait;
    TablesDb db;
    addPerformance(db, QStringLiteral("府绸"), QStringLiteral("1"));
    addPerformance(db, QStringLiteral("华达呢"), QStringLiteral("2"));
    ScopedScriptedDialogs dialogs;
    std::unique_ptr<FrmTblPerformance> w;
    if (!opening) {
        w = openPerformance(db);
        addPerformance(db, QStringLiteral("未读"), QStringLiteral("3")); // for the 刷新 to read
    }
    {
        TableHeldOnServer held(db.path(), Perf);
        {
            CancelWhenShown cancel;
            if (opening) { // the window closes before it is ever exposed
                w = std::make_unique<FrmTblPerformance>(db.workspace());
                w->show();
            } else
                PartOf<QPushButton>(w.get(), "cmdRefresh")->click();
            QVERIFY(cancel.clicked());
        }
        QVERIFY(dialogs->messages().isEmpty());
        QVERIFY(!QApplication::overrideCursor());
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<QProgressDialog*>(top) || !top->isVisible());
        if (opening) {
            QVERIFY(!w->recordset());
            QTRY_VERIFY(!w->isVisible());
        } else {
            QVERIFY(w->isVisible());
            QCOMPARE(columnOf(*w->recordset(), QStringLiteral("名称")),
                     (QStringList{"府绸", "华达呢"}));
        }
        // The read no longer runs: the connection answers while the table is still held.
        QCOMPARE(db.column(QStringLiteral("tblClass"), QStringLiteral("原料名称")), QStringList{});
        held.letGo();
    }
    if (opening)
        w = openPerformance(db);
    else
        PartOf<QPushButton>(w.get(), "cmdRefresh")->click();
    const QStringList all =
        opening ? QStringList{"府绸", "华达呢"} : QStringList{"府绸", "华达呢", "未读"};
    QCOMPARE(columnOf(*w->recordset(), QStringLiteral("名称")), all);
    QVERIFY(dialogs->messages().isEmpty());
}

QTEST_MAIN(TestFrmTblPerformance)
#include "tst_frmtblperformance.moc"
