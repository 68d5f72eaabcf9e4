// A database on a PostgreSQL server when things go wrong: a network that breaks while a
// save waits, a server that ends the session of an idle desktop, a copy stopped in the
// middle. The network is a proxy of the test's own (support/tcpproxy.h) in front of the
// run's server.
#include "analysis/classify.h"
#include "data/copydatabase.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "platform/dberror.h"
#include "support/errorof.h"
#include "support/pgtest.h"
#include "support/tcpproxy.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// A libpq connection of the test's own to a database of the run's server, beside the
// program's: the other desktop.
class OtherDesktop {
public:
    explicit OtherDesktop(const QString& database) {
        const QByteArray conninfo = QStringLiteral("host=%1 dbname=%2 user=postgres")
                                        .arg(TestServer().socketFolder(), database)
                                        .toUtf8();
        m_conn = PQconnectdb(conninfo.constData());
        if (PQstatus(m_conn) != CONNECTION_OK)
            qFatal("other desktop: %s", PQerrorMessage(m_conn));
    }
    ~OtherDesktop() { PQfinish(m_conn); }
    OtherDesktop(const OtherDesktop&) = delete;
    OtherDesktop& operator=(const OtherDesktop&) = delete;

    void exec(const QString& sql) {
        PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
        const ExecStatusType s = PQresultStatus(r);
        const QString error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
            qFatal("other desktop: %s: %s", qPrintable(sql), qPrintable(error));
    }
    QString value(const QString& sql) {
        PGresult* r = PQexec(m_conn, sql.toUtf8().constData());
        const QString v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0
                              ? QString::fromUtf8(PQgetvalue(r, 0, 0))
                              : QStringLiteral("<none>");
        PQclear(r);
        return v;
    }

private:
    PGconn* m_conn = nullptr;
};

QString databaseOf(const QString& location) {
    return location.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
}

// Whether any table or view of the layout is in the database.
bool holdsLayout(const QString& database) {
    OtherDesktop look(database);
    return look.value(QStringLiteral("SELECT count(*) FROM pg_class WHERE relname IN ('tblUser', "
                                     "'tbl线缝', 'viw单缝') AND relnamespace = "
                                     "'public'::regnamespace")) != QLatin1String("0");
}

} // namespace

