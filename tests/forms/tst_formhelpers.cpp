// The shared window helpers: the required-field check, deleting matching rows, filling
// the catalogue combo boxes, placing windows over the main window's client area.

#include "support/apptest.h"

#include "app/mdifrm.h"
#include "controls/usrtext.h"
#include "data/recordsetmodel.h"
#include "forms/formhelpers.h"
#include "platform/dberror.h"
#include "support/scripteddialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

namespace {
const QString Required = QStringLiteral("必填项,不允许为空!");

// A window with required fields of every kind, created in this order:
// usr (UsrText), a group box holding line, combo (required, never checked), text
// (QTextEdit), plain (QPlainTextEdit), spin (QSpinBox); then an optional empty line edit.
struct Form : QWidget {
    // C++ initialises members in the order they are declared, so this order is also the creation
    // order that the expected results of checkRequired depend on. Moving a line changes which
    // field counts as first. The group must stay ahead of line, which takes it as its parent.
    UsrText* usr = new UsrText(this);
    QGroupBox* group = new QGroupBox(this);
    QLineEdit* line = new QLineEdit(group);
    QComboBox* combo = new QComboBox(this);
    QTextEdit* text = new QTextEdit(this);
    QPlainTextEdit* plain = new QPlainTextEdit(this);
    QSpinBox* spin = new QSpinBox(this);
    QLineEdit* optional = new QLineEdit(this);

    // Gives names to the fields that the test looks up or fills, marks the required ones and lays
    // them out.
    Form() {
        usr->setObjectName("usr");
        line->setObjectName("line");
        combo->setObjectName("combo");
        text->setObjectName("text");
        plain->setObjectName("plain");
        optional->setObjectName("optional");
        combo->setEditable(true);
        usr->setText(QString()); // the control's own default text is "Text1"
        // The string "1" in the Tag property marks a field as required. The group box and the
        // optional line edit get no tag.
        for (QWidget* w : std::initializer_list<QWidget*>{usr, line, combo, text, plain, spin})
            w->setProperty("Tag", QStringLiteral("1"));
        int y = 0;
        // Stacks the seven direct children 35 pixels apart, so y ends at 245 and no field covers
        // another. The line edit lies inside the group box, is not found here, and is placed
        // separately below.
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            w->setGeometry(0, y, 200, 30);
            y += 35;
        }
        line->setGeometry(5, 5, 150, 20);
        resize(220, y);
    }
    // Fills a text field by its object name. Any other name, such as "combo", is ignored without a
    // word, so a misspelt name in the data table leaves its field empty.
    void fill(const QString& which, const QString& value) {
        if (which == "usr")
            usr->setText(value);
        else if (which == "line")
            line->setText(value);
        else if (which == "text")
            text->setPlainText(value);
        else if (which == "plain")
            plain->setPlainText(value);
    }
};
} // namespace

