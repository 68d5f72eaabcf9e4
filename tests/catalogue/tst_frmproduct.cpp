/*
 * Drives the fabric entry window through its toolbar, grid, boxes and buttons, and compares the
 * stored rows with what the window shows. For each case init() builds a database with two raw
 * materials and two weaves; the case adds its fabrics and then builds a ProductHost, because the
 * window reads them while it opens. ProductHost::fill() types a whole fabric, fields() reads it
 * back, and products() shows what was really saved. Many cases follow one rule from different
 * sides: typed text survives a refused save or a change of window while adding or editing, and is
 * dropped by 取消. Dialogs are scripted before the action that shows them.
 */
#include "catalogue_fixture.h"
#include "support/parts.h"

#include "app/mdifrm.h"
#include "catalogue/frmproduct.h"
#include "controls/usrbar.h"
#include "controls/usrtext.h"
#include "data/recordset.h"
#include "forms/formhelpers.h"
#include "forms/progressdialog.h"
#include "platform/dberror.h"
#include "support/gestures.h"
#include "support/heldonserver.h"
#include "support/scripteddialogs.h"
#include "support/shortlockwait.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyleOptionGroupBox>
#include <QTableView>

namespace {

// The order fixes the strings that products() returns: id, number, name, file, note, raw material
// id, weave id. A NULL reads as ∅ and an empty text as nothing, so in "2|1003|雪纺|b.jpg||1|∅" the
// note is empty and the weave is NULL.
const QStringList AllColumns{"id", "编号", "名字", "文件", "说明", "ClassID", "SubjectID"};

// The fabric entry window inside an MDI area, as the main window shows it.
struct ProductHost : MdiHost<FrmProduct> {
    explicit ProductHost(Workspace& ws) : MdiHost(new FrmProduct(ws), QSize(1000, 700)) {}

