// The fabric particulars window: its filter by the current fabric name, its name list,
// the current fabric name it writes, the cross delete and the step at unload.

#include "tablesfixture.h"

#include "forms/formhelpers.h"
#include "support/parts.h"
#include "tables/frmtblparticulars.h"

#include <QComboBox>
#include <QPushButton>

namespace {

// The names given here fill the window's name list. The number column is derived from the id, so
// id 2 gets the text "1002" and differing ids never share a number.
void addProduct(const TablesDb& db, int id, const QString& name) {
    db.exec(
        QStringLiteral("INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"名字\") VALUES (?, ?, ?)"),
        {id, QString::number(1000 + id), name});
}

// Takes a QVariant so that a test can store NULL, with QVariant(), as well as the empty text; the
// cross delete treats the two differently.
void addPerformance(const TablesDb& db, const QVariant& name) {
    db.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES (?)"), {name});
}

// Rows and the current fabric name must be in place before this call, since the window filters and
// moves to its first row as it opens. The caller owns the window and must let it go before the
// database it uses; the tests get this by declaring db first. A window that is not exposed in time
// gives a warning, not a failure.
std::unique_ptr<FrmTblParticulars> openParticulars(const TablesDb& db) {
    auto w = std::make_unique<FrmTblParticulars>(db.workspace());
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

// Bare table names for db.column() and db.count(); SQL written out in the tests quotes them
// itself.
const QString Particulars = QStringLiteral("tbl面料规格");
const QString Perf = QStringLiteral("tbl织物性能");

} // namespace

// Each test makes its own TablesDb, fills it, opens the window and then compares up to three
// places: the recordset, which may hold unsaved changes, the table itself, and the session's
// current fabric name. A difference between the first two is how a pending change is recognised.
// No rows or windows carry over from one test to the next.
class TestFrmTblParticulars : public QObject {
    Q_OBJECT

private slots:
    // Data given for initTestCase is global in Qt Test: each test function runs once per row added
    // here, combined with the rows of its own data function.
    void initTestCase_data() { AddBackendRows(); }
    // Runs before each test and each of its rows, so the backend is chosen before the test
    // constructs its TablesDb.
    void init() { UseBackendOfThisRow(); }
    void filtersByCurrentFabricNameAsParameter_data();
    void filtersByCurrentFabricNameAsParameter();
    void moveSetsCurrentFabricNameUnlessMissing();
    void nameListFilledEmptyAndRenamesCurrentRow();
    void newRecordGetsNameOnlyWhenChosen();
    void typedNameIsTheNameShown();
    void arrowKeysOnNameListRenameNothing_data();
    void arrowKeysOnNameListRenameNothing();
    void deleteTakesPerformanceRowsOfSameName_data();
    void deleteTakesPerformanceRowsOfSameName();
    void failedCrossDeleteKeepsBothTables();
    void unloadEmptiesCurrentFabricName();
    void closingFromNameBoxKeepsNameEmpty();
};

// The widths serve as row marks: the test stores the widths 1 to 4 in order, so the list names
// exactly the rows that pass the filter.
void TestFrmTblParticulars::filtersByCurrentFabricNameAsParameter_data() {
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("widths");
    QTest::newRow("no name: every row") << QString() << QStringList{"1", "2", "3", "4"};
    QTest::newRow("one fabric") << QStringLiteral("府绸") << QStringList{"1", "3"};
    // The name holds both quote characters of SQL. Put into the statement as text it would end a
    // literal early; bound as a value it finds row 4.
    QTest::newRow("quotes are data") << QStringLiteral("O'Neil \"x\"") << QStringList{"4"};
    QTest::newRow("a fabric without rows") << QStringLiteral("无此面料") << QStringList{};
}

void TestFrmTblParticulars::filtersByCurrentFabricNameAsParameter() {
    QFETCH(QString, current);
    QFETCH(QStringList, widths);
    TablesDb db;
    addParticulars(db, QStringLiteral("府绸"), "1");
    addParticulars(db, QStringLiteral("牛津布"), "2");
    addParticulars(db, QStringLiteral("府绸"), "3");
    addParticulars(db, QStringLiteral("O'Neil \"x\""), "4");
    // Set before the window opens, because the filter is taken from the session at that moment.
    db.session().setCurrentFabricName(current);
    ScopedScriptedDialogs dialogs;
    auto w = openParticulars(db);
    QCOMPARE(w->objectName(), QStringLiteral("frmtbl面料规格"));
    QCOMPARE(w->windowTitle(), QStringLiteral("tbl面料规格"));
    QCOMPARE(columnOf(*w->recordset(), QStringLiteral("幅宽")), widths);
    // The filtered rows must still be editable, not merely readable.
    QVERIFY(w->recordset()->isUpdatable());
    QCOMPARE(w->grdDataGrid()->model()->rowCount(), widths.size());
    QVERIFY(dialogs->messages().isEmpty());
}

// The three rows hold a name, NULL and the empty text, and are visited in that order.
void TestFrmTblParticulars::moveSetsCurrentFabricNameUnlessMissing() {
    TablesDb db;
    addParticulars(db, QStringLiteral("府绸"), "1");
    addParticulars(db, QVariant(), "2");
    addParticulars(db, QStringLiteral(""), "3");
    ScopedScriptedDialogs dialogs;
    auto w = openParticulars(db);
    // The first row shown counts as a move.
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("府绸"));
    PartOf<QPushButton>(w, "cmdNext")->click();
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("府绸")); // no value: kept
    // The name was still 府绸 after the NULL row, so its becoming empty is the work of this move.
    PartOf<QPushButton>(w, "cmdNext")->click();
    QCOMPARE(db.session().currentFabricName(), QString()); // the empty text empties it
    PartOf<QPushButton>(w, "cmdFirst")->click();
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("府绸"));
}