class TestFormHelpers : public QObject {
    Q_OBJECT

private slots:
    // Each row names the fields to fill, the value put into them, and the object name of the field
    // that must be reported. An empty name means the check has to pass.
    void checkRequired_data() {
        QTest::addColumn<QStringList>("filled");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("firstEmpty"); // empty: all filled
        const QString x = QStringLiteral("x");
        QTest::newRow("all empty: the first in creation order") << QStringList{} << x << "usr";
        // The line edit is a grandchild of the window, yet it comes before the text box created
        // after its frame: the check goes down into containers in creation order.
        QTest::newRow("inside a frame, before later fields") << QStringList{"usr"} << x << "line";
        QTest::newRow("two empty: only the first") << QStringList{"usr", "line"} << x << "text";
        QTest::newRow("multi-line plain box") << QStringList{"usr", "line", "text"} << x << "plain";
        // The combo box is tagged and still empty, and the check passes all the same.
        QTest::newRow("all text fields filled, required combo empty")
            << QStringList{"usr", "line", "text", "plain"} << x << "";
        // The value is one blank. The check does not trim, so it counts as content.
        QTest::newRow("blanks count as filled")
            << QStringList{"usr", "line", "text", "plain"} << " "
            << "";
    }
    void checkRequired() {
        QFETCH(QStringList, filled);
        QFETCH(QString, value);
        QFETCH(QString, firstEmpty);
        ScopedScriptedDialogs dialogs;
        Form form;
        for (const QString& f : filled)
            form.fill(f, value);
        form.show();
        form.activateWindow();
        // A widget holds the application's focus only in an active window; without this wait the
        // focus checks below would fail at random.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The focus starts on a field that is never reported. A refusal must therefore move it,
        // and a pass must leave it where it is.
        form.optional->setFocus();

        const bool ok = CheckRequired(&form);
        QCOMPARE(ok, firstEmpty.isEmpty());
        if (ok) {
            QVERIFY(dialogs->shown.empty());
            QCOMPARE(QApplication::focusWidget(), form.optional);
            return;
        }
        QCOMPARE(dialogs->messages(), QStringList{Required});
        QCOMPARE(dialogs->shown.front().style, 64);
        QCOMPARE(dialogs->shown.front().title, MsgTitle);
        QWidget* expected = form.findChild<QWidget*>(firstEmpty);
        // UsrText is a wrapper: the keyboard focus goes to the widget inside it, not to the
        // control that carries the name and the tag.
        if (auto* usr = qobject_cast<UsrText*>(expected))
            expected = usr->inner();
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus == expected || focus->parentWidget() == expected, // text edits: viewport
                 qPrintable(QString("%1 %2").arg(focus ? focus->metaObject()->className() : "none",
                                                 focus ? focus->objectName() : "")));
    }

    void checkRequiredIgnoresUntaggedFields() {
        ScopedScriptedDialogs dialogs;
        QWidget form;
        auto* a = new QLineEdit(&form);
        auto* b = new UsrText(&form);
        // Tag "0" means the same as no tag at all: both fields are empty and neither may be
        // reported.
        a->setProperty("Tag", QStringLiteral("0"));
        Q_UNUSED(b);
        auto* combo = new QComboBox(&form);
        combo->setEditable(true);
        combo->setProperty("Tag", QStringLiteral("1"));
        // The line edit inside the combo carries the tag too: still not a text field.
        combo->lineEdit()->setProperty("Tag", QStringLiteral("1"));
        QVERIFY(CheckRequired(&form));
        QVERIFY(dialogs->shown.empty());
    }

    void deleteMatchingText() {
        TestFolder folder;
        // The rows get the ids 1 to 7. Only 1, 3 and 6 equal 棉 exactly; 棉 with a trailing blank
        // and the two spellings of cotton are there to catch a comparison that is too loose.
        const QStringList names = {"棉", "涤纶", "棉", "棉 ", "Cotton", "棉", "cotton"};
        for (int i = 0; i < names.size(); ++i)
            folder.exec(R"(INSERT INTO "tblClass" ("id", "原料名称") VALUES (?, ?))",
                        {i + 1, names[i]});
        auto rs = CurrentDb().OpenRecordset("tblClass");
        rs->MoveLast(); // anywhere: the walk starts at the first row
        DeleteMatching(*rs, QStringLiteral("原料名称"), QStringLiteral("棉"));
        // The name with the trailing blank is still there, so text is compared without trimming.
        QCOMPARE(folder.column("tblClass", "原料名称"),
                 (QStringList{"涤纶", "棉 ", "Cotton", "cotton"}));
        QCOMPARE(folder.column("tblClass", "id"), (QStringList{"2", "4", "5", "7"}));
        QCOMPARE(rs->RecordCount(), 4);
        // The deletions have already reached the table, and nothing is left waiting on the
        // recordset for a later save.
        QVERIFY(!rs->hasPendingChanges());

        // The same recordset is used again after its deletions. Only id 7 goes, since Cotton
        // differs in its capital letter.
        DeleteMatching(*rs, QStringLiteral("原料名称"), QStringLiteral("cotton"));
        QCOMPARE(folder.column("tblClass", "原料名称"), (QStringList{"涤纶", "棉 ", "Cotton"}));
    }

    void deleteMatchingNumber() {
        TestFolder folder;
        // Three of the five rows match, among them the first and the last one inserted, so the
        // walk must go on correctly after each deletion and at the end.
        for (int level : {3, 2, 3, 1, 3})
            folder.exec(R"(INSERT INTO "tblUser" ("UserName", "UserLevel") VALUES (?, ?))",
                        {QStringLiteral("u%1").arg(level), level});
        auto rs = CurrentDb().OpenXMl("tblUser");
        // "3.0" is the number 3.
        DeleteMatching(*rs, QStringLiteral("UserLevel"), QStringLiteral("3.0"));
        // The leading 1 is a user that the test folder already holds; 2 and 1 are what remains of
        // the five rows added above.
        QCOMPARE(folder.column("tblUser", "UserLevel"), (QStringList{"1", "2", "1"}));
        // Text that cannot be read as a number removes no row from a numeric column and raises no
        // error.
        DeleteMatching(*rs, QStringLiteral("UserLevel"), QStringLiteral("not a number"));
        QCOMPARE(folder.column("tblUser", "UserLevel").size(), 3);
    }

    // There is no first row to move to here; the helper has to return quietly and leave the
    // recordset at its end.
    void deleteMatchingOnEmptyRecordset() {
        TestFolder folder;
        auto rs = CurrentDb().OpenXMl("tblClass");
        QCOMPARE(rs->RecordCount(), 0);
        DeleteMatching(*rs, QStringLiteral("原料名称"), QStringLiteral("棉"));
        QVERIFY(rs->isEOF());
    }

    // The last column tells whether the text typed in the combo box survives the fill: it does for
    // fabrics, while raw materials and weaves end with an empty box.
    void fillCombos_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("keepsText");
        QTest::newRow("raw materials") << "tblClass"
                                       << "原料名称" << false;
        QTest::newRow("weaves") << "tblSubject"
                                << "组织" << false;
        QTest::newRow("fabrics") << "tblProduct"
                                 << "名字" << true;
    }
    void fillCombos() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(bool, keepsText);
        TestFolder folder;
        const QStringList values = {"斜纹", "平纹", "", "缎纹", "平纹"};
        // The ids run downwards from 10 to 6 against the order of insertion, so a list sorted by
        // id would come out reversed and fail the comparison.
        for (int i = 0; i < values.size(); ++i)
            folder.exec(
                QStringLiteral(R"(INSERT INTO "%1" ("id", "%2") VALUES (?, ?))").arg(table, column),
                {10 - i, values[i]});
        QComboBox combo;
        combo.setEditable(true);
        // Old entries and an old text stand in the box beforehand, to show what the fill replaces
        // and what it keeps.
        combo.addItems({"old 1", "old 2"});
        combo.setEditText(QStringLiteral("旧文本"));

        if (table == "tblClass")
            FillClassCombo(folder.workspace().db(), &combo);
        else if (table == "tblSubject")
            FillSubjectCombo(folder.workspace().db(), &combo);
        else
            FillProductCombo(folder.workspace().db(), &combo);

        QStringList items;
        for (int i = 0; i < combo.count(); ++i)
            items << combo.itemText(i);
        QCOMPARE(items, values); // table order, duplicates and empty names included
        // A combo box may select its first entry when items are added to an empty list. Neither
        // result allows that: the text is the old one or nothing.
        QCOMPARE(combo.currentText(), keepsText ? QStringLiteral("旧文本") : QString());

        // A second fill does not add to the first.
        if (table == "tblClass")
            FillClassCombo(folder.workspace().db(), &combo);
        QCOMPARE(combo.count(), values.size());
    }

    void fillOnMissingTableFailsWithTheDatabaseError() {
        TestFolder folder;
        folder.exec(R"(DROP TABLE "tblClass")");
        QComboBox combo;
        // The error must reach the caller as an exception, not end as an empty list that looks
        // like a table without rows.
        QVERIFY_THROWS_EXCEPTION(DbError, FillClassCombo(folder.workspace().db(), &combo));
    }

    void fitToMdiChildWindow() {
        TestFolder folder;
        MdiFrm main(folder.workspace());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        auto* child = new QWidget;
        child->resize(100, 80);
        QMdiSubWindow* sub = main.mdiArea()->addSubWindow(child);
        // Position and size both differ from the expected result, so the frame can match it only
        // if FitToMdi has set them.
        sub->move(40, 30);
        sub->show();
        // The helper is given the inner widget, but it is the frame around it in the client area
        // that must be moved and resized.
        FitToMdi(child);
        QCOMPARE(sub->geometry(), QRect(QPoint(0, 0), main.mdiArea()->viewport()->size()));
    }

    // A window of its own is placed on the screen and not inside the client area, so the screen
    // sets a second limit to its size.
    void fitToMdiTopLevelWindow() {
        TestFolder folder;
        MdiFrm main(folder.workspace());
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        QWidget window;
        window.resize(100, 80);
        window.move(300, 200);
        FitToMdi(&window);
        // The client area's size, as far as the screen's available area holds it (the
        // test's screen is narrower than the main window as designed).
        const QRect area = window.screen()->availableGeometry();
        // boundedTo takes the smaller width and the smaller height separately. A client area of
        // 1000 by 500 on a screen of 800 by 600 would give 800 by 500.
        const QSize expected = main.mdiArea()->viewport()->size().boundedTo(area.size());
        QCOMPARE(window.width(), expected.width());
        // Only an upper limit for the height: the whole frame has to fit into the available area,
        // and a title bar, where there is one, takes its share of it.
        QVERIFY(window.height() <= expected.height());
        QVERIFY(area.contains(window.frameGeometry()));
        QCOMPARE(window.pos(), area.topLeft());
    }

    void fitToMdiWithoutMainWindowKeepsTheSize() {
        // The precondition of this test: the main windows of the earlier tests are destroyed, and
        // MainWindow no longer returns them.
        QCOMPARE(MainWindow(), nullptr);
        QWidget window;
        window.resize(123, 45);
        FitToMdi(&window);
        QCOMPARE(window.size(), QSize(123, 45));
    }

    void initChildFormFillsOnlyProductCombos() {
        TestFolder folder;
        folder.exec(R"(INSERT INTO "tblProduct" ("id", "名字") VALUES (1, '府绸'), (2, '牛仔布'))");
        QWidget window;
        // The product combo box lies inside a frame, so the search must go deeper than the
        // window's direct children. It is recognised by its object name; comOther keeps its single
        // entry.
        auto* frame = new QGroupBox(&window);
        auto* product = new QComboBox(frame);
        product->setObjectName("comProduct");
        auto* other = new QComboBox(&window);
        other->setObjectName("comOther");
        other->addItem("kept");
        InitChildForm(folder.workspace().db(), &window);
        QCOMPARE(product->count(), 2);
        QCOMPARE(product->itemText(1), QStringLiteral("牛仔布"));
        QCOMPARE(other->count(), 1);
    }

    // A grid's refused edit: its reason in a plain box with the program's title, once, while
    // the edit ends; the cell keeps its value. Another program's change to the row left
    // stops the move and is said the same way.
    void refusedEditsAreShown() {
        TestFolder folder;
        folder.exec(R"(INSERT INTO "tblUser" ("UserName", "UserLevel") VALUES ('a', 3), ('b', 3))");
        ScopedScriptedDialogs dialogs;
        // The model works on this recordset through a plain pointer. Declared first, the recordset
        // is destroyed last and outlives the model.
        auto rs = CurrentDb().OpenXMl("tblUser");
        RecordsetModel model(rs.get());
        // Must come before the first edit, since it connects the model's refusals to the message
        // box.
        ShowRefusedEdits(&model);
        const int name = rs->fieldIndex(QStringLiteral("UserName"));
        const int level = rs->fieldIndex(QStringLiteral("UserLevel"));
        // The two rows inserted above are the last ones; the test folder's own user stands before
        // them, so fixed row numbers would be wrong.
        const int a = model.rowCount() - 2;
        const int b = model.rowCount() - 1;
        QCOMPARE(model.data(model.index(a, name)).toString(), "a");
        QCOMPARE(model.data(model.index(b, name)).toString(), "b");

        QVERIFY(!model.setData(model.index(a, level), "heavy"));
        QCOMPARE(dialogs->messages(), QStringList{"字段“UserLevel”只能输入数字"});
        QCOMPARE(dialogs->shown.back().title, AppTitle);
        QCOMPARE(dialogs->shown.back().style, 0);
        QCOMPARE(model.data(model.index(a, level)).toInt(), 3);

        dialogs->clear();
        // Accepted, but not yet written to the table: the change waits on row a until the edit
        // moves to another row.
        QVERIFY(model.setData(model.index(a, level), "2"));
        folder.exec(R"(UPDATE "tblUser" SET "UserLevel" = 1 WHERE "UserName" = 'a')");
        // Editing row b first has to save the waiting change of row a. The row was changed in the
        // meantime, so the save is refused, the move does not happen and this edit fails with it.
        QVERIFY(!model.setData(model.index(b, level), "2"));
        QCOMPARE(dialogs->messages(), QStringList{Recordset::ConflictText});
        // The current row is still a, the one with the conflict, not the row whose edit was
        // attempted.
        QCOMPARE(model.currentRow(), a);
    }

    // A missing picture is said with its path (the desktop would say nothing); no path at
    // all (a record without a picture) says nothing.
    void shellOpenOfAMissingFileSaysWhich() {
        ScopedScriptedDialogs dialogs;
        ShellOpen(QString());
        QVERIFY(dialogs->shown.empty());
        // The path is checked before anything is handed to the desktop, so the test gets a message
        // and no outside program is started.
        ShellOpen(QStringLiteral("/nonexistent/folder/picture.jpg"));
        QCOMPARE(dialogs->messages(),
                 QStringList{QStringLiteral("找不到图片文件:\n/nonexistent/folder/picture.jpg\n"
                                            "图片应在数据库旁的图片文件夹中。")});
        QCOMPARE(dialogs->shown.front().style, 64);
    }
};

// These tests create real widgets and check the focus, so they need a full QApplication.
QTEST_MAIN(TestFormHelpers)
#include "tst_formhelpers.moc"
