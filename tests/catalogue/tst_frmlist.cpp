/*
 * Drives the two name lists, raw materials and weaves, through their real window and checks what
 * ends up in the database as well as on screen. Each case gets its own CatalogueDb from init(),
 * puts in the rows it needs and then builds a ListHost, because the window reads its table while
 * it opens. From there clicks and typed text go through the toolbar, and the stored rows, list
 * items, toolbar state and recorded dialogs are compared. A bool named subject picks the list
 * where one test body serves both. Where dialogs are scripted, they are set before the window
 * opens, as opening can already show a message.
 */
#include "catalogue_fixture.h"
#include "support/parts.h"

#include "catalogue/frmlist.h"
#include "controls/usrbar.h"
#include "data/currentdb.h"
#include "data/serverdb.h"
#include "data/workspace.h"
#include "forms/formhelpers.h"
#include "platform/twips.h"
#include "support/scripteddialogs.h"
#include "support/tcpproxy.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <atomic>
#include <libpq-fe.h>
#include <thread>

namespace {

// A list window inside an MDI area, as the main window shows it.
struct ListHost : MdiHost<FrmList> {
    ListHost(Workspace& ws, bool subject)
        : MdiHost(subject ? FrmList::createSubjectList(ws) : FrmList::createClassList(ws),
                  QSize(900, 600)) {}

    UsrBar* bar() const { return PartOf<UsrBar>(w, "usrBar1"); }
    // Sends a real press and release to the button, so a disabled one does not react, just as for
    // a user.
    void click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

    // Runs from the first row to the last, so that comparing with this list checks the order as
    // well as the contents.
    QStringList items() const {
        QStringList out;
        for (int i = 0; i < PartOf<QListWidget>(w, "lvw")->count(); ++i)
            out << PartOf<QListWidget>(w, "lvw")->item(i)->text();
        return out;
    }
    // visualItemRect() answers in the viewport's coordinates, and an item view takes its mouse
    // events there, so the click goes to the viewport and not to the list itself. The row must
    // exist and be scrolled into view.
    void clickItem(int row) {
        QListWidgetItem* item = PartOf<QListWidget>(w, "lvw")->item(row);
        const QRect r = PartOf<QListWidget>(w, "lvw")->visualItemRect(item);
        QTest::mouseClick(PartOf<QListWidget>(w, "lvw")->viewport(), Qt::LeftButton, {},
                          r.center());
    }
    // The text has to be set after the first click, because 新增 empties the box. Whether the save
    // went through is left to the caller, which lets the refusal cases use this too.
    void add(const QString& name) {
        click(PartOf<QPushButton>(bar(), "IsBAddNew"));
        PartOf<QLineEdit>(w, "txtClassName")->setText(name);
        click(bar()->IsBSave());
    }
};

// The test's dialogs, whose busy cursor another thread can look at while the window waits.
struct WatchedDialogs : ScriptedDialogs {
    // Written by the thread that runs the window and read by the watching thread, hence atomic.
    // The test reads busyCursor on its own thread instead, after the watcher has ended.
    std::atomic<bool> busy{false};
    // Hands the call to the base class first, so that its own handling still takes place, then
    // publishes the same value for the watcher.
    void waiting(bool on) override {
        ScriptedDialogs::waiting(on);
        busy = on;
    }
};

} // namespace

// One object runs the cases one after another, and m_db belongs to the case being run. Qt Test
// calls init() before and cleanup() after each data row, so each row works on a CatalogueDb of its
// own.
class TestFrmList : public QObject {
    Q_OBJECT

    CatalogueDb* m_db = nullptr;

