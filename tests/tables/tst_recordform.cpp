// The record window design, driven through the sewing process window (the design and a
// filter, nothing else) and the seam window (number columns and the check box), over a
// temporary database with the real recordset.

#include "tablesfixture.h"

#include "forms/formhelpers.h"
#include "support/parts.h"
#include "support/shortlockwait.h"
#include "tables/frmtblprocess.h"
#include "tables/frmtblseam.h"
#include "tables/recordbinder.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>

namespace {

// Handed to column() and count(). The SQL strings in the tests spell the quoted name out again, so
// a change of the table's name has to be made there as well.
const QString Table = QStringLiteral("tbl缝纫工艺");

// Fills two columns only: the database numbers the ID, and the other columns stay null, which
// leavingEditedRowSavesIt relies on when it expects "<null>". The row goes straight into the
// database, so a window that is already open shows it only after a refresh.
void addProcess(const TablesDb& db, const QString& kind, const QString& speed) {
    db.exec(
        QStringLiteral("INSERT INTO \"tbl缝纫工艺\" (\"缝线类型\", \"缝线速度\") VALUES (?, ?)"),
        {kind, speed});
}

// Showing the window is what loads its records, so a test adds its rows and sets the fabric class
// before calling this. The caller owns the window; declared after the TablesDb, it is destroyed
// before the database it works on.
std::unique_ptr<FrmTblProcess> openProcess(const TablesDb& db) {
    auto w = std::make_unique<FrmTblProcess>(db.workspace());
    w->show();
    // QVERIFY returns without a value, so it cannot stand in a function that returns the window. A
    // window that is not exposed in time leaves a warning in the log and the test goes on.
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

// Whether all of `w` lies in the part of the scrolled content the window shows.
bool inSight(const QScrollArea* area, const QWidget* w) {
    // Brings the widget's rectangle into the viewport's coordinates, where scrolling is already
    // counted in. The viewport has to be an ancestor of `w` for mapTo. A control cut off by a
    // single pixel counts as out of sight, because contains() wants the whole rectangle inside.
    const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    return area->viewport()->rect().contains(r);
}

// Texts of the message entries in the order they came up. Questions are messages too, so the
// closing tests find theirs in this list. Entries pile up until dialogs->clear(), so a test that
// checks twice either clears between or expects the sum.
QStringList errorsShown(ScriptedDialogs& d) {
    QStringList out;
    for (const auto& s : d.shown)
        if (s.kind == u"message")
            out << s.text;
    return out;
}

} // namespace

// Each test makes its own TablesDb, scripted dialogs and window, so no rows or messages pass from
// one test to the next. The usual course is: insert rows, open the window, drive its buttons or
// keys, then compare the window, its recordset and the stored table. The stored table is read
// through TablesDb, past the window, so it shows what was really written.
class TestRecordForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UseShortLockWait(); }
    // Data rows added here are global to Qt Test: every test runs once for each of them, and a
    // test with its own data runs each of its rows under each global one. keyTable's 19 rows
    // therefore run 19 times per backend.
    void initTestCase_data() { AddBackendRows(); }
    // Runs before each test and each data row, so the backend is chosen before the test's TablesDb
    // is made.
    void init() { UseBackendOfThisRow(); }
    void loadShowsFirstRowInBoxesGridAndStatus();
    void navigationBeepsAtBothEnds();
    void emptyTable();
    void keyTable_data();
    void keyTable();
    void keyReachesFocusedBoxButMovesGridOnce();
    void keysIgnoredWhileAddingOrEditing();
    void altCCancelsOrCloses();
    void addThenUpdateMovesToLastAndWrites();
    void editThenUpdateStaysOnRecord();
    void cancelReturnsToReturnBookmarkOrFirst();
    void cancelAddDropsNewRow();
    void deleteMovesOnAndOnlyRecordShowsNoError();
    void refreshReadsAgainWithFilterFixedAtLoad();
    void leavingEditedRowSavesIt();
    void failedUpdateKeepsEditingForm();
    void refusedNumberBlocksUpdateUntilCorrected();
    void numberOutOfRangeIsSaidSo();
    void checkBoxShowsMissingGreyAndWritesChoice();
    void gridRowChoiceMovesRecord();
    void resizeRule();
    void smallerWindowScrollsToEveryControl();
    void closingAndReopeningLoadsAfresh();
    void closingWithUnsavedChangesAsks_data();
    void closingWithUnsavedChangesAsks();
    void closingTheAreaAsksAndCancelKeepsTheWindow();
    void updateWhileAnotherWriterHoldsTheDatabase();
};

// No fabric class is set here, so rows of both kinds, 1 and 2, are loaded. The boxes, the grid,
// the status label and the recordset must agree on the first row; the tests that follow take this
// starting state for granted.
void TestRecordForm::loadShowsFirstRowInBoxesGridAndStatus() {
    TablesDb db;
    addProcess(db, "1", "1800");
    addProcess(db, "2", "2200");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);

    QCOMPARE(w->objectName(), QStringLiteral("frmtbl缝纫工艺"));
    QCOMPARE(w->windowTitle(), QStringLiteral("tbl缝纫工艺"));
    QVERIFY(w->recordset());
    QCOMPARE(w->recordset()->RecordCount(), 2);
    QCOMPARE(PartOf<QLabel>(w, "lblStatus")->text(), QStringLiteral("Record: 1"));
    QCOMPARE(w->txtFields(1)->text(), QStringLiteral("1"));
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("1800"));
    QCOMPARE(w->lblLabels(2)->text(), QStringLiteral("缝线速度:"));
    QCOMPARE(w->grdDataGrid()->model()->rowCount(), 2);
    QCOMPARE(w->grdDataGrid()->model()->columnCount(), 7);
    // The grid counts rows from 0 while AbsolutePosition and the status text count from 1, so row
    // 0 goes with "Record: 1".
    QCOMPARE(w->grdDataGrid()->currentIndex().row(), 0);
    // Browse form: update and cancel hidden, the rest shown and navigation enabled.
    QVERIFY(!w->cmdAdd()->isHidden());
    // isHidden() asks whether the button itself was hidden, whatever the state of its parents;
    // isVisible() would also be false because of a hidden parent.
    QVERIFY(PartOf<QPushButton>(w, "cmdUpdate")->isHidden());
    QVERIFY(PartOf<QPushButton>(w, "cmdCancel")->isHidden());
    QVERIFY(PartOf<QPushButton>(w, "cmdNext")->isEnabled());
    QVERIFY(!w->isAdding() && !w->isEditing());
    // 0 stands for no bookmark kept yet. Adding is what sets it, and
    // cancelReturnsToReturnBookmarkOrFirst shows that a cancel goes to the first record while it
    // is still 0.
    QCOMPARE(w->returnBookmark(), 0);
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
}

// A step past either end leaves the record where it is and beeps once, without a message. The beep
// count is a running total: 0 after reaching record 3, 1 after Next there, 2 after Previous on
// record 1.
void TestRecordForm::navigationBeepsAtBothEnds() {
    TablesDb db;
    addProcess(db, "1", "a");
    addProcess(db, "2", "b");
    addProcess(db, "3", "c");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);

    PartOf<QPushButton>(w, "cmdNext")->click();
    QCOMPARE(PartOf<QLabel>(w, "lblStatus")->text(), QStringLiteral("Record: 2"));
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("b"));
    QCOMPARE(w->grdDataGrid()->currentIndex().row(), 1);
    // Last goes from record 2 to 3 and is no step past the end, so the count must still be 0
    // below.
    PartOf<QPushButton>(w, "cmdLast")->click();
    QCOMPARE(w->recordset()->AbsolutePosition(), 3);
    QCOMPARE(dialogs->beeps, 0);
    PartOf<QPushButton>(w, "cmdNext")->click();
    QCOMPARE(dialogs->beeps, 1);
    QCOMPARE(w->recordset()->AbsolutePosition(), 3);
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("c"));
    PartOf<QPushButton>(w, "cmdFirst")->click();
    PartOf<QPushButton>(w, "cmdPrevious")->click();
    QCOMPARE(dialogs->beeps, 2);
    QCOMPARE(w->recordset()->AbsolutePosition(), 1);
    QCOMPARE(PartOf<QLabel>(w, "lblStatus")->text(), QStringLiteral("Record: 1"));
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
}