    UsrBar* bar() const { return PartOf<UsrBar>(w, "usrBar1"); }
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // Clicks in column 1, the number, at the centre of the cell. The rectangle is in the
    // viewport's coordinates, so the click goes to the viewport. The row must exist and be in
    // view.
    void clickRow(int row) {
        QTableView* grid = PartOf<QTableView>(w, "dg");
        const QRect r = grid->visualRect(grid->model()->index(row, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
    }
    // Overwrites all six fields: a weave or note that is not passed is emptied, not kept. The
    // boxes' numbers do not follow the arguments: the name goes to UsrText5 and the file to
    // UsrText3. setEditText() types into a list without choosing an entry, so the save has to find
    // the id from the text.
    void fill(const QString& number, const QString& name, const QString& file,
              const QString& material, const QString& weave = QString(),
              const QString& note = QString()) {
        PartOf<UsrText>(w, "UsrText1")->setText(number);
        PartOf<UsrText>(w, "UsrText5")->setText(name);
        PartOf<UsrText>(w, "UsrText3")->setText(file);
        PartOf<QComboBox>(w, "ComClass")->setEditText(material);
        PartOf<QComboBox>(w, "comSubject")->setEditText(weave);
        PartOf<QPlainTextEdit>(w, "UsrText4")->setPlainText(note);
    }
    // The note comes fourth here, before raw material and weave, while fill() takes it last.
    // Expected lists have to follow this order: number, name, file, note, material, weave.
    QStringList fields() const {
        return {PartOf<UsrText>(w, "UsrText1")->Text(),
                PartOf<UsrText>(w, "UsrText5")->Text(),
                PartOf<UsrText>(w, "UsrText3")->Text(),
                PartOf<QPlainTextEdit>(w, "UsrText4")->toPlainText(),
                PartOf<QComboBox>(w, "ComClass")->currentText(),
                PartOf<QComboBox>(w, "comSubject")->currentText()};
    }
    // A UsrText wraps an inner editor, and the focus may be on either, so both count. The area is
    // asked for its focus child, which does not need an active window.
    bool focusOn(UsrText* field) const {
        QWidget* f = area.focusWidget();
        return f == field || f == field->inner();
    }
};

// Returns the bytes as they stand on disk. JPEG loses detail when it is encoded, so a copied
// picture is compared with these bytes and not with the image. An existing file at the path is
// overwritten. A failed save ends the program through qFatal, as QVERIFY cannot be used in a
// function that returns a value.
QByteArray writeJpeg(const QString& path, QColor colour) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    if (!image.save(path, "JPG"))
        qFatal("could not write a JPEG");
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

// m_db lives for one data row, from init() to cleanup(). Windows are locals of the cases, so they
// are destroyed before the database they read from.
class TestFrmProduct : public QObject {
    Q_OBJECT

    CatalogueDb* m_db = nullptr;

    // Reads the table itself, so a case can tell what was saved from what the window merely shows.
    QStringList products() { return m_db->rows("tblProduct", AllColumns); }

private slots:
    // Runs once before the first init(), so the short wait is in force before a case builds its
    // database.
    void initTestCase() { UseShortLockWait(); }
    // These are global data rows, so the cases below run once for each backend.
    void initTestCase_data() { AddBackendRows(); }
    // Cases count on these entries: raw materials 1 棉 and 2 Cotton, weaves 1 平纹 and 2 斜纹, in list
    // positions 0 and 1. Those that need a third entry add it with id 3 and then expect three in
    // the list.
    void init() {
        UseBackendOfThisRow();
        m_db = new CatalogueDb;
        m_db->logIn(UserLevel::SuperAdministrator);
        m_db->addClass(1, "棉");
        m_db->addClass(2, "Cotton");
        m_db->addSubject(1, "平纹");
        m_db->addSubject(2, "斜纹");
    }
    void cleanup() {
        delete m_db;
        m_db = nullptr;
    }

    // The fabrics' read waits on the server (another desktop holds the catalogue): once it
    // has taken a while it shows 正在读取数据… with 取消, which stops it at once and closes
    // the window without a message, none of the fabrics shown. The connection answers at
    // once, and the window opens with its fabrics once the table is free.
    void openingCancelledWhileTheServerWaits() {
        if (BackendInUse() != Backend::PostgreSQL)
            QSKIP("a file's reader waits for no other desktop");
        // Added before the table is locked; the second half of the case expects this one fabric in
        // the grid.
        m_db->addProduct(4, "1001", "府绸", "fuchou.jpg", "细密", 1, 2);
        // Zero switches PostgreSQL's lock timeout off. With a limit the read could end by itself
        // with an error, and the case would no longer show that 取消 ended it.
        m_db->exec(QStringLiteral("SET lock_timeout = 0")); // waits as long as it is held
        ScopedScriptedDialogs dialogs;
        {
            TableHeldOnServer held(m_db->path(), QStringLiteral("tblProduct"));
            // Has to exist before the window is built: the fabrics are read inside ProductHost's
            // constructor, so there is no later moment at which the test could press 取消.
            CancelWhenShown cancel;
            ProductHost h(m_db->workspace());
            QVERIFY(cancel.clicked());
            QTRY_VERIFY(!h.sub); // closed, and gone
            QVERIFY(dialogs->shown.empty());
            // Asked while tblProduct is still locked, hence the other table. An answer shows that
            // the cancelled read left the connection usable.
            QCOMPARE(m_db->rows("tblClass", {"id"}).size(), 2);
            // Frees the table, so that the second window below can read what the first could not.
            held.letGo();
        }
        ProductHost h(m_db->workspace());
        QCOMPARE(PartOf<QTableView>(h.w, "dg")->model()->rowCount(), 1);
        QVERIFY(dialogs->shown.empty());
    }

    void opensShowingTheFirstFabric() {
        m_db->addProduct(4, "1001", "府绸", "fuchou.jpg", "细密", 1, 2);
        // Raw material 9 is in no list and the weave is NULL: two different ways for a fabric to
        // have no entry to show.
        m_db->addProduct(5, "1002", "牛津布", "niujin.jpg", QVariant(), 9, QVariant());
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        QVERIFY(dialogs->shown.empty());
        QCOMPARE(h.w->objectName(), QString("frmProduct"));
        QCOMPARE(h.w->windowTitle(), QString("面料信息录入"));
        QCOMPARE(h.sub->geometry(), QRect(QPoint(0, 0), h.area.viewport()->size()));
        QCOMPARE(PartOf<QTableView>(h.w, "dg")->model()->rowCount(), 2);
        QCOMPARE(PartOf<QTableView>(h.w, "dg")->model()->columnCount(), 7);
        QCOMPARE(PartOf<QTableView>(h.w, "dg")->model()->headerData(1, Qt::Horizontal).toString(),
                 QString("编号"));
        // The stored ids 1 and 2 appear as the names 棉 and 斜纹, looked up in the lists filled at
        // opening.
        QCOMPARE(h.fields(), (QStringList{"1001", "府绸", "fuchou.jpg", "细密", "棉", "斜纹"}));
        QCOMPARE(PartOf<QComboBox>(h.w, "ComClass")->count(), 2);
        QCOMPARE(PartOf<QComboBox>(h.w, "comSubject")->itemText(1), QString("斜纹"));
        QVERIFY(PartOf<UsrText>(h.w, "UsrText1")->isNumber());
        // The grid starts right below the toolbar.
        QCOMPARE(PartOf<QTableView>(h.w, "dg")->y(), h.bar()->y() + h.bar()->height());

        // An id missing from its list shows an empty entry.
        h.clickRow(1);
        QCOMPARE(h.fields(), (QStringList{"1002", "牛津布", "niujin.jpg", "", "", ""}));
        // A row chosen with the keys is shown as a clicked one is.
        QTest::keyClick(PartOf<QTableView>(h.w, "dg"), Qt::Key_Up);
        QCOMPARE(PartOf<UsrText>(h.w, "UsrText1")->Text(), QString("1001"));
        QCOMPARE(h.w->fabrics()->AbsolutePosition(), 1);
    }

    // With no fabric there is no current record to fill the boxes from. The window must open all
    // the same, with empty boxes and without an error message.
    void emptyCatalogueShowsEmptyFields() {
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        QVERIFY(dialogs->shown.empty());
        QCOMPARE(PartOf<QTableView>(h.w, "dg")->model()->rowCount(), 0);
        QCOMPARE(h.fields(), (QStringList{"", "", "", "", "", ""}));
    }

    // The hint beside the photograph's name is read in full: its lines end above 打印明细.
    void pictureHintFitsAboveThePrintButton() {
        ProductHost h(m_db->workspace());
        const auto* hint = h.w->findChild<QLabel*>("Label2");
        QVERIFY(hint);
        // Two lines, broken between words ("目录" whole).
        QCOMPARE(hint->text(), QString("请将图片拷贝到\n目录的tu文件夹中"));
        for (const QString& line : hint->text().split('\n'))
            QVERIFY2(hint->fontMetrics().horizontalAdvance(line) <= hint->contentsRect().width(),
                     qPrintable(line));
        // Measures the height the wrapped text needs at the label's width; 10000 is just more room
        // than it can use. The text is measured and not the label, because a label that is too low
        // would cut the text off and still end above the button.
        const QRect text = hint->fontMetrics().boundingRect(
            QRect(0, 0, hint->contentsRect().width(), 10000), Qt::TextWordWrap, hint->text());
        QVERIFY2(hint->y() + text.height() <= PartOf<QPushButton>(h.w, "cmdPrint")->y(),
                 qPrintable(QString("text %1 high from %2, button at %3")
                                .arg(text.height())
                                .arg(hint->y())
                                .arg(PartOf<QPushButton>(h.w, "cmdPrint")->y())));
    }

    // The frames' captions sit on their top borders: the controls placed from a frame's top
    // lie inside it; each caption is level with its box.
    void framesHoldTheirControlsAndCaptionsAreLevel() {
        ProductHost h(m_db->workspace());
        for (const char* name : {"frabaseInfo", "fracomInfo"}) {
            auto* frame = h.w->findChild<QGroupBox*>(name);
            QVERIFY(frame);
            // The option is filled by hand because QGroupBox keeps its own initStyleOption()
            // protected. The title and the label sub-control have to be set, since the style
            // lowers the frame's top border to make room for a caption.
            QStyleOptionGroupBox option;
            option.initFrom(frame);
            option.text = frame->title();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            const QRect border = frame->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                                QStyle::SC_GroupBoxFrame, frame);
            // Direct children only: their geometry is in the frame's coordinates, as the border
            // is. Widgets deeper down, such as a UsrText's inner editor, are placed relative to
            // their own parent and would give meaningless numbers.
            for (QWidget* child : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                QVERIFY2(child->geometry().top() > border.top(),
                         qPrintable(QString("%1 at %2, border at %3")
                                        .arg(child->objectName())
                                        .arg(child->y())
                                        .arg(border.top())));
        }
        // Pairs each label with the box it describes. Comparing their geometry makes sense as long
        // as both have the same parent.
        const std::pair<const char*, QWidget*> labelled[] = {
            {"Label25", PartOf<UsrText>(h.w, "UsrText1")},
            {"Label4", PartOf<QComboBox>(h.w, "ComClass")},
            {"Label5", PartOf<QComboBox>(h.w, "comSubject")},
            {"Label1", PartOf<UsrText>(h.w, "UsrText5")}};
        for (const auto& [label, box] : labelled) {
            const QWidget* l = h.w->findChild<QLabel*>(label);
            // One pixel is allowed, since the centre of a widget with an even height is rounded to
            // a whole pixel.
            QVERIFY(qAbs(l->geometry().center().y() - box->geometry().center().y()) <= 1);
        }
    }

    // As in the name lists, the new id follows the last row and not the highest one: 9, 3, 7 gives
    // 8, where the highest plus one would be 10.
    void addGivesLastIdPlusOne_data() {
        QTest::addColumn<QVariantList>("ids");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty table") << QVariantList{} << "1";
        QTest::newRow("last row 7, higher and lower ids before it") << QVariantList{9, 3, 7} << "8";
    }

    // The fabrics already there get the numbers 100, 101, 102, so the new 2001 cannot meet the
    // duplicate check, and just the id is in question.
    void addGivesLastIdPlusOne() {
        QFETCH(QVariantList, ids);
        QFETCH(QString, expected);
        for (int i = 0; i < ids.size(); ++i)
            m_db->addProduct(ids[i], QString::number(100 + i), "旧", "old.jpg");
        const QStringList before = products();
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.bar(), "IsBAddNew"));
        // 新增 has to empty the boxes, which showed the first fabric if there was one.
        QCOMPARE(h.fields(), (QStringList{"", "", "", "", "", ""}));
        QVERIFY(h.w->isAdding());
        h.fill("2001", "雪纺", "xuefang.jpg", "棉", "平纹", "薄\n透");
        h.click(h.bar()->IsBSave());
        QVERIFY(dialogs->shown.empty());
        // 棉 and 平纹 are saved as their ids, 1 and 1, and the line break in the note is kept. The
        // earlier rows are part of the comparison, so the add must not touch them.
        QCOMPARE(products(), before + QStringList{expected + "|2001|雪纺|xuefang.jpg|薄\n透|1|1"});
        QCOMPARE(h.bar()->CurrentSate(), 0);
        QVERIFY(!h.w->isAdding());
        QCOMPARE(PartOf<QTableView>(h.w, "dg")->model()->rowCount(), ids.size() + 1);
    }