    // Which of the two lists a case runs on.
    void addListColumn() { QTest::addColumn<bool>("subject"); }
    // The cases need the same two columns from either table, an id and a name. These helpers turn
    // the bool into the right names, so a test body need not branch on it.
    QString table(bool subject) const { return subject ? "tblSubject" : "tblClass"; }
    QString column(bool subject) const { return subject ? "组织" : "原料名称"; }
    void addRow(bool subject, const QVariant& id, const QVariant& name) {
        subject ? m_db->addSubject(id, name) : m_db->addClass(id, name);
    }
    // Reads the table and not the window, as strings like "2|棉". The cases expect rows in the
    // order they were added: ids 9, 2, 5 stay that way, with the new 6 behind them.
    QStringList stored(bool subject) { return m_db->rows(table(subject), {"id", column(subject)}); }

private slots:
    // Rows added here are Qt Test's global data: a case runs once for each backend row, multiplied
    // by the rows of its own _data function.
    void initTestCase_data() { AddBackendRows(); }
    // The backend has to be chosen before CatalogueDb is built on it. This login has the right to
    // delete; cases about refused rights log in again with a lower level before they open the
    // window.
    void init() {
        UseBackendOfThisRow();
        m_db = new CatalogueDb;
        m_db->logIn(UserLevel::SuperAdministrator);
    }
    // Runs after a failed check too. A failing QCOMPARE returns from the case, so its local
    // ListHost is already destroyed when the database goes.
    void cleanup() {
        delete m_db;
        m_db = nullptr;
    }

    // The label and the stored column are separate names: the weave window shows 组织名称 while its
    // column is 组织. For raw materials both are 原料名称.
    void definitions_data() {
        QTest::addColumn<bool>("subject");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("label");
        QTest::newRow("raw material") << false << "frmClass"
                                      << "原料信息管理"
                                      << "原料名称";
        QTest::newRow("weave") << true << "frmSubject"
                               << "组织信息管理"
                               << "组织名称";
    }

    void definitions() {
        QFETCH(bool, subject);
        QFETCH(QString, objectName);
        QFETCH(QString, caption);
        QFETCH(QString, label);
        ListHost h(m_db->workspace(), subject);
        QCOMPARE(h.w->objectName(), objectName);
        QCOMPARE(h.w->windowTitle(), caption);
        QCOMPARE(PartOf<QLabel>(h.w, "Label1")->text(), label);
        QCOMPARE(PartOf<QLineEdit>(h.w, "txtClassName")->property("Tag").toString(), QString("1"));
        QCOMPARE(h.bar()->objectName(), QString("usrBar1"));
        QCOMPARE(h.bar()->CurrentSate(), 0);
        // Loaded into its place: the client area of the main window.
        QCOMPARE(h.sub->geometry(), QRect(QPoint(0, 0), h.area.viewport()->size()));
        // The list starts right below the toolbar.
        QCOMPARE(PartOf<QListWidget>(h.w, "lvw")->y(), h.bar()->y() + h.bar()->height());
    }

    void listShowsEveryRowOnceByIdWithIcons_data() {
        addListColumn();
        QTest::newRow("raw material") << false;
        QTest::newRow("weave") << true;
    }

    void listShowsEveryRowOnceByIdWithIcons() {
        QFETCH(bool, subject);
        addRow(subject, 3, "棉");
        addRow(subject, 1, "麻");
        // Same id as the first row: left out. Only an old file holds such a row: a server's
        // layout keeps ids unique.
        if (BackendInUse() == Backend::SQLite)
            addRow(subject, 3, "丝");
        addRow(subject, 2, "毛");
        ListHost h(m_db->workspace(), subject);
        // The list keeps the order in which the rows were added, ids 3, 1, 2, and does not sort
        // them. On SQLite the second row with id 3, 丝, gives way to the first, so one expected
        // list fits both situations.
        QCOMPARE(h.items(), (QStringList{"棉", "麻", "毛"}));
        for (int i = 0; i < PartOf<QListWidget>(h.w, "lvw")->count(); ++i)
            QVERIFY(!PartOf<QListWidget>(h.w, "lvw")->item(i)->icon().isNull());
        // An item carries its id as the letter a followed by the number, so id 3 is kept as "a3".
        QCOMPARE(PartOf<QListWidget>(h.w, "lvw")->item(0)->data(Qt::UserRole).toString(),
                 QString("a3"));
    }