// With no row there are two kinds of answer: the steps are silent, while the jumps to an end
// report the recordset's error. The second half checks that an add works from this state and
// leaves exactly one row.
void TestRecordForm::emptyTable() {
    TablesDb db;
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    QCOMPARE(w->recordset()->RecordCount(), 0);

    // Next and previous (and their keys) do nothing, without a beep.
    PartOf<QPushButton>(w, "cmdNext")->click();
    PartOf<QPushButton>(w, "cmdPrevious")->click();
    QTest::keyClick(w->txtFields(1), Qt::Key_Down);
    QTest::keyClick(w->txtFields(1), Qt::Key_PageUp);
    QCOMPARE(dialogs->beeps, 0);
    QVERIFY(errorsShown(dialogs.get()).isEmpty());

    // First, last, Home and End report the recordset's error, OK only, no icon, the
    // program's title.
    PartOf<QPushButton>(w, "cmdFirst")->click();
    PartOf<QPushButton>(w, "cmdLast")->click();
    QTest::keyClick(w->txtFields(1), Qt::Key_Home);
    QTest::keyClick(w->txtFields(1), Qt::Key_End);
    // Four actions, four equal texts: one each for the two buttons and the two keys. A key handled
    // twice, or not at all, would change the length of the list.
    QCOMPARE(errorsShown(dialogs.get()), QStringList(4, Recordset::NoCurrentRecordText));
    for (const auto& s : dialogs->shown) {
        QCOMPARE(s.style, 0);
        QCOMPARE(s.title, QStringLiteral("Orlevan"));
    }

    // Typing into a box with no row is harmless; adding works and keeps ReturnBookmark.
    typeText(w->txtFields(2), QStringLiteral("x"));
    // Drops the four messages from above, so that the checks below see only what adding brings up.
    dialogs->clear();
    w->cmdAdd()->click();
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
    QVERIFY(w->isAdding());
    // There was no record to come back to, so the add leaves the bookmark at 0.
    QCOMPARE(w->returnBookmark(), 0);
    // The "x" typed while there was no row must not turn up in the new row's box.
    QCOMPARE(w->txtFields(2)->text(), QString());
    typeText(w->txtFields(2), QStringLiteral("900"));
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
    // Exactly one value: the earlier "x" made no row of its own.
    QCOMPARE(db.column(Table, QStringLiteral("缝线速度")), QStringList{"900"});
    QCOMPARE(PartOf<QLabel>(w, "lblStatus")->text(), QStringLiteral("Record: 1"));
}

// Positions count from 1 in a table of three rows. Ctrl alone turns a step into a jump to the end
// in that direction; Ctrl together with Shift is a plain step again. So from record 3, Ctrl+Up
// gives 1 and Ctrl+Shift+Up gives 2.
void TestRecordForm::keyTable_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("beeps");

    // Kept as int because the column is declared as int; keyTable turns the number back into
    // Qt::KeyboardModifiers.
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier,
              alt = Qt::AltModifier;
    QTest::newRow("Down") << int(Qt::Key_Down) << none << 1 << 2 << 0;
    // The two beep rows start at the end they push against, so start and expected are equal and
    // only the beep tells the key was handled.
    QTest::newRow("Down on last beeps") << int(Qt::Key_Down) << none << 3 << 3 << 1;
    QTest::newRow("Up") << int(Qt::Key_Up) << none << 3 << 2 << 0;
    QTest::newRow("Up on first beeps") << int(Qt::Key_Up) << none << 1 << 1 << 1;
    QTest::newRow("Ctrl+Up is first") << int(Qt::Key_Up) << ctrl << 3 << 1 << 0;
    QTest::newRow("Ctrl+Shift+Up is previous") << int(Qt::Key_Up) << (ctrl | shift) << 3 << 2 << 0;
    QTest::newRow("Shift+Up is previous") << int(Qt::Key_Up) << shift << 3 << 2 << 0;
    QTest::newRow("Alt+Up is previous") << int(Qt::Key_Up) << alt << 3 << 2 << 0;
    QTest::newRow("Ctrl+Down is last") << int(Qt::Key_Down) << ctrl << 1 << 3 << 0;
    QTest::newRow("Ctrl+Shift+Down is next") << int(Qt::Key_Down) << (ctrl | shift) << 1 << 2 << 0;
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << none << 1 << 2 << 0;
    QTest::newRow("Ctrl+Page Down is last") << int(Qt::Key_PageDown) << ctrl << 1 << 3 << 0;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << none << 3 << 2 << 0;
    QTest::newRow("Ctrl+Page Up is first") << int(Qt::Key_PageUp) << ctrl << 3 << 1 << 0;
    QTest::newRow("Home") << int(Qt::Key_Home) << none << 3 << 1 << 0;
    QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << ctrl << 2 << 1 << 0;
    QTest::newRow("End") << int(Qt::Key_End) << none << 1 << 3 << 0;
    QTest::newRow("Shift+End") << int(Qt::Key_End) << shift << 2 << 3 << 0;
    // A key the form does not handle: no move and no beep. It starts in the middle, where a move
    // either way would show.
    QTest::newRow("Left is not in the table") << int(Qt::Key_Left) << none << 2 << 2 << 0;
}

// One key press on a fresh window for each data row. The key goes to a text box, not to the
// window, because that is where a user's focus usually is and the form has to catch it there.
void TestRecordForm::keyTable() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, start);
    QFETCH(int, expected);
    QFETCH(int, beeps);

    TablesDb db;
    addProcess(db, "1", "a");
    addProcess(db, "2", "b");
    addProcess(db, "3", "c");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    // Moves through the recordset and not through a button, so the beep count is still 0 when the
    // key comes.
    w->recordset()->setAbsolutePosition(start);
    QCOMPARE(w->recordset()->AbsolutePosition(), start);

    QTest::keyClick(w->txtFields(2), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(w->recordset()->AbsolutePosition(), expected);
    QCOMPARE(dialogs->beeps, beeps);
    // The speeds are a, b, c in record order, so the letter follows from the position: expected 3
    // gives 'a' + 3 - 1 = 'c'. This checks that the box followed the recordset.
    QCOMPARE(w->txtFields(2)->text(), QString(QChar(u'a' + expected - 1)));
    // None of the keys in the table may close the window; Escape, which does, is tested apart.
    QVERIFY(w->isVisible());
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
}

