/*
 * Checks a toolbar of six buttons in its three states: idle (0), adding (1) and editing (2). A
 * host window records the events the bar raises and, on Save, answers through SaveStatic whether
 * the save went through, after which the bar returns to idle or stays where it was. Tests reach a
 * button in two ways: by emitting its clicked signal, which skips the enabled check, or by a
 * simulated mouse click, which a disabled button ignores. Where a message may appear, scripted
 * dialogs take its place, so its text can be compared and its answer queued beforehand.
 */
#include "controls/usrbar.h"
#include "data/session.h"
#include "platform/dberror.h"
#include "platform/twips.h"
#include "support/parts.h"
#include "support/scripteddialogs.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {
// A window hosting the toolbar the way the catalogue windows do; it records the events
// in the order they arrive and answers Save with a chosen flag.
struct Host {
    // The bar receives this session at construction, and deleteRefusedBelowLevelOne expects a
    // later logIn on it to count. Members are destroyed in reverse order, so the window deletes
    // its child bar while the session still exists.
    Session session{QString(), UserLevel::SuperAdministrator};
    QWidget window;
    UsrBar* bar = new UsrBar(session, &window);
    QStringList events;
    bool saveResult = true;
    // Minus one matches no state, so a Save handler that never ran cannot pass for one that ran
    // while idle.
    int stateSeenBySave = -1;
    bool throwInSave = false;

    Host() {
        QObject::connect(bar, &UsrBar::AddNew, [this] { events << "AddNew"; });
        QObject::connect(bar, &UsrBar::Cancel, [this] { events << "Cancel"; });
        QObject::connect(bar, &UsrBar::DelData, [this] { events << "DelData"; });
        QObject::connect(bar, &UsrBar::Edit, [this] { events << "Edit"; });
        QObject::connect(bar, &UsrBar::CloseForm, [this] { events << "CloseForm"; });
        // The state is read before the answer is given, and SaveStatic comes before the throw, so
        // throwInSave produces a handler that has already reported its result and then fails.
        QObject::connect(bar, &UsrBar::Save, [this] {
            events << "Save";
            stateSeenBySave = bar->CurrentSate();
            bar->SaveStatic(saveResult);
            if (throwInSave)
                throw DbError(QStringLiteral("disk I/O error"));
        });
    }

    // Compares the whole caption and returns null when none fits, so a caption listed in
    // stateTable_data must be one of the six that createdState verifies.
    QPushButton* button(const QString& caption) const {
        for (QPushButton* b : bar->findChildren<QPushButton*>())
            if (b->text() == caption)
                return b;
        return nullptr;
    }

    // "1" enabled / "0" disabled for 新增 编辑 删除 保存 取消 关闭.
    QString enabled() const {
        // The position in the string is the button's place in the list below: index 3 is 保存, so
        // "111011" means that everything except 保存 is on.
        QString s;
        for (QPushButton* b :
             {PartOf<QPushButton>(bar, "IsBAddNew"), PartOf<QPushButton>(bar, "IsBEdit"),
              PartOf<QPushButton>(bar, "IsBDelData"), bar->IsBSave(), bar->IsBCancel(),
              PartOf<QPushButton>(bar, "IsBClose")})
            s += b->isEnabled() ? '1' : '0';
        return s;
    }

    // The click as the button's own handler sees it, whether or not the button is enabled.
    void press(QPushButton* b) { emit b->clicked(); }

    // Reaches the state through the bar's own buttons, then drops the AddNew or Edit this raised,
    // so a test sees just the events it causes itself. Idle needs no press because a new bar
    // starts there.
    void enterState(int state) {
        if (state == UsrBar::Adding)
            press(PartOf<QPushButton>(bar, "IsBAddNew"));
        else if (state == UsrBar::Editing)
            press(PartOf<QPushButton>(bar, "IsBEdit"));
        events.clear();
    }
};
} // namespace