    // Row 0 has id 7 and row 1 id 12, so neither a row number nor the first id can pass for the
    // selected one. Before a click the selected id is empty.
    void clickTakesNameAndId() {
        m_db->addClass(7, "涤纶");
        m_db->addClass(12, "锦纶");
        ListHost h(m_db->workspace(), false);
        QCOMPARE(h.w->selectedId(), QString());
        h.clickItem(1);
        QCOMPARE(PartOf<QLineEdit>(h.w, "txtClassName")->text(), QString("锦纶"));
        QCOMPARE(h.w->selectedId(), QString("12"));
        QCOMPARE(h.w->property("Tag").toString(), QString("12"));
        // 新增 empties the box but keeps the selected id.
        h.click(PartOf<QPushButton>(h.bar(), "IsBAddNew"));
        QCOMPARE(PartOf<QLineEdit>(h.w, "txtClassName")->text(), QString());
        QCOMPARE(h.w->selectedId(), QString("12"));
    }

    // The new id comes from the last row, not from the highest id: after 9, 2, 5 the next is 6,
    // where the highest plus one would be 10. An empty table starts at 1.
    void addGivesLastIdPlusOne_data() {
        addListColumn();
        QTest::addColumn<QVariantList>("ids");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty table") << false << QVariantList{} << "1";
        QTest::newRow("last row 5, a higher id before it") << false << QVariantList{9, 2, 5} << "6";
        QTest::newRow("weave, last row 5") << true << QVariantList{9, 5} << "6";
        QTest::newRow("last row lower than the first") << true << QVariantList{4, 1} << "2";
    }

    void addGivesLastIdPlusOne() {
        QFETCH(bool, subject);
        QFETCH(QVariantList, ids);
        QFETCH(QString, expected);
        // Built beside the inserts, so that the final comparison covers the old rows too: ids 9,
        // 2, 5 give 9|名0, 2|名1, 5|名2, and the add must leave them as they are.
        QStringList before;
        for (int i = 0; i < ids.size(); ++i) {
            addRow(subject, ids[i], QString("名%1").arg(i));
            before << QString("%1|名%2").arg(ids[i].toString()).arg(i);
        }
        ScopedScriptedDialogs dialogs;
        ListHost h(m_db->workspace(), subject);
        h.add("新名");
        QVERIFY(dialogs->shown.empty());
        QCOMPARE(stored(subject), before + QStringList{expected + "|新名"});
        QCOMPARE(h.items().last(), QString("新名"));
        QCOMPARE(h.bar()->CurrentSate(), 0);
    }

    void duplicateNameRefused_data() {
        addListColumn();
        QTest::addColumn<QString>("message");
        QTest::newRow("raw material") << false << "您选择的原料信息重复";
        QTest::newRow("weave") << true << "您选择的组织信息重复";
    }

    // A refused duplicate ends the adding, unlike an empty name, which leaves the toolbar adding.
    // A further attempt therefore starts with 新增 again, as add() does.
    void duplicateNameRefused() {
        QFETCH(bool, subject);
        QFETCH(QString, message);
        addRow(subject, 1, "Cotton");
        addRow(subject, 2, "棉");
        ScopedScriptedDialogs dialogs;
        ListHost h(m_db->workspace(), subject);
        h.add("棉");
        QCOMPARE(dialogs->messages(), QStringList{message});
        QCOMPARE(dialogs->shown.front().style, 64);
        QCOMPARE(stored(subject), (QStringList{"1|Cotton", "2|棉"}));
        // The toolbar returns to idle all the same.
        QCOMPARE(h.bar()->CurrentSate(), 0);
        QVERIFY(PartOf<QPushButton>(h.bar(), "IsBAddNew")->isEnabled());
        QVERIFY(!h.bar()->IsBSave()->isEnabled());

        // Exact comparison: another case or a trailing blank is another name.
        dialogs->clear();
        h.add("cotton");
        h.add("棉 ");
        QVERIFY(dialogs->shown.empty());
        // The refused 棉 used up no id: cotton, the next add that goes through, gets 3 after the
        // last id 2, and 棉 with its blank gets 4.
        QCOMPARE(stored(subject), (QStringList{"1|Cotton", "2|棉", "3|cotton", "4|棉 "}));
    }