// Both halves concern a key that two parties want: the form for moving the record, and the focused
// widget for itself. A text box still gets the key after the form has used it; the grid must not
// act on it as well.
void TestRecordForm::keyReachesFocusedBoxButMovesGridOnce() {
    TablesDb db;
    for (int i = 1; i <= 5; ++i)
        addProcess(db, QString::number(i), QStringLiteral("speed %1").arg(i));
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);

    // In a box the key acts in the box as well: Home moves its cursor to the start.
    QLineEdit* box = w->txtFields(2);
    w->recordset()->setAbsolutePosition(3);
    // Puts the cursor away from the start, so that finding it at 0 afterwards shows something.
    box->setCursorPosition(4);
    QTest::keyClick(box, Qt::Key_Home);
    QCOMPARE(w->recordset()->AbsolutePosition(), 1);
    QCOMPARE(box->cursorPosition(), 0);

    // The grid's own arrow handling would move a second row: one key, one move.
    QTableView* grid = w->grdDataGrid();
    // The grid and its viewport are two widgets and a key can arrive at either, so both are tried.
    // Each press has to move exactly one record: 1 to 2, then 2 to 3.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(w->recordset()->AbsolutePosition(), 2);
    QCOMPARE(grid->currentIndex().row(), 1);
    QTest::keyClick(grid->viewport(), Qt::Key_Down);
    QCOMPARE(w->recordset()->AbsolutePosition(), 3);
    QCOMPARE(grid->currentIndex().row(), 2);
}

// In add and edit mode a key must neither move to another record nor close the window, since
// either would leave the row being typed. The test goes through edit, cancel, add, cancel and ends
// in browse form, where the same keys work again.
void TestRecordForm::keysIgnoredWhileAddingOrEditing() {
    TablesDb db;
    addProcess(db, "1", "a");
    addProcess(db, "2", "b");
    addProcess(db, "3", "c");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    w->recordset()->setAbsolutePosition(2);

    PartOf<QPushButton>(w, "cmdEdit")->click();
    QVERIFY(w->isEditing());
    QCOMPARE(PartOf<QLabel>(w, "lblStatus")->text(), QStringLiteral("编辑记录"));
    QLineEdit* box = w->txtFields(2);
    // The text is "b", so 1 is its end. In the loop Home takes the cursor to 0 and End takes it
    // back to 1, where it is checked.
    box->setCursorPosition(1);
    for (Qt::Key key : {Qt::Key_Home, Qt::Key_End, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp,
                        Qt::Key_PageDown, Qt::Key_Escape})
        QTest::keyClick(box, key);
    // Ctrl+Up is a jump to the first record in browse form, so the modifier path has to be blocked
    // as well as the plain keys.
    QTest::keyClick(box, Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(w->recordset()->AbsolutePosition(), 2);
    QVERIFY(w->isVisible()); // Esc did not close
    QVERIFY(w->isEditing());
    QCOMPARE(box->cursorPosition(), 1); // End, then Home: the keys still acted in the box
    QCOMPARE(dialogs->beeps, 0);

    // The navigation buttons are disabled meanwhile.
    QVERIFY(!PartOf<QPushButton>(w, "cmdFirst")->isEnabled());
    QVERIFY(!PartOf<QPushButton>(w, "cmdNext")->isEnabled());
    PartOf<QPushButton>(w, "cmdCancel")->click();

    w->cmdAdd()->click();
    QVERIFY(w->isAdding());
    QTest::keyClick(w->txtFields(2), Qt::Key_Escape);
    QTest::keyClick(w->txtFields(2), Qt::Key_Home);
    QVERIFY(w->isVisible());
    QVERIFY(w->isAdding());
    // The row being added already counts as a record in the recordset: three stored rows, the new
    // one fourth.
    QCOMPARE(w->recordset()->AbsolutePosition(), 4);

    // Back in browse form the keys work again.
    PartOf<QPushButton>(w, "cmdCancel")->click();
    QTest::keyClick(w->txtFields(2), Qt::Key_End);
    // Three again and not 4: the cancel took the unsaved row away before End was pressed.
    QCOMPARE(w->recordset()->AbsolutePosition(), 3);
    QTest::keyClick(w->txtFields(2), Qt::Key_Escape);
    QVERIFY(!w->isVisible());
}

// One access key serves two buttons. Cancel is shown while adding or editing and Close while
// browsing, so Alt+C means whichever is shown. If both were visible at once the key would be
// ambiguous and Qt would press neither.
void TestRecordForm::altCCancelsOrCloses() {
    TablesDb db;
    addProcess(db, "1", "a");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    // Qt delivers access keys only in the active window, and being exposed is not enough for that.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));

    PartOf<QPushButton>(w, "cmdEdit")->click();
    retype(w->txtFields(2), QStringLiteral("changed"));
    // The access key presses its button as a click would (after the button's flash).
    QTest::keyClick(w->txtFields(2), Qt::Key_C, Qt::AltModifier);
    // The press takes effect a little later, from the event loop, so the result is waited for and
    // not checked at once.
    QTRY_VERIFY(!w->isEditing());
    QVERIFY(w->isVisible());
    QVERIFY(PartOf<QPushButton>(w, "cmdUpdate")->isHidden());
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("a"));

    w->cmdAdd()->click();
    QTest::keyClick(w->txtFields(2), Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(!w->isAdding());
    QVERIFY(w->isVisible());
    QCOMPARE(w->recordset()->RecordCount(), 1);

    QTest::keyClick(w->txtFields(2), Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(!w->isVisible());
    // The typed "changed" was dropped by the first cancel, and the cancelled add left no second
    // row.
    QCOMPARE(db.column(Table, QStringLiteral("缝线速度")), QStringList{"a"});
}

// The new row lives in the recordset until the update writes it; afterwards the window stands on
// it, as the last record. Meanwhile the bookmark of the record the add started from is kept for a
// later cancel.
void TestRecordForm::addThenUpdateMovesToLastAndWrites() {
    TablesDb db;
    addProcess(db, "1", "a");
    addProcess(db, "2", "b");
    addProcess(db, "3", "c");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    w->recordset()->setAbsolutePosition(2);
    // Taken before the add, because the add moves the recordset on to the new row and Bookmark()
    // would then give that row's.
    const qint64 second = w->recordset()->Bookmark();

    w->cmdAdd()->click();
    QCOMPARE(w->returnBookmark(), second);
    QCOMPARE(PartOf<QLabel>(w, "lblStatus")->text(), QStringLiteral("添加记录"));
    QVERIFY(w->isAdding());
    QVERIFY(w->cmdAdd()->isHidden() && PartOf<QPushButton>(w, "cmdEdit")->isHidden() &&
            PartOf<QPushButton>(w, "cmdDelete")->isHidden() &&
            PartOf<QPushButton>(w, "cmdRefresh")->isHidden() && w->cmdClose()->isHidden());
    QVERIFY(!PartOf<QPushButton>(w, "cmdUpdate")->isHidden() &&
            !PartOf<QPushButton>(w, "cmdCancel")->isHidden());
    QCOMPARE(w->txtFields(1)->text(), QString());
    typeText(w->txtFields(1), QStringLiteral("7"));
    typeText(w->txtFields(5), QStringLiteral("涤纶线"));
    // Counts in the database, not in the recordset, which already holds the new row.
    QCOMPARE(db.count(Table), 3); // nothing written before 更新

    PartOf<QPushButton>(w, "cmdUpdate")->click();
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
    QVERIFY(!w->isAdding());
    QVERIFY(!w->cmdAdd()->isHidden() && PartOf<QPushButton>(w, "cmdUpdate")->isHidden());
    QCOMPARE(db.column(Table, QStringLiteral("缝线类型")), (QStringList{"1", "2", "3", "7"}));
    QCOMPARE(db.column(Table, QStringLiteral("缝线种类")).last(), QStringLiteral("涤纶线"));
    QCOMPARE(w->recordset()->AbsolutePosition(), 4);
    QCOMPARE(PartOf<QLabel>(w, "lblStatus")->text(), QStringLiteral("Record: 4"));
    // The database's auto number shows in the ID box.
    QCOMPARE(w->txtFields(0)->text(),
             db.scalar("SELECT max(\"ID\") FROM \"tbl缝纫工艺\"").toString());
    QCOMPARE(w->grdDataGrid()->model()->rowCount(), 4);
}

// Unlike an update after an add, which goes to the last record, an update after an edit stays
// where it is. Starting on the middle record of three makes a jump to either end visible.
void TestRecordForm::editThenUpdateStaysOnRecord() {
    TablesDb db;
    addProcess(db, "1", "a");
    addProcess(db, "2", "b");
    addProcess(db, "3", "c");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    w->recordset()->setAbsolutePosition(2);

    PartOf<QPushButton>(w, "cmdEdit")->click();
    QVERIFY(w->isEditing());
    retype(w->txtFields(2), QStringLiteral("2500"));
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
    QVERIFY(!w->isEditing());
    QCOMPARE(w->recordset()->AbsolutePosition(), 2);
    // Browsing again, the status says so, not "编辑记录" of the edit just saved.
    QCOMPARE(PartOf<QLabel>(w, "lblStatus")->text(), QStringLiteral("Record: 2"));
    // The neighbours are compared too, so a write that reached more than the edited row would
    // show.
    QCOMPARE(db.column(Table, QStringLiteral("缝线速度")), (QStringList{"a", "2500", "c"}));
}

// Cancel goes back to the bookmark kept by the last add, or to the first record if there is none,
// and not to the record being edited. The update does not clear that bookmark: the add starts on
// 2, the update lands on 4, Previous gives 3, and cancelling an edit there goes to 2.
void TestRecordForm::cancelReturnsToReturnBookmarkOrFirst() {
    TablesDb db;
    addProcess(db, "1", "a");
    addProcess(db, "2", "b");
    addProcess(db, "3", "c");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);

    // Never added: cancelling an edit goes to the first record, dropping the typing.
    w->recordset()->setAbsolutePosition(3);
    PartOf<QPushButton>(w, "cmdEdit")->click();
    retype(w->txtFields(2), QStringLiteral("zzz"));
    PartOf<QPushButton>(w, "cmdCancel")->click();
    QVERIFY(!w->isEditing());
    QCOMPARE(w->recordset()->AbsolutePosition(), 1);
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("a"));
    // Going to the first record leaves the edited row, and leaving a row saves its pending
    // changes; so "zzz" has to be dropped before the move, or it would be stored here.
    QCOMPARE(db.column(Table, QStringLiteral("缝线速度")), (QStringList{"a", "b", "c"}));

    // After an add on the second record, cancelling any later edit returns there.
    w->recordset()->setAbsolutePosition(2);
    w->cmdAdd()->click();
    typeText(w->txtFields(2), QStringLiteral("d"));
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    QCOMPARE(w->recordset()->AbsolutePosition(), 4);
    PartOf<QPushButton>(w, "cmdPrevious")->click();
    QCOMPARE(w->recordset()->AbsolutePosition(), 3);
    PartOf<QPushButton>(w, "cmdEdit")->click();
    PartOf<QPushButton>(w, "cmdCancel")->click();
    QCOMPARE(w->recordset()->AbsolutePosition(), 2);
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("b"));
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
}

