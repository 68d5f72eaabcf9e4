// Two desktops adding to a table at the same moment, on both back ends: the second waits
// until the first has committed and so gets the next id; a number stored meanwhile is
// seen; a server refuses a second row with an id that is taken.
#include "data/currentdb.h"
#include "data/newrow.h"
#include "data/transaction.h"
#include "platform/dberror.h"
#include "support/backends.h"
#include "support/errorof.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

// One desktop's add: inside a transaction, the next id, then the row with it.
qlonglong addFabric(clsCurrentDb& db, const QString& number,
                    const std::function<void()>& beforeCommit = {}) {
    Transaction tx(db.database());
    const qlonglong id =
        NextIdForAdding(db.database(), QStringLiteral("tblProduct"), QStringLiteral("id"));
    db.ExeSql(QStringLiteral("INSERT INTO \"tblProduct\" (\"id\", \"编号\") VALUES (?, ?)"),
              {id, number});
    if (beforeCommit)
        beforeCommit();
    tx.commit();
    return id;
}

} // namespace

class TstNewRow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_location;

private slots:
    void initTestCase_data() { AddBackendRows(); }
    void init() {
        UseBackendOfThisRow();
        m_dir = std::make_unique<QTemporaryDir>();
        m_location = NewTestDatabase(m_dir->path(), {});
    }

    // The first desktop has taken its id and not yet committed when the second starts:
    // the second waits for it, then takes the next one.
    void twoAddersAtOnce() {
        clsCurrentDb first(m_location);
        addFabric(first, QStringLiteral("A-1"));

        std::atomic<bool> secondStarted{false};
        std::atomic<bool> secondDone{false};
        std::atomic<qlonglong> secondId{0};
        QString secondError;
        std::thread second;
        const qlonglong firstId = addFabric(first, QStringLiteral("A-2"), [&] {
            second = std::thread([&] {
                clsCurrentDb db(m_location); // a connection of its own, on its own thread
                secondStarted = true;
                secondError = ErrorOf([&] { secondId = addFabric(db, QStringLiteral("B-1")); });
                secondDone = true;
            });
            while (!secondStarted)
                std::this_thread::yield();
            // Long enough for the second to have read a stale id, were it not held off.
            QTest::qWait(400);
            QVERIFY(!secondDone);
        });
        second.join();
        QCOMPARE(secondError, NoError);
        QCOMPARE(firstId, 2);
        QCOMPARE(secondId.load(), 3);

        clsCurrentDb check(m_location);
        auto rs = check.OpenXMl(QStringLiteral("select * from tblProduct"));
        QCOMPARE(rs->RecordCount(), 3);
        QStringList seen;
        for (int row = 0; row < 3; ++row)
            seen << rs->valueAt(row, rs->fieldIndex(QStringLiteral("id"))).toString() +
                        QLatin1Char(':') +
                        rs->valueAt(row, rs->fieldIndex(QStringLiteral("编号"))).toString();
        QCOMPARE(seen, (QStringList{QStringLiteral("1:A-1"), QStringLiteral("2:A-2"),
                                    QStringLiteral("3:B-1")}));
    }

    void numbersAsStoredNow() {
        clsCurrentDb first(m_location);
        clsCurrentDb second(m_location);
        addFabric(first, QStringLiteral("F-7"));
        Transaction tx(second.database());
        NextIdForAdding(second.database(), QStringLiteral("tblProduct"), QStringLiteral("id"));
        QVERIFY(TableHoldsValue(second.database(), QStringLiteral("tblProduct"),
                                QStringLiteral("编号"), QStringLiteral("F-7")));
        QVERIFY(!TableHoldsValue(second.database(), QStringLiteral("tblProduct"),
                                 QStringLiteral("编号"), QStringLiteral("F-8")));
    }

    void idsOnlyInsideATransaction() {
        clsCurrentDb db(m_location);
        QVERIFY(ErrorOf([&] {
                    NextIdForAdding(db.database(), QStringLiteral("tblClass"),
                                    QStringLiteral("id"));
                }).contains(QStringLiteral("事务")));
    }

    // The server's layout holds one row per id in the tables the windows give ids to.
    void aServerRefusesATakenId_data() {
        QTest::addColumn<QString>("table");
        QTest::newRow("tblProduct") << QStringLiteral("tblProduct");
        QTest::newRow("tblClass") << QStringLiteral("tblClass");
        QTest::newRow("tblSubject") << QStringLiteral("tblSubject");
    }
    void aServerRefusesATakenId() {
        if (BackendInUse() == Backend::SQLite)
            QSKIP("a file keeps what an old database holds, two rows of one id included");
        QFETCH(QString, table);
        clsCurrentDb db(m_location);
        const QString insert = QStringLiteral("INSERT INTO \"%1\" (\"id\") VALUES (5)").arg(table);
        db.ExeSql(insert);
        const QString error = ErrorOf([&] { db.ExeSql(insert); });
        QVERIFY2(error.startsWith(QStringLiteral("该值已存在,不能重复")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TstNewRow)
#include "tst_newrow.moc"