class TestUsrBar : public QObject {
    Q_OBJECT

private slots:
    void createdState() {
        Host h;
        QCOMPARE(h.bar->CurrentSate(), 0);
        QCOMPARE(h.enabled(), QString("111011"));
        const QStringList captions{"新增", "编辑", "删除", "保存", "取消", "关闭"};
        // Positions in twips: each button is 735 wide and the next starts 840 further on, which
        // leaves a gap of 105. The last one ends at 4200 + 735 = 4935, the width that fixedSize
        // expects.
        const QList<int> lefts{0, 840, 1680, 2520, 3360, 4200};
        for (int i = 0; i < captions.size(); ++i) {
            QPushButton* b = h.button(captions[i]);
            QVERIFY2(b, qPrintable(captions[i]));
            QVERIFY(b->isFlat());
            QCOMPARE(b->geometry(), twipsRect(lefts[i], 0, 735, 300));
        }
        QCOMPARE(PartOf<QPushButton>(h.bar, "IsBAddNew")->objectName(), QString("IsBAddNew"));
        QCOMPARE(PartOf<QPushButton>(h.bar, "IsBClose")->objectName(), QString("IsBClose"));
    }

    // Three states by six outcomes give 18 rows. Some press a button that is disabled in that
    // state, such as 新增 while adding, because the handler's own behaviour is fixed too, not just
    // what the mouse can reach.
    void stateTable_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("saveFlag");
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("buttons");