// The counterpart of saving an add: the row has to disappear from the recordset and the grid
// together, and the window has to go back to the record it came from.
void TestRecordForm::cancelAddDropsNewRow() {
    TablesDb db;
    addProcess(db, "1", "a");
    addProcess(db, "2", "b");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    w->recordset()->setAbsolutePosition(2);
    w->cmdAdd()->click();
    typeText(w->txtFields(2), QStringLiteral("new"));
    // Two stored rows and the new one: the grid shows the row while it is still in memory only.
    QCOMPARE(w->grdDataGrid()->model()->rowCount(), 3);
    PartOf<QPushButton>(w, "cmdCancel")->click();
    QVERIFY(!w->isAdding());
    QCOMPARE(w->recordset()->RecordCount(), 2);
    QCOMPARE(w->grdDataGrid()->model()->rowCount(), 2);
    QCOMPARE(w->recordset()->AbsolutePosition(), 2);
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("b"));
    QCOMPARE(db.count(Table), 2);
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
}

// Deletes three rows one after another to meet each place a deleted row can have: the middle, the
// end, and the last one remaining. No message may come up in all this, so a question before
// deleting would fail the test as well.
void TestRecordForm::deleteMovesOnAndOnlyRecordShowsNoError() {
    TablesDb db;
    addProcess(db, "1", "a");
    addProcess(db, "2", "b");
    addProcess(db, "3", "c");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);

    w->recordset()->setAbsolutePosition(2);
    PartOf<QPushButton>(w, "cmdDelete")->click();
    QCOMPARE(db.column(Table, QStringLiteral("缝线速度")), (QStringList{"a", "c"}));
    // The position stays 2 because "c" moved up into the place of the deleted "b".
    QCOMPARE(w->recordset()->AbsolutePosition(), 2);
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("c"));

    // The last record: the new last one becomes current.
    PartOf<QPushButton>(w, "cmdDelete")->click();
    QCOMPARE(db.column(Table, QStringLiteral("缝线速度")), QStringList{"a"});
    // Here nothing follows the deleted row, so the position goes from 2 back to 1.
    QCOMPARE(w->recordset()->AbsolutePosition(), 1);
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("a"));
    QCOMPARE(w->grdDataGrid()->model()->rowCount(), 1);

    // The only record: the delete succeeded, so no error is shown.
    PartOf<QPushButton>(w, "cmdDelete")->click();
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
    QCOMPARE(db.count(Table), 0);
    QCOMPARE(w->recordset()->RecordCount(), 0);
    QCOMPARE(w->txtFields(2)->text(), QString());
    QCOMPARE(w->grdDataGrid()->model()->rowCount(), 0);

    // With nothing left, 删除 reports that there is no record.
    PartOf<QPushButton>(w, "cmdDelete")->click();
    QCOMPARE(errorsShown(dialogs.get()), QStringList{Recordset::NoCurrentRecordText});
}

// The filter's value is taken when the window loads and kept from then on, while the rows are read
// anew at each refresh. So after the class changes to 2, a refresh still brings rows of kind 1,
// including the added "d" and the changed "A", and leaves "e" out.
void TestRecordForm::refreshReadsAgainWithFilterFixedAtLoad() {
    TablesDb db;
    addProcess(db, "1", "a");
    addProcess(db, "2", "b");
    addProcess(db, "1", "c");
    db.session().setCurrentFabricClass(QStringLiteral("1"));
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    QCOMPARE(columnOf(*w->recordset(), QStringLiteral("缝线速度")), (QStringList{"a", "c"}));
    // Leaves the first record, so that position 1 after the refresh shows that the refresh goes
    // back there.
    PartOf<QPushButton>(w, "cmdNext")->click();

    db.session().setCurrentFabricClass(QStringLiteral("2")); // read at load only
    addProcess(db, "1", "d");
    addProcess(db, "2", "e");
    db.exec(
        QStringLiteral("UPDATE \"tbl缝纫工艺\" SET \"缝线速度\" = 'A' WHERE \"缝线速度\" = 'a'"));
    PartOf<QPushButton>(w, "cmdRefresh")->click();
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
    QCOMPARE(columnOf(*w->recordset(), QStringLiteral("缝线速度")), (QStringList{"A", "c", "d"}));
    QCOMPARE(w->recordset()->AbsolutePosition(), 1);
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("A"));
    QCOMPARE(w->grdDataGrid()->model()->rowCount(), 3);
    QCOMPARE(PartOf<QLabel>(w, "lblStatus")->text(), QStringLiteral("Record: 1"));
}