void TestFrmTblParticulars::nameListFilledEmptyAndRenamesCurrentRow() {
    TablesDb db;
    addProduct(db, 1, QStringLiteral("府绸"));
    addProduct(db, 2, QStringLiteral("牛津布"));
    addParticulars(db, QStringLiteral("府绸"), "1");
    // Both rows start with the same name, so a rename that reached more than the current row would
    // show in the table.
    addParticulars(db, QStringLiteral("府绸"), "2");
    ScopedScriptedDialogs dialogs;
    auto w = openParticulars(db);
    QComboBox* combo = PartOf<QComboBox>(w, "comProduct");
    QVERIFY(combo->isEditable());
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("府绸"));
    QCOMPARE(combo->itemText(1), QStringLiteral("牛津布"));
    // A combo box selects its first item by itself when it is filled, so the empty text has to be
    // arranged; otherwise the box would show a name the record may not have.
    QCOMPARE(combo->currentText(), QString());

    // Choosing a name while browsing renames the current row (a pending change).
    PartOf<QPushButton>(w, "cmdNext")->click();
    // Setting the index in code does not emit activated(), which Qt keeps for a choice by the
    // user; the next line emits it to complete the imitation.
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    QCOMPARE(w->recordset()->value(QStringLiteral("面料名称")).toString(),
             QStringLiteral("牛津布"));
    QCOMPARE(w->txtFields(4)->text(), QStringLiteral("牛津布"));
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("牛津布"));
    // The record, its field and the session already have the new name while the table keeps the
    // old one: nothing is saved until the row is left.
    QCOMPARE(db.column(Particulars, QStringLiteral("面料名称")), (QStringList{"府绸", "府绸"}));

    // Typing renames it at each keystroke.
    combo->lineEdit()->clear();
    typeText(combo->lineEdit(), QStringLiteral("新布"));
    QCOMPARE(w->recordset()->value(QStringLiteral("面料名称")).toString(), QStringLiteral("新布"));
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("新布"));
    // The combo keeps its text while the record changes; leaving the row saved it.
    PartOf<QPushButton>(w, "cmdFirst")->click();
    QCOMPARE(combo->currentText(), QStringLiteral("新布"));
    QCOMPARE(db.column(Particulars, QStringLiteral("面料名称")), (QStringList{"府绸", "新布"}));
    // Arriving on the first row is a move like any other and sets the session to that row's name,
    // although the combo still shows the typed one.
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("府绸"));
    QVERIFY(dialogs->messages().isEmpty());
}

