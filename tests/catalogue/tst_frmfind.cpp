/*
 * Runs the fabric search window on a small known database and checks which rows its grid shows
 * after each search, what a double click opens, and what happens to the typed texts when the
 * window is left and entered again. init() builds the database afresh for each test row and
 * cleanup() deletes it. FindHost places the form in an MDI area and turns the grid into a string
 * of ids such as "1 3", which the tests compare. Each host is local to its test, so it is gone
 * before cleanup() takes the database away.
 */
#include "catalogue_fixture.h"
#include "support/parts.h"

#include "catalogue/frmfind.h"
#include "controls/usrtext.h"
#include "data/recordset.h"
#include "support/scripteddialogs.h"

#include <QComboBox>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace {

// The form is created on the heap because the sub-window takes it over as a child; it is destroyed
// together with the area.
struct FindHost : MdiHost<FrmFind> {
    explicit FindHost(Workspace& ws) : MdiHost(new FrmFind(ws), QSize(1000, 700)) {}

    // The ids of the rows the grid shows, in order.
    QString shown() const {
        // Column 0 of the model holds the id. The ids are joined by blanks in grid order, so a
        // wrong order fails as well, and an empty grid gives the empty string.
        QStringList ids;
        const QAbstractItemModel* m = PartOf<QTableView>(w, "dg")->model();
        for (int r = 0; r < m->rowCount(); ++r)
            ids << m->index(r, 0).data().toString();
        return ids.join(' ');
    }
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    void doubleClickRow(int row) {
        QTableView* grid = PartOf<QTableView>(w, "dg");
        // visualRect() is in viewport coordinates, so the events go to the viewport and not to the
        // table. The row must be in view for the point to hit it.
        const QPoint at = grid->visualRect(grid->model()->index(row, 2)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    }
};

} // namespace

class TestFrmFind : public QObject {
    Q_OBJECT

    CatalogueDb* m_db = nullptr;

private slots:
    // Data of initTestCase is global: every test function runs once for each backend row, combined
    // with its own rows.
    void initTestCase_data() { AddBackendRows(); }
    void init() {
        // Must come before the CatalogueDb, whose constructor already creates the database on the
        // chosen backend.
        UseBackendOfThisRow();
        m_db = new CatalogueDb;
        m_db->logIn(UserLevel::User); // every level may search
        m_db->addClass(1, "棉");
        m_db->addClass(2, "麻");
        m_db->addSubject(1, "平纹");
        m_db->addSubject(2, "斜纹");
        // The rows hold the edge cases of the searches. Fabrics 1 and 3 share number and name; 编号
        // is empty in 4 and null in 5; 文件 is empty in 3 and null in 4; the name of 5 differs from
        // 府绸 only by a trailing blank; 5 has no material and 4 no weave.
        m_db->addProduct(1, "1001", "府绸", "a.jpg", QVariant(), 1, 1);
        m_db->addProduct(2, "1002", "O'Brien", "o'b.jpg", QVariant(), 2, 2);
        m_db->addProduct(3, "1001", "府绸", "", QVariant(), 2, 1);
        m_db->addProduct(4, "", "无编号", QVariant(), QVariant(), 1, QVariant());
        m_db->addProduct(5, QVariant(), "府绸 ", "e.jpg", QVariant(), QVariant(), 2);
    }
    void cleanup() {
        delete m_db;
        m_db = nullptr;
    }

    void opensWithAllFabrics() {
        ScopedScriptedDialogs dialogs;
        FindHost h(m_db->workspace());
        QVERIFY(dialogs->shown.empty());
        QCOMPARE(h.w->objectName(), QString("frmFind"));
        QCOMPARE(h.w->windowTitle(), QString("面料信息查找"));
        QVERIFY(PartOf<QRadioButton>(h.w, "OptOp0")->isChecked());
        QCOMPARE(h.w->searchColumn(), QString("编号"));
        QCOMPARE(PartOf<UsrText>(h.w, "UsrText1")->Text(), QString());
        QCOMPARE(h.shown(), QString("1 2 3 4 5"));
        QCOMPARE(PartOf<QTableView>(h.w, "dg")->model()->columnCount(), 7);
        // The sub-window fills the whole area from its top left corner.
        QCOMPARE(h.sub->geometry(), QRect(QPoint(0, 0), h.area.viewport()->size()));
        // Exactly the two materials and two weaves of init(): the lists add no blank entry of
        // their own.
        QCOMPARE(PartOf<QComboBox>(h.w, "ComClass")->count(), 2);
        QCOMPARE(PartOf<QComboBox>(h.w, "comSubject")->count(), 2);
    }