// Typing goes into the recordset at once and into the database when the row is left, without Edit
// or Update. Both text cases are covered here: a typed value, and a box that was emptied again.
void TestRecordForm::leavingEditedRowSavesIt() {
    TablesDb db;
    addProcess(db, "1", "a");
    addProcess(db, "2", "b");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);

    // The boxes are editable while browsing: the typing is a pending change of the row,
    // written when the row is left.
    retype(w->txtFields(6), QStringLiteral("14号"));
    // Still null in the database while the recordset already has the typed text; the two lines
    // together show that the change is pending and not lost.
    QCOMPARE(db.column(Table, QStringLiteral("针号")), (QStringList{"<null>", "<null>"}));
    QCOMPARE(w->recordset()->value(QStringLiteral("针号")).toString(), QStringLiteral("14号"));
    PartOf<QPushButton>(w, "cmdNext")->click();
    QCOMPARE(db.column(Table, QStringLiteral("针号")), (QStringList{"14号", "<null>"}));
    // Emptying a text box gives the empty text, not a missing value.
    retype(w->txtFields(5), QStringLiteral("x"));
    // The box of a null value is empty to begin with, so something has to be typed first for the
    // emptying to count as a change.
    retype(w->txtFields(5), QString());
    PartOf<QPushButton>(w, "cmdPrevious")->click();
    // The first row was never typed into here and stays null; the second holds the empty text. The
    // two must stay distinguishable in the table.
    QCOMPARE(db.column(Table, QStringLiteral("缝线种类")), (QStringList{"<null>", ""}));
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
}

// A refused save must not throw the window back into browse form, where the typed text would no
// longer look unsaved. It stays in edit mode with Update and Cancel shown, and the other writer's
// value is left standing.
void TestRecordForm::failedUpdateKeepsEditingForm() {
    TablesDb db;
    addProcess(db, "1", "a");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    PartOf<QPushButton>(w, "cmdEdit")->click();
    retype(w->txtFields(2), QStringLiteral("mine"));
    // Someone else changes the same row meanwhile: the optimistic check refuses.
    db.exec(QStringLiteral("UPDATE \"tbl缝纫工艺\" SET \"缝线速度\" = 'theirs'"));
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    QCOMPARE(errorsShown(dialogs.get()), QStringList{Recordset::ConflictText});
    QCOMPARE(dialogs->shown.back().title, QStringLiteral("Orlevan"));
    QCOMPARE(dialogs->shown.back().style, 0);
    QVERIFY(w->isEditing());
    QVERIFY(!PartOf<QPushButton>(w, "cmdUpdate")->isHidden() &&
            !PartOf<QPushButton>(w, "cmdCancel")->isHidden());
    // The other writer's value is still there: a refused update writes nothing.
    QCOMPARE(db.column(Table, QStringLiteral("缝线速度")), QStringList{"theirs"});
    PartOf<QPushButton>(w, "cmdCancel")->click();
    // Reads the table again, which is what brings the other writer's value into the box.
    PartOf<QPushButton>(w, "cmdRefresh")->click();
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("theirs"));
}

// A number box may hold text that is no number, since checking at each key would make "-2.5"
// impossible to type. The check comes when the value is needed: at Update, at Enter and at a move.
// Until the text is corrected, nothing is written and the record is not left.
void TestRecordForm::refusedNumberBlocksUpdateUntilCorrected() {
    TablesDb db;
    db.exec(
        QStringLiteral("INSERT INTO \"tbl线缝\" (\"客观类别\", \"文件\") VALUES (1.5, 'a.jpg')"));
    db.exec(QStringLiteral("INSERT INTO \"tbl线缝\" (\"客观类别\", \"文件\") VALUES (2, 'b.jpg')"));
    ScopedScriptedDialogs dialogs;
    FrmTblSeam w(db.workspace());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLineEdit* grade = w.txtFields(9);
    QCOMPARE(grade->text(), QStringLiteral("1.5"));

    PartOf<QPushButton>(&w, "cmdEdit")->click();
    // No message at each keystroke: "-" is on the way to a negative number.
    retype(grade, QStringLiteral("-"));
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
    retype(grade, QStringLiteral("abc"));
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
    QCOMPARE(grade->text(), QStringLiteral("abc")); // the text stays for correcting

    PartOf<QPushButton>(&w, "cmdUpdate")->click();
    const QStringList errors = errorsShown(dialogs.get());
    QCOMPARE(errors.size(), 1);
    // The message has to name the column, because the window has several boxes and the user must
    // find the one to correct.
    QVERIFY2(errors[0].contains(QStringLiteral("客观类别")), qPrintable(errors[0]));
    QVERIFY(w.isEditing());
    QVERIFY(!PartOf<QPushButton>(&w, "cmdUpdate")->isHidden());
    QCOMPARE(db.column(QStringLiteral("tbl线缝"), QStringLiteral("客观类别")),
             (QStringList{"1.5", "2"}));

    // Enter in the box tells it too; moving away is refused while the text stands.
    dialogs->clear();
    QTest::keyClick(grade, Qt::Key_Return);
    QCOMPARE(errorsShown(dialogs.get()).size(), 1);

    retype(grade, QStringLiteral("-2.5"));
    // Empties the list after the Enter message, so that the update below and the refused move
    // after it are each counted from zero.
    dialogs->clear();
    PartOf<QPushButton>(&w, "cmdUpdate")->click();
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
    QVERIFY(!w.isEditing());
    QCOMPARE(db.column(QStringLiteral("tbl线缝"), QStringLiteral("客观类别")),
             (QStringList{"-2.5", "2"}));

    // While browsing, a refused text stops a move.
    retype(grade, QStringLiteral("x"));
    PartOf<QPushButton>(&w, "cmdNext")->click();
    QCOMPARE(errorsShown(dialogs.get()).size(), 1);
    // The count of 1 above and the position here belong together: the user is told why, and the
    // record with the bad text stays current.
    QCOMPARE(w.recordset()->AbsolutePosition(), 1);
    // An emptied number box holds no value.
    retype(grade, QString());
    PartOf<QPushButton>(&w, "cmdNext")->click();
    QCOMPARE(w.recordset()->AbsolutePosition(), 2);
    // Null, where an emptied text box stores the empty text, as leavingEditedRowSavesIt shows. The
    // move succeeds, because no value is acceptable while "x" is not.
    QCOMPARE(db.column(QStringLiteral("tbl线缝"), QStringLiteral("客观类别")),
             (QStringList{"<null>", "2"}));
}

// 1e999 is a number, only too large to keep: the message says so, not "只能输入数字".
void TestRecordForm::numberOutOfRangeIsSaidSo() {
    // 1e999 has the form of a number but lies beyond the largest double, about 1.8e308. It must be
    // refused like "abc" is, only with another message: the window stays in edit mode and the
    // stored 1.5 is untouched.
    TablesDb db;
    db.exec(
        QStringLiteral("INSERT INTO \"tbl线缝\" (\"客观类别\", \"文件\") VALUES (1.5, 'a.jpg')"));
    ScopedScriptedDialogs dialogs;
    FrmTblSeam w(db.workspace());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLineEdit* grade = w.txtFields(9);
    PartOf<QPushButton>(&w, "cmdEdit")->click();
    retype(grade, QStringLiteral("1e999"));
    PartOf<QPushButton>(&w, "cmdUpdate")->click();
    const QStringList errors = errorsShown(dialogs.get());
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].contains(QStringLiteral("“客观类别”的数值超出可以存放的范围")),
             qPrintable(errors[0]));
    QVERIFY(w.isEditing());
    QCOMPARE(grade->text(), QStringLiteral("1e999")); // kept for correcting
    QCOMPARE(db.column(QStringLiteral("tbl线缝"), QStringLiteral("客观类别")), QStringList{"1.5"});
}