void TestFrmTblParticulars::newRecordGetsNameOnlyWhenChosen() {
    TablesDb db;
    addProduct(db, 1, QStringLiteral("府绸"));
    // A fabric that exists as a product but has no particulars, so the window opens with no row at
    // all.
    db.session().setCurrentFabricName(QStringLiteral("府绸"));
    ScopedScriptedDialogs dialogs;
    auto w = openParticulars(db);
    QCOMPARE(w->recordset()->RecordCount(), 0); // no particulars yet

    QComboBox* combo = PartOf<QComboBox>(w, "comProduct");
    // Index 0 stays selected from here on, so the combo already shows 府绸 when the new record is
    // added.
    combo->setCurrentIndex(0);
    emit combo->activated(0); // no record: nothing happens, nothing is reported
    QVERIFY(dialogs->messages().isEmpty());

    w->cmdAdd()->click();
    typeText(w->txtFields(1), QStringLiteral("150"));
    // The name the combo shows is not copied into the new record by itself.
    QCOMPARE(w->recordset()->value(QStringLiteral("面料名称")).isNull(), true);
    // The same choice as before, but now there is a record to take the name.
    emit combo->activated(0);
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    QVERIFY(dialogs->messages().isEmpty());
    QCOMPARE(db.column(Particulars, QStringLiteral("面料名称")), QStringList{"府绸"});
    QCOMPARE(db.column(Particulars, QStringLiteral("幅宽")), QStringList{"150"});
}

// What the name box shows after typing is what the record holds: the list does not
// complete a typed beginning to a longer name behind the record's back.
void TestFrmTblParticulars::typedNameIsTheNameShown() {
    TablesDb db;
    addProduct(db, 1, QStringLiteral("府绸"));
    addProduct(db, 2, QStringLiteral("牛津布"));
    addParticulars(db, QStringLiteral("旧名"), "1");
    addParticulars(db, QStringLiteral("另一"), "2");
    ScopedScriptedDialogs dialogs;
    auto w = openParticulars(db);
    QComboBox* combo = PartOf<QComboBox>(w, "comProduct");
    // Focus goes to the combo and then to its line edit, as when a user clicks into the box, so
    // that any completion would be at work.
    combo->setFocus();
    combo->lineEdit()->setFocus();
    // 府 is the beginning of the listed 府绸. An editable combo box completes inline by default and
    // would show the longer name here while the record held the single character.
    typeText(combo->lineEdit(), QStringLiteral("府"));
    QCOMPARE(combo->currentText(), QStringLiteral("府"));
    QCOMPARE(w->recordset()->value(QStringLiteral("面料名称")).toString(), combo->currentText());
    QCOMPARE(db.session().currentFabricName(), combo->currentText());
    typeText(combo->lineEdit(), QStringLiteral("绸"));
    QCOMPARE(w->recordset()->value(QStringLiteral("面料名称")).toString(), QStringLiteral("府绸"));
    // Leaving the row saves it; the second row must keep its own name.
    PartOf<QPushButton>(w, "cmdNext")->click();
    QCOMPARE(db.column(Particulars, QStringLiteral("面料名称")), (QStringList{"府绸", "另一"}));
    QVERIFY(dialogs->messages().isEmpty());
}

// Starting in the middle of three rows leaves room both ways. The page keys are expected to move a
// single row too, because the focus is on the name list and not on the grid.
void TestFrmTblParticulars::arrowKeysOnNameListRenameNothing_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected"); // position after the key, from row 2 of 3
    QTest::newRow("Down") << int(Qt::Key_Down) << 3;
    QTest::newRow("Up") << int(Qt::Key_Up) << 1;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 3;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 1;
}

// The keys move the row once; the name list does not also step to another name (which
// would rename the row just moved to).
void TestFrmTblParticulars::arrowKeysOnNameListRenameNothing() {
    QFETCH(int, key);
    QFETCH(int, expected);
    TablesDb db;
    // Three products give the list items to step to, so a key that also reached the list would
    // have a visible effect.
    addProduct(db, 1, QStringLiteral("府绸"));
    addProduct(db, 2, QStringLiteral("牛津布"));
    addProduct(db, 3, QStringLiteral("华达呢"));
    addParticulars(db, QStringLiteral("甲"), "1");
    addParticulars(db, QStringLiteral("乙"), "2");
    addParticulars(db, QStringLiteral("丙"), "3");
    ScopedScriptedDialogs dialogs;
    auto w = openParticulars(db);
    QComboBox* combo = PartOf<QComboBox>(w, "comProduct");
    PartOf<QPushButton>(w, "cmdNext")->click();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key(key));
    QCOMPARE(w->recordset()->AbsolutePosition(), expected);
    // A step in the list would rename the current row and leave an unsaved change behind.
    QVERIFY(!w->recordset()->hasPendingChanges());
    QCOMPARE(combo->currentText(), QString());
    // Another move, which would save a rename if there were one; the table compared next would
    // then show it.
    PartOf<QPushButton>(w, "cmdFirst")->click();
    QCOMPARE(db.column(Particulars, QStringLiteral("面料名称")), (QStringList{"甲", "乙", "丙"}));
    QVERIFY(dialogs->messages().isEmpty());
}

