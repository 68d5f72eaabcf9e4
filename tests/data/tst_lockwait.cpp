// The wait for another program's lock on the database, as its observer sees it: the busy
// cursor's moments.
#include "data/currentdb.h"
#include "data/lockwait.h"
#include "data/schema.h"
#include "platform/useraction.h"
#include "support/errorof.h"
#include "support/otherprogram.h"
#include "support/scripteddialogs.h"
#include "support/shortlockwait.h"

#include <QTemporaryDir>
#include <QTest>
#include <optional>

class TstLockWait : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UseShortLockWait(); }
    void cleanup() { SetLockWaitObserver(nullptr); }

    // Two reads under another program's exclusive lock. Inside one action the first waits
    // and the observer hears the start and, before the read fails, the end; the second
    // gives up at once and is not told. Outside an action, or with waits turned off, the
    // reads wait (or not) without a word.
    void observerHearsOneWaitPerAction_data() {
        QTest::addColumn<bool>("inAction");
        QTest::addColumn<bool>("noWait");
        QTest::addColumn<QList<bool>>("told");
        QTest::newRow("one action") << true << false << QList<bool>{true, false};
        QTest::newRow("outside any action") << false << false << QList<bool>{};
        QTest::newRow("waits turned off") << true << true << QList<bool>{};
    }
    void observerHearsOneWaitPerAction() {
        QFETCH(bool, inAction);
        QFETCH(bool, noWait);
        QFETCH(QList<bool>, told);
        QTemporaryDir dir;
        const QString path = dir.filePath("Data.db");
        CreateDatabase(path, {});
        QList<bool> heard;
        SetLockWaitObserver([&](bool waiting) { heard << waiting; });
        ScopedScriptedDialogs dialogs;
        {
            clsCurrentDb db(path);
            QVERIFY(db.isOpen());
            const OtherProgram other(path, QStringLiteral("BEGIN EXCLUSIVE"));
            std::optional<UserActionScope> action;
            if (inAction)
                action.emplace();
            std::optional<NoLockWait> quick;
            if (noWait)
                quick.emplace();
            QVERIFY(ErrorOf([&] { db.OpenXMl("tblUser"); }).contains("locked"));
            QCOMPARE(heard, told); // the end is told before the read fails
            QVERIFY(ErrorOf([&] { db.OpenXMl("tblUser"); }).contains("locked"));
            QCOMPARE(heard, told);
        }
        QCOMPARE(heard, told);
        QVERIFY(dialogs->shown.empty());
        QCOMPARE(dialogs->waits, 0); // the data layer shows no cursor itself
    }
};

QTEST_GUILESS_MAIN(TstLockWait)
#include "tst_lockwait.moc"