// The check box has three states for a column with three: null is grey, true is checked, false is
// unchecked. The first row starts as null and the second as true, so moving between them shows
// both.
void TestRecordForm::checkBoxShowsMissingGreyAndWritesChoice() {
    TablesDb db;
    db.exec(QStringLiteral("INSERT INTO \"tbl线缝\" (\"双线缝\") VALUES (NULL)"));
    db.exec(QStringLiteral("INSERT INTO \"tbl线缝\" (\"双线缝\") VALUES (TRUE)"));
    ScopedScriptedDialogs dialogs;
    FrmTblSeam w(db.workspace());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCheckBox* box = w.chkFields(4);
    QVERIFY(box);
    QCOMPARE(box->checkState(), Qt::PartiallyChecked);
    PartOf<QPushButton>(&w, "cmdNext")->click();
    QCOMPARE(box->checkState(), Qt::Checked);
    PartOf<QPushButton>(&w, "cmdPrevious")->click();
    // Still grey after going there and back. Showing a row sets the box from the program, and that
    // must not count as the user's choice, or leaving the row would store a value in place of the
    // null.
    QCOMPARE(box->checkState(), Qt::PartiallyChecked);

    box->click();
    QCOMPARE(box->checkState(), Qt::Checked);
    // The first click from grey gives checked, and the recordset has it at once, before any
    // update.
    QCOMPARE(w.recordset()->value(QStringLiteral("双线缝")).toInt(), 1);
    box->click();
    QCOMPARE(box->checkState(), Qt::Unchecked);
    // The choice was made while browsing. Edit keeps it pending and Update writes it, so clicks
    // made before Edit are not lost.
    PartOf<QPushButton>(&w, "cmdEdit")->click();
    PartOf<QPushButton>(&w, "cmdUpdate")->click();
    // The first row went from null to false, given as "0"; the second was only looked at and keeps
    // its true.
    QCOMPARE(db.column(QStringLiteral("tbl线缝"), QStringLiteral("双线缝")),
             (QStringList{"0", "1"}));
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
}

// Clicking a row in the grid is a move like any other: it saves the row being left, and if that
// fails it does not happen. Then the grid's selection has to go back, or it would point at a row
// the boxes do not show.
void TestRecordForm::gridRowChoiceMovesRecord() {
    TablesDb db;
    addProcess(db, "1", "a");
    addProcess(db, "2", "b");
    addProcess(db, "3", "c");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    QTableView* grid = w->grdDataGrid();

    retype(w->txtFields(2), QStringLiteral("a2"));
    // Model indexes count from 0, so row 2 is the third record. The click is made on the viewport,
    // which is where a table view receives the mouse.
    const QRect cell = grid->visualRect(grid->model()->index(2, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(w->recordset()->AbsolutePosition(), 3);
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("c"));
    QCOMPARE(PartOf<QLabel>(w, "lblStatus")->text(), QStringLiteral("Record: 3"));
    // Leaving the first row saved it.
    QCOMPARE(db.column(Table, QStringLiteral("缝线速度")), (QStringList{"a2", "b", "c"}));

    // A row that cannot be left keeps the grid on it.
    w->recordset()->setAbsolutePosition(1);
    retype(w->txtFields(2), QStringLiteral("mine"));
    // ID 1 is the first row added, the one with the pending "mine". Changing the same column
    // behind the window's back makes its save fail with a conflict.
    db.exec(QStringLiteral("UPDATE \"tbl缝纫工艺\" SET \"缝线速度\" = 'theirs' WHERE \"ID\" = 1"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(1, 2)).center());
    QCOMPARE(errorsShown(dialogs.get()), QStringList{Recordset::ConflictText});
    QCOMPARE(w->recordset()->AbsolutePosition(), 1);
    // Row 0 is record 1: the click on the second row has been taken back in the grid as well.
    QCOMPARE(grid->currentIndex().row(), 0);
}

void TestRecordForm::resizeRule() {
    TablesDb db;
    addProcess(db, "1", "a");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    // The window's designed numbers, in pixels at 15 twips each: the grid's top at 2295
    // twips (153 px), a gap of 30 (2 px) above the two bars of 300 (20 px each); the label
    // 1500 (100 px) narrower than the window; the next button 700 twips right of the
    // label's end (47 px), the last one right beside it (47 + 23 px: not over it, as the
    // design's overlap of five twips would put it).
    const int gridTop = 153;
    const int gap = 2;
    const int bar = 20;
    const int labelShort = 100;
    const int nextAfterLabel = 47;
    const int lastAfterLabel = 70;

    w->resize(600, 500);
    // Lets the event loop run once, so that the layout has settled before positions are read.
    QTest::qWait(1);
    QTableView* grid = w->grdDataGrid();
    QCOMPARE(grid->width(), 600);
    QCOMPARE(grid->y(), gridTop);
    // With these numbers 500 - 153 - 2 - 20 - 20 leaves 305 for the grid.
    QCOMPARE(grid->height(), 500 - gridTop - gap - bar - bar);
    // Taken from the width with the window's frame, which depends on the platform, so it is worked
    // out and not written as a number. Without a frame it is 600 - 100 = 500, which puts Next at
    // 547 and Last at 570.
    const int labelWidth = w->frameGeometry().width() - labelShort;
    QCOMPARE(PartOf<QLabel>(w, "lblStatus")->width(), labelWidth);
    QCOMPARE(PartOf<QPushButton>(w, "cmdNext")->x(), labelWidth + nextAfterLabel);
    QCOMPARE(PartOf<QPushButton>(w, "cmdLast")->x(), labelWidth + lastAfterLabel);
    // QRect::right() is the last column inside the button, one less than x plus width; hence the +
    // 1 for the first free column.
    QCOMPARE(PartOf<QPushButton>(w, "cmdLast")->x(),
             PartOf<QPushButton>(w, "cmdNext")->geometry().right() + 1); // beside, not over it
    // The bars keep to the bottom, the navigation bar lowest.
    QCOMPARE(PartOf<QWidget>(w, "picStatBox")->geometry(), QRect(0, 500 - bar, 600, bar));
    QCOMPARE(w->picButtons()->geometry(), QRect(0, 500 - 2 * bar, 600, bar));

    // Too narrow for the label and too low for the grid: both keep their sizes, the
    // buttons still follow the label.
    const int keptHeight = grid->height();
    // Both sizes would come out negative here: 120 - 153 - 2 - 20 - 20 is -75 for the grid, and 60
    // - 100 is -40 for the label without a frame. The rule then leaves the old size alone.
    w->resize(60, 120);
    QTest::qWait(1);
    // A window system may not let a window become as narrow as asked. The label keeps its width
    // only below 100, so the check is made only if the window really got there.
    if (w->frameGeometry().width() < labelShort) {
        QCOMPARE(PartOf<QLabel>(w, "lblStatus")->width(), labelWidth);
        QCOMPARE(PartOf<QPushButton>(w, "cmdNext")->x(), labelWidth + nextAfterLabel);
    }
    QCOMPARE(grid->height(), keptHeight);
    // The width has no such limit and follows the window even here.
    QCOMPARE(grid->width(), w->width());
}

// Takes one window from its designed size to a lower one and does a whole edit there, from Edit
// through Update to Close, with buttons that first have to be scrolled into sight. It also settles
// who gets Page Down and the wheel: the records, the grid or the window.
void TestRecordForm::smallerWindowScrollsToEveryControl() {
    TablesDb db;
    // Forty rows, so that the grid has more than it can show and a scroll bar of its own to
    // compare with the window's.
    for (int i = 1; i <= 40; ++i)
        addProcess(db, QString::number(i), QStringLiteral("s"));
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    QScrollArea* area = PartOf<QScrollArea>(w, "scrContent");
    QVERIFY(area);
    QCOMPARE(area->focusPolicy(), Qt::NoFocus);
    QVERIFY(w->focusWidget() != area);

    // At the designed size (7350 by 6735 twips) nothing scrolls and the command bar is
    // where the design puts it: 关闭 at 4675 twips, the bar 600 twips above the bottom.
    const QSize design(490, 449);
    w->resize(design);
    QTest::qWait(1);
    QVERIFY(!area->verticalScrollBar()->isVisible());
    QVERIFY(!area->horizontalScrollBar()->isVisible());
    // 4675 / 15 is 311.67, rounded to 312; 600 / 15 is the 40 taken off the height, which puts the
    // button at y 409.
    QCOMPARE(w->cmdClose()->mapTo(w.get(), QPoint(0, 0)), QPoint(312, design.height() - 40));
    QVERIFY(inSight(area, w->cmdClose()));

    // Lower than designed (and as much wider as the scroll bar takes): a vertical scroll
    // bar, none across, the command bar out of sight.
    QScrollBar* bar = area->verticalScrollBar();
    // The vertical bar takes its width from the viewport. Without the extra width fewer than 490
    // pixels would be left for the content, and a horizontal bar would appear too.
    w->resize(design.width() + bar->sizeHint().width(), 250);
    QTest::qWait(1);
    QVERIFY(bar->isVisible());
    QVERIFY(!area->horizontalScrollBar()->isVisible());
    QCOMPARE(bar->value(), 0);
    // Close stood at y 409 in the designed layout, well below the 250 pixels the window now shows.
    QVERIFY(!inSight(area, w->cmdClose()));

    // Page Down in a box is the key table's (the next record), never a page of the window.
    QTest::keyClick(w->txtFields(1), Qt::Key_PageDown);
    QCOMPARE(w->recordset()->AbsolutePosition(), 2);
    QCOMPARE(bar->value(), 0);
    // Back to record 1, which the wheel check below and the update at the end both expect. click()
    // works from the program even while the button is out of sight.
    PartOf<QPushButton>(w, "cmdFirst")->click();

    // The wheel over the grid scrolls the grid's rows, not the window; over a caption it
    // scrolls the window.
    QScrollBar* gridBar = w->grdDataGrid()->verticalScrollBar();
    QVERIFY(gridBar->maximum() > 0);
    rollWheel(w->grdDataGrid()->viewport(), -1);
    QVERIFY(gridBar->value() > 0);
    QCOMPARE(bar->value(), 0);
    // Rolling the wheel moves the grid's view and not its current row, so the record has not
    // changed.
    QCOMPARE(w->recordset()->AbsolutePosition(), 1);
    rollWheel(w->lblLabels(1), -1);
    QVERIFY(bar->value() > 0);

    // Scrolled down, the bars' buttons are in sight and work.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QTest::qWait(1);
    QVERIFY(inSight(area, w->cmdClose()));
    QVERIFY(inSight(area, PartOf<QPushButton>(w, "cmdNext")));
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdEdit"), Qt::LeftButton);
    QVERIFY(w->isEditing());
    // 编辑 hid itself: the focus went on to a box, which the window scrolled into sight.
    QVERIFY(w->focusWidget() && w->focusWidget() != area);
    QVERIFY(inSight(area, w->focusWidget()));
    retype(w->txtFields(2), QStringLiteral("3000"));
    // The window scrolled itself to the focused box, so the bottom bars have to be fetched into
    // sight again before Update is clicked.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QTest::qWait(1);
    QVERIFY(inSight(area, PartOf<QPushButton>(w, "cmdUpdate")));
    QTest::mouseClick(PartOf<QPushButton>(w, "cmdUpdate"), Qt::LeftButton);
    QVERIFY(!w->isEditing());
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
    // The edit was made on the first record, so its value comes first; the others still hold "s".
    QCOMPARE(db.column(Table, QStringLiteral("缝线速度")).first(), QStringLiteral("3000"));
    QTest::mouseClick(w->cmdClose(), Qt::LeftButton);
    QVERIFY(!w->isVisible());
}

// The same window object is closed and shown again. Each show loads afresh, so it takes the fabric
// class of that moment, 2 instead of 1. The second load must not connect the boxes a second time.
void TestRecordForm::closingAndReopeningLoadsAfresh() {
    TablesDb db;
    addProcess(db, "1", "a");
    addProcess(db, "2", "b");
    ScopedScriptedDialogs dialogs;
    db.session().setCurrentFabricClass(QStringLiteral("1"));
    auto w = openProcess(db);
    QCOMPARE(w->recordset()->RecordCount(), 1);
    w->cmdClose()->click();
    // Nothing was typed, so it closes without a question.
    QVERIFY(!w->isVisible());

    db.session().setCurrentFabricClass(QStringLiteral("2"));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(columnOf(*w->recordset(), QStringLiteral("缝线速度")), QStringList{"b"});
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("b"));
    QCOMPARE(PartOf<QLabel>(w, "lblStatus")->text(), QStringLiteral("Record: 1"));
    // The boxes are bound once: typing writes one value, not two.
    retype(w->txtFields(2), QStringLiteral("bb"));
    PartOf<QPushButton>(w, "cmdEdit")->click();
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    QCOMPARE(db.column(Table, QStringLiteral("缝线速度")), (QStringList{"a", "bb"}));
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
}