    // A name made of blanks counts as empty, and a blank here is also a tab or the ideographic
    // space U+3000, not just the ordinary space.
    void emptyNameThenCorrected_data() {
        addListColumn();
        QTest::addColumn<QString>("name");
        QTest::newRow("raw material, empty") << false << "";
        QTest::newRow("raw material, two blanks") << false << "  ";
        QTest::newRow("weave, a blank and a tab") << true << " \t";
        QTest::newRow("weave, ideographic blank") << true << QString::fromUtf8("\u3000");
    }

    // An empty name keeps the toolbar adding (state 1) with the focus in the box, so after typing
    // a name another 保存 is enough, without a second 新增.
    void emptyNameThenCorrected() {
        QFETCH(bool, subject);
        QFETCH(QString, name);
        ScopedScriptedDialogs dialogs;
        ListHost h(m_db->workspace(), subject);
        h.add(name);
        // Asks the top-level window for its focus child, which Qt remembers even while the window
        // is not active, so the check does not depend on activation.
        QCOMPARE(h.w->window()->focusWidget(), PartOf<QLineEdit>(h.w, "txtClassName"));
        QCOMPARE(dialogs->messages(), QStringList{"必填项,不允许为空!"});
        QCOMPARE(h.bar()->CurrentSate(), 1);
        QVERIFY(h.bar()->IsBSave()->isEnabled());
        QCOMPARE(stored(subject), QStringList{});
        PartOf<QLineEdit>(h.w, "txtClassName")->setText("羊毛");
        h.click(h.bar()->IsBSave());
        QCOMPARE(stored(subject), QStringList{"1|羊毛"});
        QCOMPARE(h.bar()->CurrentSate(), 0);

        // Renamed to blanks: refused alike, the name stays.
        dialogs->clear();
        // The table holds one row by now, so item 0 is 羊毛. It is selected before 编辑 because a
        // rename goes to the selected id.
        h.clickItem(0);
        h.click(PartOf<QPushButton>(h.bar(), "IsBEdit"));
        PartOf<QLineEdit>(h.w, "txtClassName")->setText(name);
        h.click(h.bar()->IsBSave());
        QCOMPARE(dialogs->messages(), QStringList{"必填项,不允许为空!"});
        QCOMPARE(stored(subject), QStringList{"1|羊毛"});
    }

    // The duplicate check belongs to adding; a rename may take a name that another row has. The
    // update goes by id, so where two rows share id 2 both change.
    void renameToAnExistingNameIsAccepted() {
        m_db->addSubject(1, "平纹");
        m_db->addSubject(2, "斜纹");
        // Sharing the id (only an old file can): renamed together, listed once.
        const bool shared = BackendInUse() == Backend::SQLite;
        if (shared)
            m_db->addSubject(2, "缎纹");
        ScopedScriptedDialogs dialogs;
        ListHost h(m_db->workspace(), true);
        h.clickItem(1);
        QCOMPARE(PartOf<QLineEdit>(h.w, "txtClassName")->text(), QString("斜纹"));
        h.click(PartOf<QPushButton>(h.bar(), "IsBEdit"));
        PartOf<QLineEdit>(h.w, "txtClassName")->setText("平纹");
        h.click(h.bar()->IsBSave());
        QVERIFY(dialogs->shown.empty());
        const QStringList expected =
            shared ? QStringList{"1|平纹", "2|平纹", "2|平纹"} : QStringList{"1|平纹", "2|平纹"};
        QCOMPARE(stored(true), expected);
        QCOMPARE(h.items(), (QStringList{"平纹", "平纹"}));
        QCOMPARE(h.bar()->CurrentSate(), 0);
    }

