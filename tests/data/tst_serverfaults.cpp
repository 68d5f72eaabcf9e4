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
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

namespace {

// A libpq connection of the test's own to a database of the run's server, beside the
// program's: the other desktop.
class OtherDesktop {
public:
    explicit OtherDesktop(const QString& database) {
        const QByteArray host = TestServer().socketFolder().toUtf8();
        const QByteArray name = database.toUtf8();
        const char* keys[] = {"host", "dbname", "user", nullptr};
        const char* values[] = {host.constData(), name.constData(), "postgres", nullptr};
        m_conn = PQconnectdbParams(keys, values, 0);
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

// A new database of the layout on the test server holding the material 棉 (id 1), with
// or without the history table; its name.
QString databaseWithOneMaterial(bool history) {
    const QString location = TestServer().createDatabase();
    CreateDatabase(location, {});
    const QString database = databaseOf(location);
    OtherDesktop setUp(database);
    if (!history)
        setUp.exec(QStringLiteral("DROP TABLE \"tbl历史记录\""));
    setUp.exec(QStringLiteral("INSERT INTO \"tblClass\" (id, \"原料名称\") VALUES (1, '棉')"));
    return database;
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

    // The network breaks while a save waits for a row another desktop holds. Without the
    // history (a database of the earlier layout) the save is one statement, which the
    // server goes on with once the row is free, so the program cannot know the outcome:
    // it says so, and an add is never sent a second time. With the history the save and
    // its entries are one transaction, which the server rolls back when the connection is
    // gone: nothing is written, the program says so, and saving again is safe.
    void networkBreaksWhileASaveWaits_data() {
        QTest::addColumn<bool>("adding");
        QTest::addColumn<bool>("history");
        QTest::newRow("edit") << false << false;
        QTest::newRow("add") << true << false;
        QTest::newRow("edit with history") << false << true;
        QTest::newRow("add with history") << true << true;
    }
    void networkBreaksWhileASaveWaits() {
        QFETCH(bool, adding);
        QFETCH(bool, history);
        const QString database = databaseWithOneMaterial(history);
        OtherDesktop other(database);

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
        const QString stored =
            QStringLiteral("SELECT count(*) FROM \"tblClass\" WHERE \"原料名称\" = '麻'");
        if (history) {
            QVERIFY2(error.contains(QStringLiteral("没有写入任何更改")), qPrintable(error));
            other.exec(QStringLiteral("ROLLBACK"));
            QTest::qWait(1500);
            QCOMPARE(other.value(stored), QStringLiteral("0"));
            QCOMPARE(other.value(QStringLiteral("SELECT count(*) FROM \"tbl历史记录\"")),
                     QStringLiteral("0"));
            return;
        }
        QVERIFY2(error.startsWith(ServerUnknownOutcomeText), qPrintable(error));
        QVERIFY(!error.contains(QStringLiteral("没有写入任何更改")));
        other.exec(QStringLiteral("ROLLBACK"));

        // The server stores it once the other desktop lets go.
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

    // The network goes silent without closing (the proxy holds both sides open and passes
    // nothing on): a read or a save ends once the connection's reply limit has passed
    // (short here: the location's statement timeout is), with the lost-connection message,
    // or for a save the server may have got, with the unknown outcome. A save goes silent
    // while it waits at the server for a row another desktop holds: its statement was
    // sent. When the network is back the next operation connects again and shows what the
    // server holds.
    void aSilentNetwork_data() {
        QTest::addColumn<QString>("operation"); // read, edit, add
        QTest::addColumn<bool>("history");      // the save and its history: one transaction
        QTest::addColumn<QString>("message");
        QTest::newRow("read") << "read" << true << ServerLostText;
        QTest::newRow("edit") << "edit" << false << ServerUnknownOutcomeText;
        QTest::newRow("add") << "add" << false << ServerUnknownOutcomeText;
        QTest::newRow("edit with history") << "edit" << true << ServerLostText;
        QTest::newRow("add with history") << "add" << true << ServerLostText;
    }
    void aSilentNetwork() {
        // Qt's driver cleaning up after the loss says nothing on its own: the message does.
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("Unable to free statement|QPSQLDriver::.*Database not open")));
        QFETCH(QString, operation);
        QFETCH(bool, history);
        QFETCH(QString, message);
        const bool adding = operation == QLatin1String("add");
        const QString database = databaseWithOneMaterial(history);
        OtherDesktop other(database);

        TcpProxy proxy(TestServer().socketFolder());
        SetCurrentDb(std::make_unique<clsCurrentDb>(
            proxy.location(database, QStringLiteral("options=-c%20statement_timeout%3D500"))));
        auto rs = CurrentDb().OpenXMl(QStringLiteral("tblClass"));
        QCOMPARE(rs->RecordCount(), 1);
        if (adding) {
            rs->AddNew();
            rs->setValue(QStringLiteral("id"), 2);
        }
        if (operation == QLatin1String("read")) {
            proxy.stall();
        } else {
            rs->setValue(QStringLiteral("原料名称"), QStringLiteral("麻"));
            other.exec(QStringLiteral("BEGIN"));
            other.exec(adding ? QStringLiteral("INSERT INTO \"tblClass\" (id, \"原料名称\") "
                                               "VALUES (2, '丝')")
                              : QStringLiteral("SELECT * FROM \"tblClass\" FOR UPDATE"));
            proxy.stallWhen(TestServer().waitsOnALock(database));
        }
        const QString error = ErrorOf([&] {
            if (operation == QLatin1String("read"))
                rs->Requery();
            else
                rs->Update();
        });
        QVERIFY2(error.startsWith(message), qPrintable(error));
        if (operation != QLatin1String("read"))
            other.exec(QStringLiteral("ROLLBACK"));
        if (adding && !history) {
            // Not sent a second time.
            const QString again = ErrorOf([&] { rs->Update(); });
            QVERIFY2(again.startsWith(ServerUnknownOutcomeText), qPrintable(again));
        }

        proxy.flow();
        if (operation != QLatin1String("read"))
            rs->CancelUpdate();
        rs->Requery(); // on a new connection
        QCOMPARE(proxy.accepted(), 2);
        QCOMPARE(QString::number(rs->RecordCount()),
                 other.value(QStringLiteral("SELECT count(*) FROM \"tblClass\"")));
        // The server ended the statement at its own limit: nothing was written.
        QCOMPARE(other.value(QStringLiteral("SELECT count(*) FROM \"tblClass\" WHERE "
                                            "\"原料名称\" = '麻'")),
                 QStringLiteral("0"));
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
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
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
                                   "backend_xid IS NOT NULL AND query LIKE 'COPY%'")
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
    // A role that may connect but not create tables (on PostgreSQL 15 and later no role
    // but the owner may create in schema public) is told so in the program's words, the
    // server's after them; nothing is made.
    void aRoleThatCannotCreateTables() {
        const QString role =
            QStringLiteral("orlevan_nocreate_%1").arg(QCoreApplication::applicationPid());
        TestServer().admin(QStringLiteral("DROP ROLE IF EXISTS \"%1\"").arg(role));
        TestServer().admin(QStringLiteral("CREATE ROLE \"%1\" LOGIN").arg(role));
        const QString database = databaseOf(TestServer().createDatabase());
        const QString error =
            ErrorOf([&] { CreateDatabase(TestServer().location(database, role), {}); });
        TestServer().admin(QStringLiteral("DROP ROLE \"%1\"").arg(role));
        QVERIFY2(error.startsWith(QStringLiteral("没有在数据库服务器上进行此操作的权限。")) &&
                     error.contains(QStringLiteral("permission denied")),
                 qPrintable(error));
        QVERIFY(!holdsLayout(database));
    }

    // A text the server cannot hold is named with its table, row and field; nothing is made.
    void copyOfATextWithNul() {
        const QString file = m_dir->filePath(QStringLiteral("nul.db"));
        CreateDatabase(file, {});
        {
            clsCurrentDb db(file);
            db.ExeSql(
                QStringLiteral("INSERT INTO \"tblClass\" (\"id\", \"原料名称\") VALUES (?, ?)"),
                {1, QStringLiteral("棉")});
            db.ExeSql(
                QStringLiteral("INSERT INTO \"tblClass\" (\"id\", \"原料名称\") VALUES (?, ?)"),
                {2, QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")});
        }
        const QString target = TestServer().createDatabase();
        const QString error = ErrorOf([&] { CopyDatabase(file, target); });
        QVERIFY2(error.contains(QStringLiteral("空字符")) &&
                     error.contains(QStringLiteral("“tblClass”第 2 行")) &&
                     error.contains(QStringLiteral("原料名称")) &&
                     !error.contains(QStringLiteral("EXECUTE")),
                 qPrintable(error));
        QVERIFY(!holdsLayout(databaseOf(target)));
    }

    // Every connection to a server gets keepalives, a user timeout and a statement timeout;
    // what the location or libpq's service file sets instead holds.
    void networkLimits_data() {
        QTest::addColumn<QString>("extra");     // in the location; "service": a service file
        QTest::addColumn<QList<int>>("limits"); // keepidle s, user timeout ms, statement ms
        QTest::newRow("the program's") << QString()
                                       << QList<int>{ServerKeepaliveIdleSeconds,
                                                     ServerUserTimeoutMs, ServerStatementTimeoutMs};
        QTest::newRow("the location's")
            << QStringLiteral("keepalives_idle=33&tcp_user_timeout=7000&options=-c%20"
                              "statement_timeout%3D5000")
            << QList<int>{33, 7000, 5000};
        QTest::newRow("the service file's")
            << QStringLiteral("service") << QList<int>{44, 8000, ServerStatementTimeoutMs};
    }
    void networkLimits() {
        QFETCH(QString, extra);
        QFETCH(QList<int>, limits);
        const QString database = databaseOf(TestServer().createDatabase());
        TcpProxy proxy(TestServer().socketFolder());
        QString location = proxy.location(database, extra);
        if (extra == QLatin1String("service")) {
            const QString file = m_dir->filePath(QStringLiteral("pg_service.conf"));
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("[lab]\nhost=127.0.0.1\nport=%1\ndbname=%2\nuser=postgres\n"
                                   "keepalives_idle=44\ntcp_user_timeout=8000\n")
                        .arg(proxy.port())
                        .arg(database)
                        .toUtf8());
            f.close();
            qputenv("PGSERVICEFILE", file.toLocal8Bit());
            location = QStringLiteral("service=lab");
        }
        clsCurrentDb db(location);
        qunsetenv("PGSERVICEFILE");
        QVERIFY(db.isOpen());
        PGconn* conn = ServerHandle(db.database());
        QVERIFY(conn);
        const int fd = PQsocket(conn);
        int value = 0;
        socklen_t length = sizeof value;
        QVERIFY(::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, &length) == 0);
        QCOMPARE(value, 1);
        QVERIFY(::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &value, &length) == 0);
        QCOMPARE(value, limits[0]);
        QVERIFY(::getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &value, &length) == 0);
        QCOMPARE(value, limits[1]);
        auto rs = db.OpenXMl(
            QStringLiteral("select setting from pg_settings where name = 'statement_timeout'"));
        QCOMPARE(rs->value(0).toInt(), limits[2]);
    }