// The test stores 府绸 twice, 牛津布, the empty text and NULL as performance rows; performanceLeft
// lists what remains. "<null>" is the way column() writes NULL, to keep it apart from the empty
// text.
void TestFrmTblParticulars::deleteTakesPerformanceRowsOfSameName_data() {
    QTest::addColumn<QVariant>("name");
    QTest::addColumn<QStringList>("performanceLeft");
    QTest::newRow("a name") << QVariant(QStringLiteral("府绸"))
                            << QStringList{"牛津布", "", "<null>"};
    QTest::newRow("the empty text")
        << QVariant(QStringLiteral("")) << QStringList{"府绸", "府绸", "牛津布", "<null>"};
    // A particulars row without a name takes the performance rows whose name is empty, while the
    // row whose name is NULL stays: the result equals that of the row above.
    QTest::newRow("no value: as the empty text")
        << QVariant() << QStringList{"府绸", "府绸", "牛津布", "<null>"};
}

void TestFrmTblParticulars::deleteTakesPerformanceRowsOfSameName() {
    QFETCH(QVariant, name);
    QFETCH(QStringList, performanceLeft);
    TablesDb db;
    // Inserted first, so it is the current row when the window opens and the one the button
    // deletes.
    addParticulars(db, name, "1");
    addParticulars(db, QStringLiteral("other"), "2");
    for (const QVariant& n :
         {QVariant(QStringLiteral("府绸")), QVariant(QStringLiteral("府绸")),
          QVariant(QStringLiteral("牛津布")), QVariant(QStringLiteral("")), QVariant()})
        addPerformance(db, n);
    ScopedScriptedDialogs dialogs;
    auto w = openParticulars(db);
    PartOf<QPushButton>(w, "cmdDelete")->click();
    QVERIFY(dialogs->messages().isEmpty());
    QCOMPARE(db.column(Perf, QStringLiteral("名称")), performanceLeft);
    QCOMPARE(db.column(Particulars, QStringLiteral("幅宽")), QStringList{"2"});
    // The window has moved on to the remaining row and no longer shows the deleted one.
    QCOMPARE(w->txtFields(1)->text(), QStringLiteral("2"));
}

void TestFrmTblParticulars::failedCrossDeleteKeepsBothTables() {
    // The trigger statements below are in SQLite's own form, so the test is left out when the row
    // runs on a server.
    SKIP_ON_SERVER("a SQLite trigger refuses the delete here");
    TablesDb db;
    addParticulars(db, QStringLiteral("府绸"), "1");
    addPerformance(db, QStringLiteral("府绸"));
    ScopedScriptedDialogs dialogs;
    auto w = openParticulars(db);

    // The particulars row's own delete fails: the performance rows stay as well.
    db.exec(QStringLiteral("CREATE TRIGGER keep_particulars BEFORE DELETE ON \"tbl面料规格\" "
                           "BEGIN SELECT RAISE(ABORT, 'particulars rows are kept'); END"));
    PartOf<QPushButton>(w, "cmdDelete")->click();
    // The text raised by the trigger reaches the user, as a single message.
    QCOMPARE(dialogs->messages(), QStringList{"particulars rows are kept"});
    // The two deletes stand or fall together: a failure of either leaves both tables as they were.
    QCOMPARE(db.count(Perf), 1);
    QCOMPARE(db.count(Particulars), 1);
    // The window's own rows must agree with the table again: the refused row is still there and
    // still current.
    QCOMPARE(w->recordset()->RecordCount(), 1);
    QCOMPARE(w->recordset()->AbsolutePosition(), 1);

    // The cross delete fails: the particulars row stays.
    db.exec(QStringLiteral("DROP TRIGGER keep_particulars"));
    db.exec(QStringLiteral("CREATE TRIGGER keep_perf BEFORE DELETE ON \"tbl织物性能\" "
                           "BEGIN SELECT RAISE(ABORT, 'performance rows are kept'); END"));
    // Forgets the first failure, so the comparison below sees only the message of this attempt.
    dialogs->clear();
    PartOf<QPushButton>(w, "cmdDelete")->click();
    QCOMPARE(dialogs->messages(), QStringList{"performance rows are kept"});
    QCOMPARE(db.count(Perf), 1);
    QCOMPARE(db.count(Particulars), 1);
    QCOMPARE(w->recordset()->RecordCount(), 1);

    // Once both can go, they go together.
    db.exec(QStringLiteral("DROP TRIGGER keep_perf"));
    dialogs->clear();
    PartOf<QPushButton>(w, "cmdDelete")->click();
    QVERIFY(dialogs->messages().isEmpty());
    QCOMPARE(db.count(Perf), 0);
    QCOMPARE(db.count(Particulars), 0);
}