    // The network goes silent while the list opens, or while a rename waits for the row
    // another desktop holds: the busy cursor shows while the window waits, the read or the
    // save ends once the connection's reply limit has passed (short here: the location's
    // statement timeout is) with the lost-connection message, nothing is written, and the
    // cursor is back to normal.
    void aSilentNetworkEndsTheWait_data() {
        QTest::addColumn<QString>("gesture");
        QTest::newRow("opening the list") << "open";
        QTest::newRow("renaming") << "rename";
    }
    void aSilentNetworkEndsTheWait() {
        QFETCH(QString, gesture);
        if (BackendInUse() != Backend::PostgreSQL)
            QSKIP("a server's network");
        m_db->addSubject(1, "平纹");
        // Fields split at '/' count from 0, so section 3 is what follows the third slash. Cutting
        // that at the first '?' drops the options and leaves the bare database name.
        const QString database =
            m_db->path().section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
        // Stands between the window and the server, so the test can hold up the traffic without
        // touching the server. In the options below, %20 and %3D are an escaped blank and equals
        // sign: the server is given statement_timeout=500, in milliseconds.
        TcpProxy proxy(TestServer().socketFolder());
        // The window's workspace reaches the server through the proxy.
        Workspace ws(std::make_unique<clsCurrentDb>(proxy.location(
            database, QStringLiteral("options=-c%20statement_timeout%3D500&connect_timeout=2"))));
        // The second workspace has a session of its own, so it needs its own login, at the level
        // the fixture is logged in with.
        ws.session().logIn(QString(), m_db->session().level());
        // This connection goes straight to the server's socket and not through the proxy. It can
        // therefore hold the row, let it go and read the result while the window's traffic stands
        // still.
        const QByteArray info = QStringLiteral("host=%1 dbname=%2 user=postgres")
                                    .arg(TestServer().socketFolder(), database)
                                    .toUtf8();
        PGconn* other = PQconnectdb(info.constData());
        QCOMPARE(PQstatus(other), CONNECTION_OK);

        // SetDialogs() takes the ownership; the plain pointer is kept for the watcher and the
        // checks and must not be used once SetDialogs(nullptr) has been called.
        auto* dialogs = new WatchedDialogs;
        SetDialogs(std::unique_ptr<DialogService>(dialogs));
        {
            std::atomic<bool> waiting{true};
            std::atomic<bool> seenBusy{false};
            std::unique_ptr<std::thread> look;
            // The click or the opening blocks this thread until the wait is over, so another
            // thread has to look at the cursor meanwhile. It polls each millisecond and stops at
            // the first busy cursor it sees.
            const auto watchTheCursor = [&] {
                look = std::make_unique<std::thread>([&] {
                    while (waiting && !seenBusy) {
                        seenBusy = dialogs->busy.load();
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                });
            };
            std::unique_ptr<ListHost> h;
            if (gesture == QLatin1String("open")) {
                // Stalled before the window is built, because its constructor already reads the
                // list.
                proxy.stall();
                watchTheCursor();
                h = std::make_unique<ListHost>(ws, true);
                QVERIFY(h->items().isEmpty());
            } else {
                // For the rename the window opens and the row is chosen while traffic still flows;
                // just the save is to meet the silence.
                h = std::make_unique<ListHost>(ws, true);
                h->clickItem(0);
                h->click(PartOf<QPushButton>(h->bar(), "IsBEdit"));
                PartOf<QLineEdit>(h->w, "txtClassName")->setText("斜纹");
                PQclear(PQexec(other, "BEGIN"));
                // Locks the row for the other connection until its ROLLBACK, so the window's
                // update of the same row has to wait on the server.
                PQclear(PQexec(other, "SELECT * FROM \"tblSubject\" FOR UPDATE"));
                // The silence starts once the server has a session waiting on a lock, which means
                // the update has already arrived. Stalling earlier would hold back the request
                // itself and test a different wait.
                proxy.stallWhen(TestServer().waitsOnALock(database));
                watchTheCursor();
                h->click(h->bar()->IsBSave());
                PQclear(PQexec(other, "ROLLBACK"));
            }
            // Ends the watcher's loop even if it never saw a busy cursor; otherwise the join would
            // wait for ever.
            waiting = false;
            look->join();
            QVERIFY(seenBusy);
            QVERIFY(!dialogs->busyCursor);
            QVERIFY(!dialogs->messages().isEmpty());
            QVERIFY2(dialogs->messages().back().startsWith(ServerLostText),
                     qPrintable(dialogs->messages().back()));
            // Lets traffic pass again before the window is destroyed at the end of this block.
            proxy.flow();
        }
        SetDialogs(nullptr);
        // Read over the direct connection: the one row still has its old name, so the interrupted
        // rename left nothing behind.
        PGresult* names = PQexec(other, "SELECT \"组织\" FROM \"tblSubject\"");
        QCOMPARE(PQntuples(names), 1);
        QCOMPARE(QString::fromUtf8(PQgetvalue(names, 0, 0)), QStringLiteral("平纹"));
        PQclear(names);
        PQfinish(other);
        UseAsCurrentDb(&m_db->workspace().db()); // the fixture's again, as the case began
    }

    // Closing while a name is being added or changed asks first; nothing typed, nothing
    // asked.
    void closingWithTypedNameAsks_data() {
        // The answers follow the rows' names: 6 is yes, 7 is no and 2 is cancel.
        QTest::addColumn<QString>("mode"); // add, edit
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer"); // 0: no question expected
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("adding, yes saves") << "add"
                                           << "麻" << 6 << true << QStringList{"1|棉", "2|麻"};
        QTest::newRow("adding, no drops") << "add"
                                          << "麻" << 7 << true << QStringList{"1|棉"};
        QTest::newRow("adding, cancel stays") << "add"
                                              << "麻" << 2 << false << QStringList{"1|棉"};
        // A duplicate ends the adding, as its 保存 does: the name is in the list already.
        QTest::newRow("adding, yes refused duplicate") << "add"
                                                       << "棉" << 6 << true << QStringList{"1|棉"};
        QTest::newRow("adding, nothing typed") << "add"
                                               << "" << 0 << true << QStringList{"1|棉"};
        QTest::newRow("renaming, yes saves") << "edit"
                                             << "麻" << 6 << true << QStringList{"1|麻"};
        QTest::newRow("renaming, name unchanged") << "edit"
                                                  << "棉" << 0 << true << QStringList{"1|棉"};
    }
    void closingWithTypedNameAsks() {
        QFETCH(QString, mode);
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(QStringList, rows);
        m_db->addClass(1, "棉");
        ScopedScriptedDialogs dialogs;
        ListHost h(m_db->workspace(), false);
        // Gives the edit rows a selected id to rename. For the add rows it puts 棉 in the box,
        // which 新增 then empties, so "nothing typed" really starts from an empty box.
        h.clickItem(0);
        h.click(mode == u"add" ? PartOf<QPushButton>(h.bar(), "IsBAddNew")
                               : PartOf<QPushButton>(h.bar(), "IsBEdit"));
        PartOf<QLineEdit>(h.w, "txtClassName")->setText(typed);
        if (answer != 0)
            dialogs->messageAnswers = {answer};
        h.sub->close();
        QStringList expected;
        if (answer != 0)
            expected << UnsavedChangesQuestion;
        // One row types the name that is already stored. Yes leads to the usual save, whose
        // refusal then follows the question as a second message.
        if (mode == u"add" && typed == u"棉")
            expected << QStringLiteral("您选择的原料信息重复");
        QCOMPARE(dialogs->messages(), expected);
        // A closed window may be destroyed or just hidden; either counts.
        QCOMPARE(!h.sub || !h.sub->isVisible(), closed);
        QCOMPARE(stored(false), rows);
        if (!closed) {
            QCOMPARE(h.bar()->CurrentSate(), 1);
            QCOMPARE(PartOf<QLineEdit>(h.w, "txtClassName")->text(), typed);
        }
    }

    // Without a click there is no selected id, so the update has no row to go to. The save still
    // ends the editing and brings the toolbar back to idle.
    void renameWithoutSelectionChangesNothing() {
        m_db->addClass(1, "棉");
        ListHost h(m_db->workspace(), false);
        h.click(PartOf<QPushButton>(h.bar(), "IsBEdit"));
        PartOf<QLineEdit>(h.w, "txtClassName")->setText("麻");
        h.click(h.bar()->IsBSave());
        QCOMPARE(stored(false), QStringList{"1|棉"});
        QCOMPARE(h.bar()->CurrentSate(), 0);
    }

    // Deletion takes every row with the name in the box: 棉 removes ids 1 and 3 and leaves 2. A
    // name nobody has is still asked about and removes nothing.
    void deleteGoesByName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("shared name, both go") << "棉" << 6 << QStringList{"2|麻"};
        QTest::newRow("answered no") << "棉" << 7 << QStringList{"1|棉", "2|麻", "3|棉"};
        QTest::newRow("name nobody has") << "丝" << 6 << QStringList{"1|棉", "2|麻", "3|棉"};
    }