// Closing a window whose typed changes are not written yet asks first: 是 saves (a save
// that fails keeps the window open in its mode), 否 drops them, 取消 keeps the window.
void TestRecordForm::closingWithUnsavedChangesAsks_data() {
    // Each row combines a mode, some typing, a way to close and an answer with what must follow.
    // In the answer column 6 is yes, 7 is no and 2 is cancel.
    QTest::addColumn<QString>("mode");    // add, edit, browse
    QTest::addColumn<QString>("typed");   // text typed into 缝线速度, empty: nothing typed
    QTest::addColumn<QString>("closeBy"); // frame, esc, button
    QTest::addColumn<int>("answer");      // 0: no question expected
    QTest::addColumn<bool>("conflict");   // another writer changes the row first
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QStringList>("stored");

    // What the table holds when nothing was saved: the one row the test starts with.
    const QStringList before{"a"};
    QTest::newRow("adding, frame, yes saves")
        << "add"
        << "new"
        << "frame" << 6 << false << true << QStringList{"a", "new"};
    QTest::newRow("adding, frame, no drops") << "add"
                                             << "new"
                                             << "frame" << 7 << false << true << before;
    QTest::newRow("adding, frame, cancel stays") << "add"
                                                 << "new"
                                                 << "frame" << 2 << false << false << before;
    // The new row exists already, but it holds nothing the user typed, so closing drops it without
    // asking.
    QTest::newRow("adding nothing typed: no question") << "add"
                                                       << ""
                                                       << "frame" << 0 << false << true << before;
    QTest::newRow("editing, frame, yes saves")
        << "edit"
        << "mine"
        << "frame" << 6 << false << true << QStringList{"mine"};
    // The answer is yes, but the other writer's change makes the save fail. The window must then
    // stay open, because closing would lose "mine" although the user asked to keep it.
    QTest::newRow("editing, yes fails: stays editing")
        << "edit"
        << "mine"
        << "frame" << 6 << true << false << QStringList{"theirs"};
    QTest::newRow("editing nothing typed: no question") << "edit"
                                                        << ""
                                                        << "frame" << 0 << false << true << before;
    // Boxes can be typed into while browsing, so the question depends on the pending change and
    // not on the mode. Esc is used only here, since it does not close while adding or editing.
    QTest::newRow("browsing typed, Esc, no drops") << "browse"
                                                   << "mine"
                                                   << "esc" << 7 << false << true << before;
    QTest::newRow("browsing typed, close button, yes saves")
        << "browse"
        << "mine"
        << "button" << 6 << false << true << QStringList{"mine"};
    QTest::newRow("browsing typed, close button, cancel stays")
        << "browse"
        << "mine"
        << "button" << 2 << false << false << before;
}