    // The option is the number of the OptOp button: 0 searches 编号, 1 名字, 2 文件. The match is exact,
    // so 府 finds nothing although two names begin with it.
    void searchByText_data() {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("编号, two rows") << 0 << "1001"
                                        << "1 3";
        // Finds only fabric 4, whose number is empty; the null of fabric 5 does not equal an empty
        // text.
        QTest::newRow("编号, empty text: not the null") << 0 << ""
                                                        << "4";
        QTest::newRow("名字, exact") << 1 << "府绸"
                                     << "1 3";
        QTest::newRow("名字, trailing blank") << 1 << "府绸 "
                                              << "5";
        QTest::newRow("名字, part of a name") << 1 << "府"
                                              << "";
        QTest::newRow("名字, single quote") << 1 << "O'Brien"
                                            << "2";
        // Must be compared as plain text. If its first quote ended a literal in the query, the
        // condition would hold for every row and all five would show.
        QTest::newRow("名字, quote that would end a literal") << 1 << "' or '1'='1"
                                                              << "";
        QTest::newRow("文件, quote in a file name") << 2 << "o'b.jpg"
                                                    << "2";
        QTest::newRow("文件, empty text") << 2 << ""
                                          << "3";
    }

    void searchByText() {
        QFETCH(int, option);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        ScopedScriptedDialogs dialogs;
        FindHost h(m_db->workspace());
        QTest::mouseClick(PartOf<QRadioButton>(h.w, QStringLiteral("OptOp%1").arg(option)),
                          Qt::LeftButton);
        QVERIFY(PartOf<QRadioButton>(h.w, QStringLiteral("OptOp%1").arg(option))->isChecked());
        PartOf<UsrText>(h.w, "UsrText1")->setText(text);
        h.click(PartOf<QPushButton>(h.w, "cmdFind"));
        QVERIFY(dialogs->shown.empty());
        QCOMPARE(h.shown(), expected);
        // Done after each search, including those with no result, to show that the full list comes
        // back.
        h.click(PartOf<QPushButton>(h.w, "cmdAll"));
        QCOMPARE(h.shown(), QString("1 2 3 4 5"));
    }

    void listFilters_data() {
        QTest::addColumn<bool>("weave");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");
        // 棉 is material 1, used by fabrics 1 and 4. The name O'Brien, chosen by option 1, would
        // give fabric 2 and is ignored.
        QTest::newRow("known material wins over the name") << false << 1 << "O'Brien"
                                                           << "棉"
                                                           << "1 4";
        QTest::newRow("material with blanks around it") << false << 0 << ""
                                                        << " 麻 "
                                                        << "2 3";
        // The number 1001 would give "1 3". With no known material and 编号 chosen, the text is not
        // used and everything shows.
        QTest::newRow("empty material, 编号: all") << false << 0 << "1001"
                                                   << ""
                                                   << "1 2 3 4 5";
        QTest::newRow("unknown material, 编号: all") << false << 0 << "1001"
                                                     << "丝"
                                                     << "1 2 3 4 5";
        QTest::newRow("unknown material, 文件: all") << false << 2 << "a.jpg"
                                                     << "丝"
                                                     << "1 2 3 4 5";
        // Only with 名字 chosen does an unknown material fall back to the typed name.
        QTest::newRow("unknown material, 名字: by name") << false << 1 << "O'Brien"
                                                         << "丝"
                                                         << "2";
        QTest::newRow("known weave") << true << 0 << ""
                                     << "斜纹"
                                     << "2 5";
        // The blank at the end of the name counts, so only fabric 5 matches. The text in a list
        // box, by contrast, is matched without its surrounding blanks, as in the 麻 row above.
        QTest::newRow("unknown weave, 名字 with a blank") << true << 1 << "府绸 "
                                                          << "缎纹"
                                                          << "5";
    }