    void deleteGoesByName() {
        QFETCH(QString, name);
        QFETCH(int, answer);
        QFETCH(QStringList, left);
        m_db->addClass(1, "棉");
        m_db->addClass(2, "麻");
        m_db->addClass(3, "棉");
        ScopedScriptedDialogs dialogs;
        dialogs->messageAnswers.push_back(answer);
        ListHost h(m_db->workspace(), false);
        h.clickItem(2); // the second 棉: deletion does not go by the selected id
        PartOf<QLineEdit>(h.w, "txtClassName")->setText(name);
        h.click(PartOf<QPushButton>(h.bar(), "IsBDelData"));
        QCOMPARE(dialogs->messages(), QStringList{"您确定要删除 名称:" + name + " 的信息?"});
        QCOMPARE(dialogs->shown.front().style, 36);
        QCOMPARE(stored(false), left);
        // The list is compared by size with the rows left, so it must have followed the table
        // after the answer.
        QCOMPARE(h.items().size(), left.size());
    }

    // The refusal is the one message expected: the right is checked before the user is asked to
    // confirm.
    void deleteRefusedBelowLevelOne() {
        m_db->logIn(UserLevel::Administrator);
        m_db->addClass(1, "棉");
        ScopedScriptedDialogs dialogs;
        ListHost h(m_db->workspace(), false);
        h.clickItem(0);
        h.click(PartOf<QPushButton>(h.bar(), "IsBDelData"));
        QCOMPARE(dialogs->messages(), QStringList{"你没有权限删除"});
        QCOMPARE(stored(false), QStringList{"1|棉"});
    }

    // The refusal comes while the window opens, and the list stays empty although the table has a
    // row. The window may go only after events have been processed, hence QTRY_VERIFY.
    void ordinaryUserIsTurnedAway() {
        m_db->logIn(UserLevel::User);
        m_db->addClass(1, "棉");
        ScopedScriptedDialogs dialogs;
        ListHost h(m_db->workspace(), false);
        QCOMPARE(dialogs->messages(), QStringList{"权限不足,无法完成此动作!"});
        QCOMPARE(PartOf<QListWidget>(h.w, "lvw")->count(), 0);
        QTRY_VERIFY(h.sub.isNull() || !h.sub->isVisible());
    }

    // A failed read is reported once and leaves the window open, unlike a refused user, whose
    // window closes.
    void missingTableShowsTheErrorAndKeepsTheWindow() {
        m_db->exec("drop table \"tblSubject\"");
        ScopedScriptedDialogs dialogs;
        ListHost h(m_db->workspace(), true);
        QCOMPARE(dialogs->shown.size(), size_t(1));
        QVERIFY(h.w->isVisible());
    }
};

QTEST_MAIN(TestFrmList)
#include "moc_catalogue_fixture.cpp"
#include "tst_frmlist.moc"