// Goes through a data row in the order a user would: choose the mode, type, let another writer in
// between if asked for, then close. Afterwards the messages, the window and the table are compared
// with the row.
void TestRecordForm::closingWithUnsavedChangesAsks() {
    QFETCH(QString, mode);
    QFETCH(QString, typed);
    QFETCH(QString, closeBy);
    QFETCH(int, answer);
    QFETCH(bool, conflict);
    QFETCH(bool, closed);
    QFETCH(QStringList, stored);

    TablesDb db;
    addProcess(db, "1", "a");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    // Browse needs no step of its own, because the window opens in that form.
    if (mode == u"add")
        w->cmdAdd()->click();
    else if (mode == u"edit")
        PartOf<QPushButton>(w, "cmdEdit")->click();
    if (!typed.isEmpty())
        retype(w->txtFields(2), typed);
    if (conflict)
        db.exec(QStringLiteral("UPDATE \"tbl缝纫工艺\" SET \"缝线速度\" = 'theirs'"));
    // An answer is laid ready only when a question is expected. A question that comes up in the
    // other rows still lands in the list of messages and fails the comparison.
    if (answer != 0)
        dialogs->messageAnswers = {answer};

    if (closeBy == u"esc")
        QTest::keyClick(w->txtFields(2), Qt::Key_Escape);
    else if (closeBy == u"button")
        w->cmdClose()->click();
    else
        w->close();

    QStringList expected;
    if (answer != 0)
        expected << UnsavedChangesQuestion;
    // The conflict comes second: it arises from the save that follows the answer.
    if (conflict)
        expected << Recordset::ConflictText;
    QCOMPARE(errorsShown(dialogs.get()), expected);
    if (answer != 0) {
        // The question is the first thing shown, so front() is it even when a conflict message
        // follows.
        QCOMPARE(dialogs->shown.front().style, 35);
        QCOMPARE(dialogs->shown.front().title, MsgTitle);
    }
    QCOMPARE(w->isVisible(), !closed);
    QCOMPARE(db.column(Table, QStringLiteral("缝线速度")), stored);
    if (!closed) {
        // Nothing is lost: the window keeps its mode and what was typed.
        QCOMPARE(w->isAdding(), mode == u"add");
        QCOMPARE(w->isEditing(), mode == u"edit");
        QCOMPARE(w->txtFields(2)->text(), typed);
        // The change is still in the recordset, not merely in the box, so a later update can write
        // it.
        QVERIFY(w->recordset()->hasPendingChanges());
    }
}

// The main window closes its children through their sub-windows: one that keeps unsaved
// changes on the user's word stays, and so keeps the main window open.
void TestRecordForm::closingTheAreaAsksAndCancelKeepsTheWindow() {
    TablesDb db;
    addProcess(db, "1", "a");
    ScopedScriptedDialogs dialogs;
    QMdiArea area;
    area.resize(900, 700);
    area.show();
    // A plain new without a delete: the sub-window takes the widget over and the area owns the
    // sub-window. The area is declared after the database, so all of them are gone before it.
    auto* w = new FrmTblProcess(db.workspace());
    QMdiSubWindow* sub = area.addSubWindow(w);
    sub->show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    w->cmdAdd()->click();
    retype(w->txtFields(2), QStringLiteral("new"));

    dialogs->messageAnswers = {2};
    // closeAllSubWindows() sends each sub-window a close event. For the window to stay, the
    // refusal inside the form has to reach the sub-window around it, which is why the sub-window's
    // visibility is checked.
    area.closeAllSubWindows();
    QVERIFY(sub->isVisible());
    QVERIFY(w->isAdding());
    QCOMPARE(w->txtFields(2)->text(), QStringLiteral("new"));

    dialogs->messageAnswers = {6};
    area.closeAllSubWindows();
    QVERIFY(!sub->isVisible());
    QCOMPARE(db.column(Table, QStringLiteral("缝线速度")), (QStringList{"a", "new"}));
    // One question for each attempt and nothing else: a refused close leaves no state that would
    // skip or double the next question.
    QCOMPARE(errorsShown(dialogs.get()),
             (QStringList{UnsavedChangesQuestion, UnsavedChangesQuestion}));
}

// A second program holding a write transaction: 更新 says in Chinese that the database is
// in use, keeps the database's own text, and loses nothing: the window stays in its mode
// with the typed value pending, and 更新 once the other program is done writes it.
void TestRecordForm::updateWhileAnotherWriterHoldsTheDatabase() {
    SKIP_ON_SERVER("SQLite file locks; the server's row locks are shown by data_backends");
    TablesDb db;
    addProcess(db, "1", "a");
    ScopedScriptedDialogs dialogs;
    auto w = openProcess(db);
    PartOf<QPushButton>(w, "cmdEdit")->click();
    retype(w->txtFields(2), QStringLiteral("mine"));
    {
        // Shortens the wait on the program's own connection to 200 milliseconds. The lock below is
        // held until the update has returned, so the update waits the full time before it fails.
        QSqlQuery shorter(CurrentDb().database());
        QVERIFY(shorter.exec(QStringLiteral("PRAGMA busy_timeout = 200")));
    }
    const QString name = QStringLiteral("second writer");
    {
        // A connection of its own under its own name stands in for the second program. The inner
        // block ends the lives of `other` and `lock` before removeDatabase(), which Qt requires: a
        // connection still in use there gives a warning and breaks its queries.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(db.path());
        QVERIFY(other.open());
        QSqlQuery lock(other);
        // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
        // first write. From here to the COMMIT no other connection can write.
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        // Changes another column than the one typed into, so the second update meets no conflict
        // and both values stand at the end. Changing 缝线速度 here would lead to the refusal of
        // failedUpdateKeepsEditingForm.
        QVERIFY(lock.exec(QStringLiteral("UPDATE \"tbl缝纫工艺\" SET \"针号\" = 'x'")));

        PartOf<QPushButton>(w, "cmdUpdate")->click();
        QCOMPARE(errorsShown(dialogs.get()),
                 QStringList{WithEngineWords(QStringLiteral("数据库正被其他程序使用,请稍后再试。"),
                                             QStringLiteral("database is locked"))});
        QCOMPARE(dialogs->shown.back().title, AppTitle);
        QVERIFY(w->isEditing());
        QVERIFY(!PartOf<QPushButton>(w, "cmdUpdate")->isHidden());
        // The failed write must not mark the change as saved; otherwise the second update would
        // find nothing to write.
        QVERIFY(w->recordset()->hasPendingChanges());
        QCOMPARE(w->recordset()->value(QStringLiteral("缝线速度")).toString(),
                 QStringLiteral("mine"));
        QCOMPARE(w->txtFields(2)->text(), QStringLiteral("mine"));
        // Ends the lock, so that the update below can go through.
        QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    }
    QSqlDatabase::removeDatabase(name);

    // Clears the message about the lock, so that an empty list below means the second update had
    // none.
    dialogs->clear();
    PartOf<QPushButton>(w, "cmdUpdate")->click();
    QVERIFY(errorsShown(dialogs.get()).isEmpty());
    QVERIFY(!w->isEditing());
    QCOMPARE(db.column(Table, QStringLiteral("缝线速度")), QStringList{"mine"});
    QCOMPARE(db.column(Table, QStringLiteral("针号")), QStringList{"x"});
}

QTEST_MAIN(TestRecordForm)
#include "tst_recordform.moc"