    void listFilters() {
        QFETCH(bool, weave);
        QFETCH(int, option);
        QFETCH(QString, text);
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        ScopedScriptedDialogs dialogs;
        FindHost h(m_db->workspace());
        QTest::mouseClick(PartOf<QRadioButton>(h.w, QStringLiteral("OptOp%1").arg(option)),
                          Qt::LeftButton);
        PartOf<UsrText>(h.w, "UsrText1")->setText(text);
        if (weave) {
            // setEditText() only fills the edit field, so a text that is in no list can be tried
            // too.
            PartOf<QComboBox>(h.w, "comSubject")->setEditText(entry);
            h.click(PartOf<QPushButton>(h.w, "cmdSubjectFilter"));
        } else {
            PartOf<QComboBox>(h.w, "ComClass")->setEditText(entry);
            h.click(PartOf<QPushButton>(h.w, "cmdClassFilter"));
        }
        QVERIFY(dialogs->shown.empty());
        QCOMPARE(h.shown(), expected);
    }

    void doubleClickOpensThePhotograph() {
        // A real image is written under the file name of fabric 2, quote included, so that there
        // is a photograph to open.
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(m_db->tu() + "/o'b.jpg", "JPG"));
        DesktopPrograms desktop;
        OpenedUrls opened;
        FindHost h(m_db->workspace());
        // Grid rows count from 0 and all fabrics show in id order, so row 1 is fabric 2.
        h.doubleClickRow(1);
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(m_db->tu() + "/o'b.jpg")});
        // Emptied so that the last check sees only the two clicks that follow.
        opened.urls.clear();
        h.doubleClickRow(2); // 文件 empty
        h.doubleClickRow(3); // 文件 null
        QVERIFY(opened.urls.isEmpty());
    }

    // Coming back from another program (the photograph's viewer) is no return from
    // another window of this one: the list texts stay.
    void switchingToAnotherProgramKeepsTheListTexts() {
        FindHost h(m_db->workspace());
        PartOf<QComboBox>(h.w, "ComClass")->setEditText("棉");
        PartOf<QComboBox>(h.w, "comSubject")->setEditText("平纹");
        SwitchToAnotherProgramAndBack();
        QCOMPARE(h.area.activeSubWindow(), h.sub.data());
        QCOMPARE(PartOf<QComboBox>(h.w, "ComClass")->currentText(), QString("棉"));
        QCOMPARE(PartOf<QComboBox>(h.w, "comSubject")->currentText(), QString("平纹"));
    }

    void returningEmptiesTheListTextsAndKeepsTheRows() {
        FindHost h(m_db->workspace());
        // Narrows the grid to "1 3" first; a search run again without conditions on return would
        // show five rows.
        PartOf<UsrText>(h.w, "UsrText1")->setText("1001");
        h.click(PartOf<QPushButton>(h.w, "cmdFind"));
        PartOf<QComboBox>(h.w, "ComClass")->setEditText("棉");
        PartOf<QComboBox>(h.w, "comSubject")->setEditText("平纹");
        // A second sub-window in the same area makes the form inactive, which the application-wide
        // switch in the test above does not do.
        auto* other = h.area.addSubWindow(new QWidget);
        other->show();
        h.area.setActiveSubWindow(other);
        // Added while the form is inactive: a count of 3 afterwards shows that the list is read
        // again on return.
        m_db->addClass(3, "丝");
        h.area.setActiveSubWindow(h.sub);
        QCOMPARE(PartOf<QComboBox>(h.w, "ComClass")->currentText(), QString());
        QCOMPARE(PartOf<QComboBox>(h.w, "comSubject")->currentText(), QString());
        QCOMPARE(PartOf<QComboBox>(h.w, "ComClass")->count(), 3);
        QCOMPARE(h.shown(), QString("1 3"));
        QCOMPARE(PartOf<UsrText>(h.w, "UsrText1")->Text(), QString("1001"));
    }
};

QTEST_MAIN(TestFrmFind)
#include "moc_catalogue_fixture.cpp"
#include "support/moc_openedurls.cpp"
#include "tst_frmfind.moc"