    // Any character of a database name reaches the server as written: the layout goes
    // into that database, never into another whose name differs by it.
    void aDatabaseNameWithASemicolon() {
        // Names of this program's own: the run's other programs (this one under another
        // locale) share the server.
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QString semicolon = QStringLiteral("x;y") + pid;
        const QString space = QStringLiteral("x y") + pid;
        TestServer().admin(QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(semicolon));
        TestServer().admin(QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(space));
        TestServer().admin(QStringLiteral("CREATE DATABASE \"%1\"").arg(semicolon));
        TestServer().admin(QStringLiteral("CREATE DATABASE \"%1\"").arg(space));
        const QString location = QStringLiteral("postgresql:///x%3By%1?host=%2&user=postgres")
                                     .arg(pid, TestServer().socketFolder());
        CreateDatabase(location, {});
        QVERIFY(holdsLayout(semicolon));
        QVERIFY(!holdsLayout(space));
        TestServer().admin(QStringLiteral("DROP DATABASE \"%1\" WITH (FORCE)").arg(semicolon));
        TestServer().admin(QStringLiteral("DROP DATABASE \"%1\" WITH (FORCE)").arg(space));

        // A parameter the program cannot pass as written is refused, nothing is made.
        const QString other = TestServer().createDatabase();
        const QString refused =
            ErrorOf([&] { CreateDatabase(other + QStringLiteral("&application_name=a%3Bb"), {}); });
        QVERIFY2(refused.contains(QStringLiteral("分号")) &&
                     refused.contains(QStringLiteral("application_name")),
                 qPrintable(refused));
        QVERIFY(!holdsLayout(databaseOf(other)));
    }