    // A duplicate number keeps the window adding, with the typed fabric and the focus on the
    // number. In the name lists a duplicate ends the adding instead.
    void duplicateNumberRefusedThenCorrected() {
        m_db->addProduct(1, "1001", "府绸", "a.jpg");
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.bar(), "IsBAddNew"));
        h.fill("1001", "雪纺", "b.jpg", "棉");
        h.click(h.bar()->IsBSave());
        QCOMPARE(dialogs->messages(), QStringList{"新增编号信息重复 1001 编号的信息! 无法保存..."});
        QCOMPARE(products(), QStringList{"1|1001|府绸|a.jpg|∅|∅|∅"});
        QCOMPARE(h.bar()->CurrentSate(), 1);
        QVERIFY(h.bar()->IsBSave()->isEnabled());
        QVERIFY(h.w->isAdding());
        QVERIFY(h.focusOn(PartOf<UsrText>(h.w, "UsrText1")));

        dialogs->clear();
        // Just the number is replaced. The other boxes must still hold what was typed before the
        // refusal, as the saved row 2|1003|雪纺|b.jpg shows.
        PartOf<UsrText>(h.w, "UsrText1")->setText("1003");
        h.click(h.bar()->IsBSave());
        QVERIFY(dialogs->shown.empty());
        QCOMPARE(products(), (QStringList{"1|1001|府绸|a.jpg|∅|∅|∅", "2|1003|雪纺|b.jpg||1|∅"}));
        QCOMPARE(h.bar()->CurrentSate(), 0);
        QVERIFY(!h.w->isAdding());
    }

    // The two lists follow different rules. Blanks at the ends are ignored for both, but the raw
    // material must be found, with letter case counting, or nothing is saved; a weave that is not
    // found is left out and the fabric is saved with NULL.
    void rawMaterialAndWeaveLookups_data() {
        QTest::addColumn<QString>("material");
        QTest::addColumn<QString>("weave");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored"); // ClassID|SubjectID, or empty when nothing saved
        QTest::newRow("both found") << "Cotton"
                                    << "斜纹"
                                    << ""
                                    << "2|2";
        QTest::newRow("blanks at the ends are trimmed") << "  Cotton "
                                                        << " 平纹"
                                                        << ""
                                                        << "2|1";
        QTest::newRow("weave not found: saved without it") << "棉"
                                                           << "提花"
                                                           << ""
                                                           << "1|∅";
        QTest::newRow("empty weave") << "棉"
                                     << ""
                                     << ""
                                     << "1|∅";
        QTest::newRow("letter case differs: refused") << "cotton"
                                                      << "平纹"
                                                      << "您选择的原料信息错误,请确认"
                                                      << "";
        QTest::newRow("empty raw material: refused") << ""
                                                     << "平纹"
                                                     << "您选择的原料信息错误,请确认"
                                                     << "";
    }

    // The expected row has an empty note between two bars, followed by the two ids: for Cotton and
    // 斜纹 it ends in "c.jpg||2|2". An empty message column means the save is expected to go through
    // silently.
    void rawMaterialAndWeaveLookups() {
        QFETCH(QString, material);
        QFETCH(QString, weave);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.bar(), "IsBAddNew"));
        h.fill("3001", "斜纹布", "c.jpg", material, weave);
        h.click(h.bar()->IsBSave());
        if (message.isEmpty()) {
            QVERIFY(dialogs->shown.empty());
            QCOMPARE(products(), QStringList{"1|3001|斜纹布|c.jpg||" + stored});
            QCOMPARE(h.bar()->CurrentSate(), 0);
        } else {
            QCOMPARE(dialogs->messages(), QStringList{message});
            QCOMPARE(products(), QStringList{});
            // A refusal leaves the window adding, so the user can correct the raw material and
            // save again.
            QCOMPARE(h.bar()->CurrentSate(), 1);
            QVERIFY(h.w->isAdding());
        }
    }

    // An old list may hold a name of blanks; the empty 原料 box is still no material.
    void emptyBoxIsNoMaterialThoughAListNameIsBlank() {
        // Trimmed, this name equals the empty box. A lookup that merely compared trimmed texts
        // would find id 3 and save the fabric with it.
        m_db->addClass(3, "  ");
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.bar(), "IsBAddNew"));
        h.fill("3001", "斜纹布", "c.jpg", "", "平纹");
        h.click(h.bar()->IsBSave());
        QCOMPARE(dialogs->messages(), QStringList{"您选择的原料信息错误,请确认"});
        QCOMPARE(products(), QStringList{});
        QVERIFY(h.w->isAdding());
    }

    // Enter in 原料 and 组织 goes where Tab goes, the typed text taken as the entry it
    // names; in a dropped-down list Enter chooses and the focus stays.
    void enterInTheListsMovesOnAsTab_data() {
        QTest::addColumn<bool>("weave");
        QTest::newRow("原料") << false;
        QTest::newRow("组织") << true;
    }
    void enterInTheListsMovesOnAsTab() {
        QFETCH(bool, weave);
        // keyClicks() turns each character into a key press, so the names typed here are made of
        // Latin letters. Added as the third weave, Twill has index 2; Cotton has index 1 among the
        // raw materials.
        m_db->addSubject(3, "Twill");
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        h.area.activateWindow();
        // QApplication::focusWidget() is null while no window of the program is active, and the
        // key presses below are sent to that widget.
        QVERIFY(QTest::qWaitForWindowActive(&h.area));
        h.click(PartOf<QPushButton>(h.bar(), "IsBAddNew"));
        QComboBox* list =
            weave ? PartOf<QComboBox>(h.w, "comSubject") : PartOf<QComboBox>(h.w, "ComClass");
        const QString name = weave ? "Twill" : "Cotton";
        const int index = weave ? 2 : 1;
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // Tab is tried first to learn where the focus goes from here. Enter is then compared with
        // that widget, so the case does not depend on a fixed tab order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* afterTab = QApplication::focusWidget();
        // An editable list keeps its focus in an inner line edit. Leaving the list means leaving
        // its children too.
        QVERIFY(afterTab && afterTab != list && !list->isAncestorOf(afterTab));

        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // Otherwise the typed letters would be added to text already in the box.
        list->clearEditText();
        QTest::keyClicks(QApplication::focusWidget(), name);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), afterTab);
        QCOMPARE(list->currentText(), name);
        // The typed text was not picked from the list, yet the entry with that name must now be
        // the current one.
        QCOMPARE(list->currentIndex(), index);

        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // Opened on the entry chosen above, so one step up lands on the entry before it: index 1
        // for the weave, 0 for the raw material.
        list->showPopup();
        QTRY_VERIFY(list->view()->isVisible());
        QTest::keyClick(list->view(), Qt::Key_Up);
        QTest::keyClick(list->view(), Qt::Key_Return);
        QTRY_VERIFY(!list->view()->isVisible());
        QCOMPARE(list->currentIndex(), index - 1);
        // Lets events left over from the closing popup run, so that the focus checked next is the
        // settled one.
        QCoreApplication::processEvents();
        // The popup gone, the window's focus is still the list's (offscreen, the window
        // itself is not activated again).
        QWidget* focus = h.area.window()->focusWidget();
        QVERIFY(focus == list || list->isAncestorOf(focus));
        QVERIFY(dialogs->messages().isEmpty());
    }

    // The three required boxes are checked one at a time, name, then number, then file, and each
    // refused save shows one message. The raw material is filled in from the start so that its own
    // check cannot get in between.
    void requiredFieldsInOrder() {
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.bar(), "IsBAddNew"));
        h.fill("", "", "", "棉");
        h.click(h.bar()->IsBSave());
        QCOMPARE(dialogs->messages(), QStringList{"必填项,不允许为空!"});
        QVERIFY(h.focusOn(PartOf<UsrText>(h.w, "UsrText5"))); // 名字 comes first
        dialogs->clear();
        PartOf<UsrText>(h.w, "UsrText5")->setText("府绸");
        h.click(h.bar()->IsBSave());
        QVERIFY(h.focusOn(PartOf<UsrText>(h.w, "UsrText1")));
        dialogs->clear();
        PartOf<UsrText>(h.w, "UsrText1")->setText("1");
        h.click(h.bar()->IsBSave());
        QVERIFY(h.focusOn(PartOf<UsrText>(h.w, "UsrText3")));
        QCOMPARE(dialogs->messages(), QStringList{"必填项,不允许为空!"});
        QCOMPARE(products(), QStringList{});
        // After three refusals the window is still adding, so the fabric can be completed.
        QCOMPARE(h.bar()->CurrentSate(), 1);
    }

    void editUpdatesTheChosenRow() {
        m_db->addProduct(1, "1001", "府绸", "a.jpg", "x", 1, 1);
        m_db->addProduct(2, "1002", "牛津布", "b.jpg", "y", 1, 1);
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        // 新增, 取消, then choose a row and edit it.
        h.click(PartOf<QPushButton>(h.bar(), "IsBAddNew"));
        // Adding and cancelling first shows that 取消 ends the adding for good: the 保存 further down
        // must update the chosen row and not add a third.
        h.click(h.bar()->IsBCancel());
        QVERIFY(!h.w->isAdding());
        h.clickRow(1);
        QCOMPARE(PartOf<UsrText>(h.w, "UsrText1")->Text(), QString("1002"));
        h.click(PartOf<QPushButton>(h.bar(), "IsBEdit"));
        // The grid is locked while editing, so the current row cannot change between the typing
        // and the save.
        QVERIFY(!PartOf<QTableView>(h.w, "dg")->isEnabled());
        PartOf<UsrText>(h.w, "UsrText5")->setText("牛津纺");
        PartOf<QComboBox>(h.w, "ComClass")->setEditText("Cotton");
        PartOf<QComboBox>(h.w, "comSubject")
            ->setEditText("没有的组织"); // not found: SubjectID stays
        h.click(h.bar()->IsBSave());
        QVERIFY(dialogs->shown.empty());
        // Cotton changes the raw material id from 1 to 2. The unknown weave leaves the old id 1 in
        // place, where the same text on a new fabric would give NULL.
        QCOMPARE(products(), (QStringList{"1|1001|府绸|a.jpg|x|1|1", "2|1002|牛津纺|b.jpg|y|2|1"}));
        QCOMPARE(h.bar()->CurrentSate(), 0);
        QVERIFY(PartOf<QTableView>(h.w, "dg")->isEnabled());
    }

    // A new fabric abandoned with 取消 leaves its fields to the fabric shown in the grid, so
    // that a following 编辑 and 保存 never writes the abandoned fabric over that one.
    void cancelledNewFabricIsNotSavedOverTheCurrentOne() {
        m_db->addProduct(1, "1001", "府绸", "a.jpg", "x", 1, 1);
        const QStringList before = products();
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.bar(), "IsBAddNew"));
        h.fill("2001", "雪纺", "b.jpg", "Cotton", "斜纹", "薄");
        h.click(h.bar()->IsBCancel());
        QVERIFY(!h.w->isAdding());
        // 取消 fills the boxes again from the current row; without that the next 编辑 would start from
        // the abandoned 雪纺.
        QCOMPARE(h.fields(), (QStringList{"1001", "府绸", "a.jpg", "x", "棉", "平纹"}));
        h.click(PartOf<QPushButton>(h.bar(), "IsBEdit"));
        // Nothing was typed after 编辑, so this save must write the row back just as it was.
        h.click(h.bar()->IsBSave());
        QVERIFY(dialogs->shown.empty());
        QCOMPARE(products(), before);
        QCOMPARE(h.bar()->CurrentSate(), 0);
    }

    // 取消 while editing shows the fabric's stored fields again, so that a later 编辑 and
    // 保存 writes only what was typed then, never the abandoned values.
    void cancelledEditIsNotSavedLater() {
        m_db->addProduct(1, "1001", "府绸", "a.jpg", "x", 1, 1);
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        // No row is clicked first: the window opens on the first fabric, which is therefore the
        // one edited.
        h.click(PartOf<QPushButton>(h.bar(), "IsBEdit"));
        PartOf<UsrText>(h.w, "UsrText5")->setText("改了的名字");
        PartOf<QComboBox>(h.w, "ComClass")->setEditText("Cotton");
        h.click(h.bar()->IsBCancel());
        QCOMPARE(h.fields(), (QStringList{"1001", "府绸", "a.jpg", "x", "棉", "平纹"}));
        h.click(PartOf<QPushButton>(h.bar(), "IsBEdit"));
        PartOf<QPlainTextEdit>(h.w, "UsrText4")->setPlainText("新说明");
        h.click(h.bar()->IsBSave());
        QVERIFY(dialogs->shown.empty());
        // Just the note differs. The name 府绸 and raw material 1 show that neither abandoned value
        // came back with the second save.
        QCOMPARE(products(), QStringList{"1|1001|府绸|a.jpg|新说明|1|1"});
    }

    // A refused edit's box comes after the save's transaction has ended: while it is open
    // (and assistive technology may press 保存 again), the database is free for a new one.
    void editRefusalIsShownOutsideTheTransaction() {
        m_db->addProduct(1, "1001", "府绸", "a.jpg", "x", 1, 1);
        m_db->addProduct(2, "1002", "牛津布", "b.jpg", "y", 1, 1);
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        bool shown = false, free = false;
        // Runs while the message box is open, the one moment at which the test can see whether the
        // save's transaction is over.
        dialogs->whileOpen = [&](const ScriptedDialogs::Shown&) {
            shown = true;
            // This is a handle to the program's current connection, not a second one. SQLite
            // refuses to begin a transaction inside an open one, so a save still in progress would
            // show here.
            QSqlDatabase db = CurrentDb().database();
            free = db.transaction();
            // The trial transaction must be ended again, or the window would go on working inside
            // it.
            if (free)
                db.rollback();
        };
        h.click(PartOf<QPushButton>(h.bar(), "IsBEdit"));
        PartOf<UsrText>(h.w, "UsrText1")->setText("1002"); // the other fabric's number
        h.click(h.bar()->IsBSave());
        QCOMPARE(dialogs->messages(), QStringList{"编号 1002 已是另一面料的编号! 无法保存修改..."});
        // Tells a box that never opened from a box that opened while the database was still taken.
        QVERIFY(shown);
        QVERIFY(free);
    }

    // A fabric may take a new number as long as no other fabric has it. The refused 1002 leaves
    // the window editing (state 2) with the grid locked; the free 1009 goes through, and the row
    // keeps its id 1.
    void editChangingTheNumber() {
        m_db->addProduct(1, "1001", "府绸", "a.jpg", "x", 1, 1);
        m_db->addProduct(2, "1002", "牛津布", "b.jpg", "y", 1, 1);
        const QStringList before = products();
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.bar(), "IsBEdit"));
        PartOf<UsrText>(h.w, "UsrText1")->setText("1002"); // the other fabric's number
        h.click(h.bar()->IsBSave());
        QCOMPARE(dialogs->messages(), QStringList{"编号 1002 已是另一面料的编号! 无法保存修改..."});
        QCOMPARE(products(), before);
        QCOMPARE(h.bar()->CurrentSate(), 2);
        QVERIFY(h.bar()->IsBSave()->isEnabled());
        QVERIFY(!PartOf<QTableView>(h.w, "dg")->isEnabled());

        dialogs->clear();
        PartOf<UsrText>(h.w, "UsrText1")->setText("1009");
        h.click(h.bar()->IsBSave());
        QVERIFY(dialogs->shown.empty());
        QCOMPARE(products(), (QStringList{"1|1009|府绸|a.jpg|x|1|1", "2|1002|牛津布|b.jpg|y|1|1"}));
        QCOMPARE(h.bar()->CurrentSate(), 0);
    }

    // Deletion goes by the number, not by the row: 1001 belongs to ids 1 and 3, so yes removes
    // both although just one of them was chosen.
    void deleteGoesByNumber_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("yes: every row with the number") << 6 << QStringList{"2|1002|牛津布"};
        QTest::newRow("no") << 7 << QStringList{"1|1001|府绸", "2|1002|牛津布", "3|1001|府绸二"};
    }

    void deleteGoesByNumber() {
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        m_db->addProduct(1, "1001", "府绸", "a.jpg");
        m_db->addProduct(2, "1002", "牛津布", "b.jpg");
        m_db->addProduct(3, "1001", "府绸二", "c.jpg");
        ScopedScriptedDialogs dialogs;
        dialogs->messageAnswers.push_back(answer);
        ProductHost h(m_db->workspace());
        // Row 2 is the second fabric with number 1001, id 3. Its name 府绸二 tells it from the first
        // one in the check at the end.
        h.clickRow(2);
        h.click(PartOf<QPushButton>(h.bar(), "IsBDelData"));
        QCOMPARE(dialogs->messages(), QStringList{"您确定要删除 编号:1001 的信息?"});
        QCOMPARE(m_db->rows("tblProduct", {"id", "编号", "名字"}), left);
        QCOMPARE(PartOf<QTableView>(h.w, "dg")->model()->rowCount(), left.size());
        // The fields keep what they showed.
        QCOMPARE(PartOf<UsrText>(h.w, "UsrText5")->Text(), QString("府绸二"));
    }

    // A lower level gets the refusal in place of the question, so no answer has to be scripted.
    void deleteRefusedBelowLevelOne() {
        m_db->logIn(UserLevel::Administrator);
        m_db->addProduct(1, "1001", "府绸", "a.jpg");
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.bar(), "IsBDelData"));
        QCOMPARE(dialogs->messages(), QStringList{"你没有权限删除"});
        QCOMPARE(products().size(), 1);
    }

    void importPictureCopiesUnderItsBareName() {
        // Stands for a folder outside the image folder, so the import really has to copy.
        QTemporaryDir elsewhere;
        const QString chosen = elsewhere.filePath("样品 01.jpg");
        const QByteArray content = writeJpeg(chosen, Qt::red);
        // A file of that name in the image folder is replaced.
        writeJpeg(m_db->tu() + "/样品 01.jpg", Qt::blue);

        ScopedScriptedDialogs dialogs;
        dialogs->fileAnswers.push_back(chosen);
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.w, "cmdImportPicture"));
        QCOMPARE(dialogs->shown.size(), size_t(1));
        QCOMPARE(dialogs->shown.front().kind, QString("file"));
        QVERIFY(dialogs->shown.front().proposed.startsWith("(*.jpg)"));
        QCOMPARE(PartOf<UsrText>(h.w, "UsrText3")->Text(), QString("样品 01.jpg"));
        QFile copy(m_db->tu() + "/样品 01.jpg");
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // Equal bytes show that the picture was copied and not encoded again. The file it replaces
        // was blue and the chosen one is red, so a copy that was left out would show as well.
        QCOMPARE(copy.readAll(), content);
        // The chosen file stays where it was: an import copies and does not move.
        QVERIFY(QFile::exists(chosen));
        QCOMPARE(products(), QStringList{}); // the record is not saved by the button
    }

    // Source and target are the same file here. Removing the target before copying would destroy
    // the picture, so the bytes are compared with those from before the click.
    void importPictureAlreadyInTheImageFolder() {
        const QString inTu = m_db->tu() + "/a.jpg";
        const QByteArray content = writeJpeg(inTu, Qt::green);
        ScopedScriptedDialogs dialogs;
        dialogs->fileAnswers.push_back(inTu);
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.w, "cmdImportPicture"));
        QCOMPARE(PartOf<UsrText>(h.w, "UsrText3")->Text(), QString("a.jpg"));
        QFile f(inTu);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }

    // A cancelled choice leaves the file name of the shown fabric in its box.
    void importPictureCancelled() {
        m_db->addProduct(1, "1001", "府绸", "a.jpg");
        ScopedScriptedDialogs dialogs; // no answer: the dialog is cancelled
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.w, "cmdImportPicture"));
        QCOMPARE(PartOf<UsrText>(h.w, "UsrText3")->Text(), QString("a.jpg"));
    }

    void viewPicture() {
        writeJpeg(m_db->tu() + "/a.jpg", Qt::gray);
        m_db->addProduct(1, "1001", "府绸", "a.jpg");
        DesktopPrograms desktop;
        // Collects the addresses the window asks the desktop to open, so the case can compare them
        // without a viewer.
        OpenedUrls opened;
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.w, "cmdViewPicture"));
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(m_db->tu() + "/a.jpg")});
        opened.urls.clear();
        PartOf<UsrText>(h.w, "UsrText3")->setText("");
        h.click(PartOf<QPushButton>(h.w, "cmdViewPicture"));
        // This name leads out of the image folder. Like the empty name before it, it must open
        // nothing.
        PartOf<UsrText>(h.w, "UsrText3")->setText("../Data.db");
        h.click(PartOf<QPushButton>(h.w, "cmdViewPicture"));
        QVERIFY(opened.urls.isEmpty());

        // The image folder moved away: the click says which picture it cannot find.
        ScopedScriptedDialogs dialogs;
        PartOf<UsrText>(h.w, "UsrText3")->setText("a.jpg");
        QVERIFY(QDir(m_db->tu()).rename(m_db->tu(), m_db->tu() + ".away"));
        h.click(PartOf<QPushButton>(h.w, "cmdViewPicture"));
        // Put back before the checks: a failing check returns at once and would leave the folder
        // under its other name.
        QVERIFY(QDir(m_db->tu()).rename(m_db->tu() + ".away", m_db->tu()));
        QVERIFY(opened.urls.isEmpty());
        QCOMPARE(dialogs->messages().size(), 1);
        // The message gives the full path with the system's own separators, so the expected path
        // is converted the same way.
        QVERIFY2(dialogs->messages().front().startsWith(QStringLiteral("找不到图片文件")) &&
                     dialogs->messages().front().contains(QDir::toNativeSeparators(
                         QFileInfo(m_db->tu() + "/a.jpg").absoluteFilePath())),
                 qPrintable(dialogs->messages().front()));
    }

    void printExportsTheGridsRows() {
        m_db->addProduct(1, "1001", "府绸", "a.jpg");
        m_db->addProduct(2, "1002", "牛津布", "b.jpg");
        DesktopPrograms desktop;
        OpenedUrls opened;
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        // The second fabric is chosen so that a window falling back to the first record, or to
        // none, is noticed after the export.
        h.clickRow(1);
        QCOMPARE(PartOf<UsrText>(h.w, "UsrText1")->Text(), QString("1002"));
        h.click(PartOf<QPushButton>(h.w, "cmdPrint"));
        QVERIFY(dialogs->shown.empty());
        QCOMPARE(opened.urls.size(), 1);
        const QString file = opened.urls.front().toLocalFile();
        QVERIFY(QFileInfo(file).fileName().startsWith("Orlevan-面料明细-"));
        QVERIFY(QFileInfo(file).size() > 0);
        // The export leaves its file behind for the program that opens it, so the test removes it.
        QFile::remove(file);
        // The window shows the record it showed before: boxes, grid and recordset agree.
        QCOMPARE(h.w->fabrics()->AbsolutePosition(), 2);
        // Recordset positions count from 1 and grid rows from 0, so position 2 and row 1 are the
        // same fabric.
        QCOMPARE(PartOf<QTableView>(h.w, "dg")->currentIndex().row(), 1);
        QCOMPARE(PartOf<UsrText>(h.w, "UsrText1")->Text(), QString("1002"));
        // 面料报告 finds that record.
        h.click(PartOf<QPushButton>(h.w, "cmdSheet"));
        QVERIFY2(!dialogs->messages().contains(Recordset::NoCurrentRecordText),
                 qPrintable(dialogs->messages().join(u'|')));

        // A cancelled export leaves the window on its record too.
        ProgressDialog::setShowDelay(0);
        {
            // Two fabrics are exported quickly, so the delay was set to 0 to have the progress
            // window appear at all. The helper must be in place before the click, which does not
            // return until the export has ended.
            CancelWhenShown cancel;
            h.click(PartOf<QPushButton>(h.w, "cmdPrint"));
            QVERIFY(cancel.clicked());
        }
        // The delay is shared by the whole program, so it is set back for the cases that follow.
        ProgressDialog::setShowDelay(ProgressDialog::ShowDelayMs);
        QCOMPARE(h.w->fabrics()->AbsolutePosition(), 2);
        QCOMPARE(PartOf<QTableView>(h.w, "dg")->currentIndex().row(), 1);
        QCOMPARE(PartOf<UsrText>(h.w, "UsrText1")->Text(), QString("1002"));
    }

    // While the window is idle, coming back to it reads the lists again and shows the current
    // fabric again, so text typed without 新增 or 编辑 gives way to the stored 棉.
    void activationRefillsTheLists() {
        m_db->addProduct(1, "1001", "府绸", "a.jpg", QVariant(), 1, 1);
        ProductHost h(m_db->workspace());
        // An empty second window to hand the activation to. The new raw material is added while
        // this one is active, so the list can learn of it only on the way back.
        auto* other = h.area.addSubWindow(new QWidget);
        other->show();
        h.area.setActiveSubWindow(other);
        m_db->addClass(3, "麻");
        PartOf<QComboBox>(h.w, "ComClass")->setEditText("typed");
        h.area.setActiveSubWindow(h.sub);
        QCOMPARE(PartOf<QComboBox>(h.w, "ComClass")->count(), 3);
        QCOMPARE(PartOf<QComboBox>(h.w, "ComClass")->itemText(2), QString("麻"));
        QCOMPARE(PartOf<QComboBox>(h.w, "ComClass")->currentText(),
                 QString("棉")); // the current row again
    }

    // Coming back to the window from another window of the program while adding or
    // editing refills the lists but keeps what the user typed (新增原料 is pressed
    // half-way through entering a fabric).
    void returningWhileAddingOrEditingKeepsWhatWasTyped_data() {
        QTest::addColumn<bool>("editing");
        QTest::newRow("adding") << false;
        QTest::newRow("editing") << true;
    }

    void returningWhileAddingOrEditingKeepsWhatWasTyped() {
        QFETCH(bool, editing);
        m_db->addProduct(1, "1001", "府绸", "a.jpg", "x", 1, 1);
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        h.click(editing ? PartOf<QPushButton>(h.bar(), "IsBEdit")
                        : PartOf<QPushButton>(h.bar(), "IsBAddNew"));
        // 麻 and 缎纹 are in neither list yet. They are added while the other window is active, as
        // when a user enters a new name half-way through a fabric.
        h.fill("2001", "雪纺", "b.jpg", "麻", "缎纹", "薄");
        auto* other = h.area.addSubWindow(new QWidget);
        other->show();
        h.area.setActiveSubWindow(other);
        m_db->addClass(3, "麻");
        m_db->addSubject(3, "缎纹");
        h.area.setActiveSubWindow(h.sub);
        QCOMPARE(PartOf<QComboBox>(h.w, "ComClass")->count(), 3);
        QCOMPARE(PartOf<QComboBox>(h.w, "comSubject")->count(), 3);
        QCOMPARE(h.fields(), (QStringList{"2001", "雪纺", "b.jpg", "薄", "麻", "缎纹"}));
        QCOMPARE(h.bar()->CurrentSate(), editing ? 2 : 1);

        // The new raw material is there to be saved with the fabric.
        h.click(h.bar()->IsBSave());
        QVERIFY(dialogs->shown.empty());
        // Both new names have id 3. An edit keeps the fabric's id 1, while an added fabric gets 2,
        // the last id plus one.
        const QString saved = editing ? "1|2001|雪纺|b.jpg|薄|3|3" : "2|2001|雪纺|b.jpg|薄|3|3";
        QCOMPARE(products().last(), saved);
    }

    // Switching to another program (the photograph viewer, the spreadsheet) and back is no
    // return from another window of this one: nothing typed is lost.
    void switchingToAnotherProgramKeepsWhatWasTyped() {
        m_db->addProduct(1, "1001", "府绸", "a.jpg", "x", 1, 1);
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.bar(), "IsBAddNew"));
        // These values differ from the stored fabric in each field, so boxes filled again from the
        // grid would be noticed at once.
        h.fill("2001", "雪纺", "b.jpg", "Cotton", "斜纹", "薄");
        SwitchToAnotherProgramAndBack();
        QCOMPARE(h.area.activeSubWindow(), h.sub.data());
        QCOMPARE(h.fields(), (QStringList{"2001", "雪纺", "b.jpg", "薄", "Cotton", "斜纹"}));
    }

    // With no fabric chosen (after a delete or an export) 删除 has nothing to delete.
    void deleteWithoutAChosenRow() {
        m_db->addProduct(1, "1001", "府绸", "a.jpg");
        // Has an empty number on purpose: a delete that went on with no row chosen and an empty
        // number would remove this fabric.
        m_db->addProduct(2, "", "无编号", "b.jpg");
        ScopedScriptedDialogs dialogs;
        dialogs->messageAnswers.push_back(6);
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.bar(), "IsBDelData"));
        QCOMPARE(dialogs->messages(), QStringList{"您确定要删除 编号:1001 的信息?"});
        // After the delete no row is current, although one fabric is left in the table.
        QVERIFY(!h.w->fabrics()->hasCurrent());
        dialogs->clear();
        // Yes is lined up again, so that a question asked by mistake would be answered and the
        // lost row would show.
        dialogs->messageAnswers.push_back(6);
        h.click(PartOf<QPushButton>(h.bar(), "IsBDelData"));
        QCOMPARE(dialogs->messages(), QStringList{"请先在表格中选择要删除的面料"});
        QCOMPARE(m_db->rows("tblProduct", {"id", "编号"}), QStringList{"2|"});
        QCOMPARE(h.bar()->CurrentSate(), 0);
    }

    // The refusal comes before anything is read: there is no recordset at all, so fabrics() is
    // null, and the lists are empty. The closing is waited for, as it may need the event loop.
    void ordinaryUserIsTurnedAway() {
        m_db->logIn(UserLevel::User);
        m_db->addProduct(1, "1001", "府绸", "a.jpg");
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        QCOMPARE(dialogs->messages(), QStringList{"权限不足,无法完成此动作!"});
        QVERIFY(!h.w->fabrics());
        QCOMPARE(PartOf<QComboBox>(h.w, "ComClass")->count(), 0);
        QTRY_VERIFY(h.sub.isNull() || !h.sub->isVisible());
    }

    void insideTheMainWindow() {
        ScopedScriptedDialogs dialogs;
        MdiFrm main(m_db->workspace());
        main.show();
        // This command opens the fabric window inside the main window, where it is the active one
        // afterwards.
        main.runCommand("mnu_AddFolder");
        QMdiArea* area = main.mdiArea();
        QMdiSubWindow* productSub = area->activeSubWindow();
        QVERIFY(productSub);
        auto* product = qobject_cast<FrmProduct*>(productSub->widget());
        QVERIFY(product);
        QCOMPARE(PartOf<QComboBox>(product, "ComClass")->count(), 2);

        // 新增原料 opens the raw material list in the main window, once.
        QTest::mouseClick(PartOf<QPushButton>(product, "cmdAddClass"), Qt::LeftButton);
        // Pressed a second time on purpose: the raw material window that is already open must be
        // used again, so the names below hold frmClass once.
        QTest::mouseClick(PartOf<QPushButton>(product, "cmdAddClass"), Qt::LeftButton);
        QTest::mouseClick(PartOf<QPushButton>(product, "cmdAddSubject"), Qt::LeftButton);
        QStringList names;
        for (QMdiSubWindow* sub : area->subWindowList())
            names << sub->widget()->objectName();
        // Sorted, so the comparison does not depend on the order in which the area lists its
        // windows.
        names.sort();
        QCOMPARE(names, (QStringList{"frmClass", "frmProduct", "frmSubject"}));
        QCOMPARE(area->activeSubWindow()->widget()->objectName(), QString("frmSubject"));

        // Back in the fabric window its lists hold what was added meanwhile.
        m_db->addSubject(3, "缎纹");
        area->setActiveSubWindow(productSub);
        QCOMPARE(PartOf<QComboBox>(product, "comSubject")->count(), 3);
        QVERIFY(dialogs->shown.empty());
        // Closes the inner windows while the main window and the database are still there.
        area->closeAllSubWindows();
    }

    // Closing while a fabric is being entered or changed, with something typed, asks
    // first: 是 saves through 保存 (a refused save keeps the window open in its mode),
    // 否 drops the typing, 取消 keeps the window as it was.
    void closingWithTypedFabricAsks_data() {
        // Here too 6 is yes, 7 is no and 2 is cancel. The last column holds messages that come
        // after the question, such as the refusal of a duplicate number.
        QTest::addColumn<QString>("mode"); // add, edit, idle
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("closeBy"); // frame, button
        QTest::addColumn<int>("answer");      // 0: no question expected
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("otherMessages");

        const QStringList before{"1|1001|府绸|a.jpg|x|1|1"};
        // The case passes no weave and no note to fill(), so the added fabric ends in an empty
        // note, raw material 1 and a NULL weave.
        const QStringList added = before + QStringList{"2|2001|雪纺|b.jpg||1|∅"};
        QTest::newRow("adding, yes saves") << "add"
                                           << "2001"
                                           << "雪纺"
                                           << "frame" << 6 << true << added << QStringList();
        QTest::newRow("adding, 关闭 button, yes saves")
            << "add"
            << "2001"
            << "雪纺"
            << "button" << 6 << true << added << QStringList();
        QTest::newRow("adding, no drops") << "add"
                                          << "2001"
                                          << "雪纺"
                                          << "frame" << 7 << true << before << QStringList();
        QTest::newRow("adding, cancel stays") << "add"
                                              << "2001"
                                              << "雪纺"
                                              << "frame" << 2 << false << before << QStringList();
        QTest::newRow("adding, yes refused: stays adding")
            << "add"
            << "1001"
            << "雪纺"
            << "frame" << 6 << false << before
            << QStringList{"新增编号信息重复 1001 编号的信息! 无法保存..."};
        QTest::newRow("adding, nothing typed: no question")
            << "add"
            << ""
            << ""
            << "frame" << 0 << true << before << QStringList();
        QTest::newRow("editing, yes saves")
            << "edit"
            << "1001"
            << "府绸布"
            << "frame" << 6 << true << QStringList{"1|1001|府绸布|a.jpg|x|1|1"} << QStringList();
        QTest::newRow("editing, nothing changed: no question")
            << "edit"
            << "1001"
            << "府绸"
            << "frame" << 0 << true << before << QStringList();
        // Text typed without 编辑 is no change to be saved, so closing neither asks nor writes.
        QTest::newRow("idle: no question") << "idle"
                                           << "1001"
                                           << "改了"
                                           << "frame" << 0 << true << before << QStringList();
    }
    void closingWithTypedFabricAsks() {
        QFETCH(QString, mode);
        QFETCH(QString, number);
        QFETCH(QString, name);
        QFETCH(QString, closeBy);
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, otherMessages);

        m_db->addProduct(1, "1001", "府绸", "a.jpg", "x", 1, 1);
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        if (mode == u"add") {
            h.click(PartOf<QPushButton>(h.bar(), "IsBAddNew"));
            // An empty number means nothing is to be typed. Calling fill() all the same would put
            // in a file and a raw material and bring up the question.
            if (!number.isEmpty())
                h.fill(number, name, "b.jpg", "棉");
        } else {
            if (mode == u"edit")
                h.click(PartOf<QPushButton>(h.bar(), "IsBEdit"));
            PartOf<UsrText>(h.w, "UsrText5")->setText(name);
        }
        // Taken before closing, to compare with the boxes if the window stays open.
        const QStringList typed = h.fields();
        if (answer != 0)
            dialogs->messageAnswers = {answer};

        // The toolbar's button and the window frame must lead to the same question.
        if (closeBy == u"button")
            h.click(PartOf<QPushButton>(h.bar(), "IsBClose"));
        else
            h.sub->close();

        QStringList expected;
        if (answer != 0)
            expected << UnsavedChangesQuestion;
        // The order counts: the question comes first, and a refused save adds its own message
        // after it.
        QCOMPARE(dialogs->messages(), expected + otherMessages);
        if (answer != 0)
            QCOMPARE(dialogs->shown.front().style, 35);
        // A window that was closed may be destroyed or just hidden, and both count as closed.
        QCOMPARE(!h.sub || !h.sub->isVisible(), closed);
        QCOMPARE(products(), stored);
        if (!closed) {
            QCOMPARE(h.bar()->CurrentSate(), mode == u"add" ? 1 : 2);
            QVERIFY(h.w->isAdding());
            QCOMPARE(h.fields(), typed);
        }
    }

    // Another program holding the database: 保存 says so in Chinese with the database's
    // own text, and the new fabric stays typed in its fields, the toolbar adding, until a
    // later 保存 writes it.
    void saveWhileAnotherWriterHoldsTheDatabase() {
        SKIP_ON_SERVER("SQLite file locks; the server's row locks are shown by data_backends");
        m_db->addProduct(1, "1001", "府绸", "a.jpg", "x", 1, 1);
        ScopedScriptedDialogs dialogs;
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.bar(), "IsBAddNew"));
        h.fill("2001", "雪纺", "b.jpg", "棉");
        const QStringList typed = h.fields();
        {
            // Shortens how long the program's connection waits for a locked file to 200
            // milliseconds, so the refusal comes soon. The block ends the query before the save
            // begins.
            QSqlQuery shorter(CurrentDb().database());
            QVERIFY(shorter.exec("PRAGMA busy_timeout = 200"));
        }
        const QString name = QStringLiteral("second writer");
        {
            // A second connection of its own name plays the other program. It lives in this block
            // together with its query, because removeDatabase() expects that nothing uses the
            // connection any more.
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(m_db->path());
            QVERIFY(other.open());
            QSqlQuery lock(other);
            // IMMEDIATE takes SQLite's write lock at once, so the window's save meets a lock that
            // is already held.
            QVERIFY(lock.exec("BEGIN IMMEDIATE"));
            QVERIFY(lock.exec("UPDATE \"tblProduct\" SET \"说明\" = 'y'"));
            h.click(h.bar()->IsBSave());
            QCOMPARE(dialogs->messages(),
                     QStringList{WithEngineWords("数据库正被其他程序使用,请稍后再试。",
                                                 "database is locked")});
            QCOMPARE(h.bar()->CurrentSate(), 1);
            QVERIFY(h.w->isAdding());
            QCOMPARE(h.fields(), typed);
            // Undoes the other writer's change and frees the file; the note therefore still reads
            // x in the rows compared afterwards.
            QVERIFY(lock.exec("ROLLBACK"));
        }
        QSqlDatabase::removeDatabase(name);
        QCOMPARE(products(), QStringList{"1|1001|府绸|a.jpg|x|1|1"});

        dialogs->clear();
        // Nothing is typed again: the boxes kept the fabric through the refusal, and this second
        // save writes it as id 2.
        h.click(h.bar()->IsBSave());
        QVERIFY(dialogs->shown.empty());
        QCOMPARE(h.bar()->CurrentSate(), 0);
        QCOMPARE(products(), (QStringList{"1|1001|府绸|a.jpg|x|1|1", "2|2001|雪纺|b.jpg||1|∅"}));
    }

    // The window sits in a plain MDI area here and not in the main window, so its buttons open the
    // lists as top-level windows, which is where they are counted. Two presses of cmdAddClass must
    // still give one window.
    void listButtonsOpenOneListWindowEach() {
        ProductHost h(m_db->workspace());
        h.click(PartOf<QPushButton>(h.w, "cmdAddClass"));
        h.click(PartOf<QPushButton>(h.w, "cmdAddClass"));
        h.click(PartOf<QPushButton>(h.w, "cmdAddSubject"));
        int classes = 0, subjects = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // Hidden windows are left out, so a list window that was closed but not yet destroyed
            // would not be counted.
            if (top->objectName() == "frmClass" && top->isVisible())
                ++classes;
            if (top->objectName() == "frmSubject" && top->isVisible())
                ++subjects;
        }
        QCOMPARE(classes, 1);
        QCOMPARE(subjects, 1);
        // Gone before the database closes: they hold recordsets of their own.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "frmClass" || top->objectName() == "frmSubject")
                delete top;
    }
};

QTEST_MAIN(TestFrmProduct)
#include "moc_catalogue_fixture.cpp"
#include "support/moc_openedurls.cpp"
#include "tst_frmproduct.moc"