        // Both arrays are indexed by the state number, so their order must follow 0 idle, 1
        // adding, 2 editing.
        const char* names[] = {"idle", "adding", "editing"};
        const QString formOf[] = {"111011", "000111", "000111"};
        for (int from = 0; from < 3; ++from) {
            const QByteArray f = names[from];
            QTest::newRow(f + " 新增") << from << "新增" << true << "AddNew" << 1 << "000111";
            QTest::newRow(f + " 编辑") << from << "编辑" << true << "Edit" << 2 << "000111";
            // Deleting keeps the state but turns 保存 off, so "000111" becomes "000011". In idle 保存
            // is off already and the string stays "111011".
            QString afterDelete = formOf[from];
            afterDelete[3] = '0';
            QTest::newRow(f + " 删除")
                << from << "删除" << true << "DelData" << from << afterDelete;
            QTest::newRow(f + " 保存 ok") << from << "保存" << true << "Save" << 0 << "111011";
            QTest::newRow(f + " 保存 refused")
                << from << "保存" << false << "Save" << from << formOf[from];
            QTest::newRow(f + " 取消") << from << "取消" << true << "Cancel" << 0 << "111011";
        }
    }

    void stateTable() {
        QFETCH(int, from);
        QFETCH(QString, button);
        QFETCH(bool, saveFlag);
        QFETCH(QString, event);
        QFETCH(int, to);
        QFETCH(QString, buttons);

        ScopedScriptedDialogs dialogs;
        Host h;
        h.enterState(from);
        h.saveResult = saveFlag;
        h.press(h.button(button));

        QCOMPARE(h.events, QStringList{event});
        QCOMPARE(h.bar->CurrentSate(), to);
        QCOMPARE(h.enabled(), buttons);
        QVERIFY(dialogs->shown.empty());
        if (event == "Save")
            QCOMPARE(h.stateSeenBySave, from); // the state changes only after the handler
    }

    // Uses real mouse clicks, so the second click on 保存 works only if the refused save left that
    // button enabled.
    void refusedSaveThenSaveAgain() {
        Host h;
        QTest::mouseClick(PartOf<QPushButton>(h.bar, "IsBAddNew"), Qt::LeftButton);
        h.saveResult = false;
        QTest::mouseClick(h.bar->IsBSave(), Qt::LeftButton);
        QCOMPARE(h.bar->CurrentSate(), 1);
        QCOMPARE(h.enabled(), QString("000111"));
        h.saveResult = true;
        QTest::mouseClick(h.bar->IsBSave(), Qt::LeftButton);
        QCOMPARE(h.stateSeenBySave, 1); // saved in the same mode
        QCOMPARE(h.bar->CurrentSate(), 0);
        QCOMPARE(h.enabled(), QString("111011"));
        QCOMPARE(h.events, (QStringList{"AddNew", "Save", "Save"}));
    }

    void saveFlagIsKeptUntilNextSaveStatic() {
        // A Save handler that forgets SaveStatic leaves the last flag in force.
        Host h;
        // Drops the host's own Save handler, which would otherwise call SaveStatic on each click
        // and hide the flag set by the test.
        QObject::disconnect(h.bar, &UsrBar::Save, nullptr, nullptr);
        h.bar->SaveStatic(false);
        QTest::mouseClick(PartOf<QPushButton>(h.bar, "IsBEdit"), Qt::LeftButton);
        QTest::mouseClick(h.bar->IsBSave(), Qt::LeftButton);
        QCOMPARE(h.bar->CurrentSate(), 2);
        h.bar->SaveStatic(true);
        QTest::mouseClick(h.bar->IsBSave(), Qt::LeftButton);
        QCOMPARE(h.bar->CurrentSate(), 0);
    }

    void failingSaveHandlerKeepsTheForm() {
        // The handler said "saved" and then failed: the error is shown once and the
        // toolbar stays in its adding form.
        ScopedScriptedDialogs dialogs;
        Host h;
        QTest::mouseClick(PartOf<QPushButton>(h.bar, "IsBAddNew"), Qt::LeftButton);
        // The host still answers true before it throws, so a bar that looked at the flag alone
        // would go back to idle here.
        h.throwInSave = true;
        QTest::mouseClick(h.bar->IsBSave(), Qt::LeftButton);
        QCOMPARE(dialogs->messages(), QStringList{"disk I/O error"});
        QCOMPARE(h.bar->CurrentSate(), 1);
        QCOMPARE(h.enabled(), QString("000111"));
    }

    // In idle 保存 is off, and once 新增 has been clicked 编辑 and 删除 are off as well. Of the four
    // clicks only the second one raises an event.
    void disabledButtonsIgnoreTheMouse() {
        Host h;
        QTest::mouseClick(h.bar->IsBSave(), Qt::LeftButton);
        QTest::mouseClick(PartOf<QPushButton>(h.bar, "IsBAddNew"), Qt::LeftButton);
        QTest::mouseClick(PartOf<QPushButton>(h.bar, "IsBEdit"), Qt::LeftButton);
        QTest::mouseClick(PartOf<QPushButton>(h.bar, "IsBDelData"), Qt::LeftButton);
        QCOMPARE(h.events, QStringList{"AddNew"});
        QCOMPARE(h.bar->CurrentSate(), 1);
    }

    void addLock() {
        Host h;
        // With the lock on, a click on 新增 still raises AddNew and turns that button off, but the
        // bar stays in state 0 and the others keep their idle form.
        h.bar->AddNewEnable();
        QTest::mouseClick(PartOf<QPushButton>(h.bar, "IsBAddNew"), Qt::LeftButton);
        QCOMPARE(h.events, QStringList{"AddNew"});
        QCOMPARE(h.bar->CurrentSate(), 0);
        QCOMPARE(h.enabled(), QString("011011"));
        // The lock is never cleared: after 取消 re-enables 新增 it still only raises AddNew.
        QTest::mouseClick(h.bar->IsBCancel(), Qt::LeftButton);
        QTest::mouseClick(PartOf<QPushButton>(h.bar, "IsBAddNew"), Qt::LeftButton);
        QCOMPARE(h.bar->CurrentSate(), 0);
        QCOMPARE(h.enabled(), QString("011011"));
    }

    void deleteRefusedBelowLevelOne_data() {
        QTest::addColumn<QString>("level");
        QTest::newRow("administrator") << "2";
        QTest::newRow("ordinary user") << "3";
        QTest::newRow("no login") << "";
    }

    void deleteRefusedBelowLevelOne() {
        QFETCH(QString, level);
        ScopedScriptedDialogs dialogs;
        Host h;
        // The login changes after the bar was built, so the level has to be looked up at the time
        // of the click rather than remembered from construction.
        h.session.logIn(QString(), UserLevelOf(level));
        // Editing is chosen because 保存 is on there: an accepted delete would turn it off and give
        // "000011", so "000111" shows that the refusal came first.
        h.enterState(UsrBar::Editing);
        h.press(PartOf<QPushButton>(h.bar, "IsBDelData"));
        QVERIFY(h.events.isEmpty());
        QCOMPARE(dialogs->messages(), QStringList{"你没有权限删除"});
        QCOMPARE(dialogs->shown.front().style, 64);
        QCOMPARE(dialogs->shown.front().title, QString("-"));
        QCOMPARE(h.bar->CurrentSate(), 2);
        QCOMPARE(h.enabled(), QString("000111")); // 保存 stays on
    }

    void delInfo_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("prompt");
        // The queued answer 7 is the one the "no" row uses, yet the result is true: with an empty
        // name the answer is not consulted.
        QTest::newRow("empty: no question") << "" << 7 << true << "";
        QTest::newRow("yes") << "编号:1001" << 6 << true << "您确定要删除 编号:1001 的信息?";
        QTest::newRow("no") << "名称:棉" << 7 << false << "您确定要删除 名称:棉 的信息?";
    }

    void delInfo() {
        QFETCH(QString, name);
        QFETCH(int, answer);
        QFETCH(bool, result);
        QFETCH(QString, prompt);
        ScopedScriptedDialogs dialogs;
        dialogs->messageAnswers.push_back(answer);
        const Session session;
        UsrBar bar(session);
        QCOMPARE(bar.DelInfo(name), result);
        if (prompt.isEmpty()) {
            QVERIFY(dialogs->shown.empty());
        } else {
            QCOMPARE(dialogs->messages(), QStringList{prompt});
            QCOMPARE(dialogs->shown.front().style, 36);
        }
    }

    void fixedSize() {
        const Session session;
        QWidget w;
        UsrBar* bar = new UsrBar(session, &w);
        // A request for another size has to snap back: 4935 is the right edge of the last button,
        // and 305 is the button height of 300 plus 5.
        bar->resize(twipsSize(6000, 1000));
        QCOMPARE(bar->size(), twipsSize(4935, 305));
        QCOMPARE(bar->size(), QSize(twips(4200 + 735), twips(300 + 5)));
    }

    // The window is a member of Host, so closing it may hide it but must not delete it. Closing
    // while adding raises CloseForm without a Cancel before it.
    void closeRaisesCloseFormThenClosesTheWindow() {
        auto* h = new Host;
        h->window.show();
        QTest::mouseClick(PartOf<QPushButton>(h->bar, "IsBAddNew"), Qt::LeftButton);
        QTest::mouseClick(PartOf<QPushButton>(h->bar, "IsBClose"), Qt::LeftButton);
        QCOMPARE(h->events, (QStringList{"AddNew", "CloseForm"}));
        QVERIFY(!h->window.isVisible());
        delete h;
    }

    void closeInsideTheMainWindowClosesOnlyTheSubWindow() {
        const Session session;
        QMdiArea area;
        auto* form = new QWidget;
        auto* bar = new UsrBar(session, form);
        QMdiSubWindow* sub = area.addSubWindow(form);
        // The subwindow may be deleted by closing or merely hidden until a later deletion, so the
        // guarded pointer accepts both outcomes without touching a dead object.
        QPointer<QMdiSubWindow> guard(sub);
        area.show();
        sub->show();
        QTest::mouseClick(PartOf<QPushButton>(bar, "IsBClose"), Qt::LeftButton);
        QVERIFY(area.isVisible());
        QVERIFY(guard.isNull() || !guard->isVisible());
    }
};

QTEST_MAIN(TestUsrBar)
#include "tst_usrbar.moc"