class TstServerFaults : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { SetCurrentDb(nullptr); }

    // The network breaks while a save waits for a row another desktop holds. The server
    // goes on with the save once the row is free, so the program cannot know the outcome:
    // it says so, and an add is never sent a second time.
    void networkBreaksWhileASaveWaits_data() {
        QTest::addColumn<bool>("adding");
        QTest::newRow("edit") << false;
        QTest::newRow("add") << true;
    }
    void networkBreaksWhileASaveWaits() {
        QFETCH(bool, adding);
        const QString location = TestServer().createDatabase();
        CreateDatabase(location, {});
        const QString database = databaseOf(location);
        OtherDesktop other(database);
        other.exec(QStringLiteral("INSERT INTO \"tblClass\" (id, \"原料名称\") VALUES (1, '棉')"));

        TcpProxy proxy(TestServer().socketFolder());
        SetCurrentDb(std::make_unique<clsCurrentDb>(proxy.location(database)));
        auto rs = CurrentDb().OpenXMl(QStringLiteral("tblClass"));
        QCOMPARE(rs->RecordCount(), 1);
        if (adding) {
            rs->AddNew();
            rs->setValue(QStringLiteral("id"), 2);
        }
        rs->setValue(QStringLiteral("原料名称"), QStringLiteral("麻"));

        // The other desktop holds the row (an edit waits) or is adding the same id (an add
        // waits to see whether the other's stays).
        other.exec(QStringLiteral("BEGIN"));
        other.exec(adding ? QStringLiteral("INSERT INTO \"tblClass\" (id, \"原料名称\") VALUES "
                                           "(2, '丝')")
                          : QStringLiteral("SELECT * FROM \"tblClass\" FOR UPDATE"));
        proxy.cutAfter(700);
        const QString error = ErrorOf([&] { rs->Update(); });
        QVERIFY2(error.startsWith(ServerUnknownOutcomeText), qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral("没有写入任何更改")));
        other.exec(QStringLiteral("ROLLBACK"));

        // The server stores it once the other desktop lets go.
        const QString stored =
            QStringLiteral("SELECT count(*) FROM \"tblClass\" WHERE \"原料名称\" = '麻'");
        QTRY_COMPARE_WITH_TIMEOUT(other.value(stored), QStringLiteral("1"), 10000);
        QCOMPARE(rs->value(QStringLiteral("原料名称")).toString(), QStringLiteral("麻"));
        if (adding) {
            // Saving the same add again would store it twice: it is refused unsent.
            const QString again = ErrorOf([&] { rs->Update(); });
            QVERIFY2(again.startsWith(ServerUnknownOutcomeText), qPrintable(again));
            QCOMPARE(other.value(stored), QStringLiteral("1"));
        } else {
            // An edit sent again finds the row changed: the optimistic check holds it off.
            QVERIFY(ErrorOf([&] { rs->Update(); }) != NoError);
            rs->CancelUpdate();
        }
        rs->Requery(); // connects again and shows what the server holds
        QCOMPARE(rs->RecordCount(), adding ? 2 : 1);
        rs.reset();
    }

    // The server ends the session of an idle desktop (a restart, an administrator): the
    // next operation connects again and goes on; while the server is away it says that the
    // connection is lost.
    void idleConnectionLoss() {
        PgServer own;
        const QString location = own.createDatabase();
        CreateDatabase(location, {});
        SetCurrentDb(std::make_unique<clsCurrentDb>(location));
        CurrentDb().OpenXMl(QStringLiteral("tblUser"));
        own.admin(QStringLiteral("CHECKPOINT")); // the test server's commits are not flushed

        own.pause();
        own.resume();
        const ClassifyReport report = ClassifyFabrics(CurrentDb().database());
        QVERIFY(report.standardRows > 0);

        own.pause();
        const QString away = ErrorOf([&] { ClassifyFabrics(CurrentDb().database()); });
        QVERIFY2(away.startsWith(ServerLostText), qPrintable(away));
        own.resume();
        QVERIFY(ClassifyFabrics(CurrentDb().database()).standardRows > 0);
        SetCurrentDb(nullptr);
    }

    // A copy to a server whose session ends in the middle leaves the database as it was:
    // no table, no view; the same copy then goes through.
    void copyStoppedInTheMiddle() {
        const QString file = m_dir->filePath(QStringLiteral("lab.db"));
        CreateDatabase(file, {});
        {
            clsCurrentDb db(file);
            db.ExeSql(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                "INSERT INTO \"tbl线缝\" (\"文件\", \"图像熵\") SELECT 'seam' || i || '.jpg', i "
                "FROM n"));
        }
        const QString target = TestServer().createDatabase();
        const QString database = databaseOf(target);

        // Another thread ends the copy's session once the copy has begun writing rows.
        std::atomic<bool> ended{false};
        std::thread stopper([&] {
            OtherDesktop admin(QStringLiteral("postgres"));
            for (int i = 0; i < 2000 && !ended; ++i) {
                const QString pid = admin.value(
                    QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = '%1' AND "
                                   "backend_xid IS NOT NULL AND query LIKE 'EXECUTE%'")
                        .arg(database));
                if (pid != QLatin1String("<none>")) {
                    admin.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
                    ended = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const QString error = ErrorOf([&] { CopyDatabase(file, target); });
        stopper.join();
        QVERIFY(ended);
        QVERIFY2(error.contains(ServerLostText), qPrintable(error));
        QVERIFY(!holdsLayout(database));

        const QList<CopiedTable> copied = CopyDatabase(file, target);
        QCOMPARE(copied.size(), SchemaTableNames().size());
        QVERIFY(holdsLayout(database));
    }
};

QTEST_GUILESS_MAIN(TstServerFaults)
#include "tst_serverfaults.moc"