// Three ways of closing, each in a block of its own so that one window is destroyed before the
// next opens. Each new window first sets the name again from its row, so the empty name checked at
// the end of a block is due to that closing.
void TestFrmTblParticulars::unloadEmptiesCurrentFabricName() {
    TablesDb db;
    addParticulars(db, QStringLiteral("府绸"), "1");
    ScopedScriptedDialogs dialogs;
    {
        auto w = openParticulars(db);
        QCOMPARE(db.session().currentFabricName(), QStringLiteral("府绸"));
        w->cmdClose()->click();
        QVERIFY(!w->isVisible());
        QCOMPARE(db.session().currentFabricName(), QString());
    }
    {
        auto w = openParticulars(db);
        QCOMPARE(db.session().currentFabricName(), QStringLiteral("府绸"));
        // The key goes to a text field, not to the window itself, and must still close it.
        QTest::keyClick(w->txtFields(1), Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        QCOMPARE(db.session().currentFabricName(), QString());
    }
    {
        auto w = openParticulars(db);
        PartOf<QPushButton>(w, "cmdEdit")->click();
        w->close(); // the frame: closes while editing too, neither saving nor cancelling
        QVERIFY(!w->isVisible());
        QCOMPARE(db.session().currentFabricName(), QString());
    }
}

// Closing while the name box has the focus: the box losing the focus as the window goes
// sets no name afterwards, neither in the record nor as the current fabric name.
void TestFrmTblParticulars::closingFromNameBoxKeepsNameEmpty() {
    TablesDb db;
    addProduct(db, 1, QStringLiteral("府绸"));
    addParticulars(db, QStringLiteral("旧名"), "1");
    ScopedScriptedDialogs dialogs;
    auto w = openParticulars(db);
    w->activateWindow();
    // The focus checks need an active window; without the wait they would depend on the window
    // system's timing.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QComboBox* combo = PartOf<QComboBox>(w, "comProduct");
    combo->lineEdit()->setFocus();
    QTRY_VERIFY(combo->lineEdit()->hasFocus());
    // The box opens empty, so these keystrokes make up the whole name. They rename the record as
    // an unsaved change, which is why closing asks a question.
    typeText(combo->lineEdit(), QStringLiteral("府绸"));
    QCOMPARE(db.session().currentFabricName(), QStringLiteral("府绸"));
    // The typed name is not saved unasked: the user drops it.
    dialogs->messageAnswers = {7};
    QTest::keyClick(combo->lineEdit(), Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QCOMPARE(dialogs->messages(), QStringList{UnsavedChangesQuestion});
    // Emptied by the closing, even though the name had just been typed and the box had the focus.
    QCOMPARE(db.session().currentFabricName(), QString());
    w.reset(); // destroyed after closing, as the main window's windows are
    QCOMPARE(db.session().currentFabricName(), QString());

    // Destroyed while shown, the focus in the name box: nothing is named, nothing fails.
    w = openParticulars(db);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    PartOf<QComboBox>(w, "comProduct")->lineEdit()->setFocus();
    QTRY_VERIFY(PartOf<QComboBox>(w, "comProduct")->lineEdit()->hasFocus());
    // Leaves an unsaved change again, this time with no closing step before the window is
    // destroyed.
    typeText(PartOf<QComboBox>(w, "comProduct")->lineEdit(), QStringLiteral("府绸"));
    w.reset();
    // Neither of the two typed names was stored.
    QCOMPARE(db.column(Particulars, QStringLiteral("面料名称")), QStringList{"旧名"});
    // Still the one question from the first closing: destroying the window asks nothing.
    QCOMPARE(dialogs->messages(), QStringList{UnsavedChangesQuestion});
}

QTEST_MAIN(TestFrmTblParticulars)
#include "tst_frmtblparticulars.moc"