    // A password written in a location that does not read as one is never shown.
    void aPasswordInABrokenLocationIsHidden_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("secret");
        QTest::newRow("uri, bad escape")
            << QStringLiteral("postgresql://orlevan:Top%ZZSecret99@db.lab/orlevan")
            << QStringLiteral("Secret99");
        QTest::newRow("uri, password in the query")
            << QStringLiteral("postgresql://db.lab/orlevan?password=Top%ZZSecret99")
            << QStringLiteral("Secret99");
        QTest::newRow("keywords, quote left open")
            << QStringLiteral("host=db.lab password='Top Secret99") << QStringLiteral("Secret99");
        QTest::newRow("keywords, another quote left open")
            << QStringLiteral("host=db.lab password=TopSecret99 dbname='x")
            << QStringLiteral("Secret99");
    }
    void aPasswordInABrokenLocationIsHidden() {
        QFETCH(QString, location);
        QFETCH(QString, secret);
        const QString opened = ErrorOf([&] { clsCurrentDb(location).database(); });
        QVERIFY2(opened != NoError && !opened.contains(secret), qPrintable(opened));
        const ServerTry tried = TryServerLocation(location);
        QCOMPARE(tried.outcome, ServerTry::Outcome::Failed);
        QVERIFY2(!tried.problem.contains(secret), qPrintable(tried.problem));
        QVERIFY(!ShownLocation(location).contains(secret));
    }
};

QTEST_GUILESS_MAIN(TstServerFaults)
#include "tst_serverfaults.moc"
