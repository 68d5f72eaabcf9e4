// orlevan-admin on a PostgreSQL server, as a lab's administrator runs it: a real process
// against a database of the test server.

#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/serverdb.h"
#include "support/adminprocess.h"
#include "support/pgtest.h"
#include "support/tcpproxy.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TstAdminServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The tool with its data folder in the test's folder.
    AdminRun tool(const QStringList& args) {
        AdminOptions options;
        options.environment = {{QStringLiteral("XDG_DATA_HOME"), m_dir.path()}};
        return RunAdmin(args, options);
    }
    // The administrator's password for init, in a file of the test folder.
    QString writePasswordFile() const {
        const QString path = m_dir.filePath(QStringLiteral("pw"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write("secret-1\n") < 0)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initClassifyGradeAndCopyOnAServer() {
        const QString server = TestServer().createDatabase();
        const QString passwordFile = writePasswordFile();

        AdminRun r = tool({QStringLiteral("init"), server, QStringLiteral("--demo"),
                           QStringLiteral("--admin-password-file"), passwordFile});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(r.out.contains(QStringLiteral("已创建 ") + server));
        QVERIFY(r.out.contains(QStringLiteral("每台使用这个数据库的电脑")));
        // The server keeps no pictures: the message names the folder this computer keeps
        // them in, and the standard seam pictures are there.
        static const QRegularExpression named(
            QStringLiteral("数据库服务器不存放图片,这台电脑上它的图片文件夹为 (.+)\n"));
        const QString images = named.match(r.out).captured(1);
        QVERIFY2(!images.isEmpty(), qPrintable(r.out));
        QVERIFY2(!QDir(images).entryList(QDir::Files).isEmpty(), qPrintable(images));
        QVERIFY(r.out.contains(QStringLiteral("请把文件夹 %1 复制到每台").arg(images)));

        r = tool({QStringLiteral("init"), server, QStringLiteral("--admin-password-file"),
                  passwordFile});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("已经有 tblUser")), qPrintable(r.err));

        r = tool({QStringLiteral("classify"), server});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY(r.out.startsWith(QStringLiteral("已判定 42 行标准面料和 8 种面料的类别")));
        r = tool({QStringLiteral("grade"), server});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out.trimmed(), QStringLiteral("已判定 8 条线缝的级别"));

        // Every class and grade the runs gave is in the history, under the run's action.
        qint64 historyRows = 0;
        {
            clsCurrentDb db(server);
            const auto count = [&](const QString& action, const QString& table) {
                return db
                    .OpenXMl(QStringLiteral("select * from \"tbl历史记录\" where \"动作\" = ? "
                                            "and \"表名\" = ?"),
                             {action, table})
                    ->RecordCount();
            };
            QCOMPARE(count(QStringLiteral("类别判定"), QStringLiteral("tbl织物性能")), 8);
            QCOMPARE(count(QStringLiteral("级别判定"), QStringLiteral("tbl线缝")), 8);
            historyRows = db.OpenXMl(QStringLiteral("\"tbl历史记录\""))->RecordCount();
        }
        const QString file = m_dir.filePath(QStringLiteral("copy.db"));
        r = tool({QStringLiteral("copy"), server, file});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(
                     QStringLiteral("已把 14 个数据表中的 %1 行复制到").arg(119 + historyRows)),
                 qPrintable(r.out));
        // From the folder the pictures really are in, to the one beside the copy.
        QVERIFY2(r.out.contains(QStringLiteral("这台电脑上它的图片在文件夹 %1 中:请把文件夹 %1 "
                                               "复制到 %2")
                                    .arg(images, QDir::cleanPath(m_dir.filePath("tu")))),
                 qPrintable(r.out));
        // The copy holds the classes and grades the server computed.
        clsCurrentDb copy(file);
        auto fabrics = copy.OpenXMl(QStringLiteral("select * from tbl织物性能 where 类别 = ''"));
        QCOMPARE(fabrics->RecordCount(), 0);
        auto seams = copy.OpenXMl(QStringLiteral("tbl线缝"));
        for (int row = 0; row < seams->RecordCount(); ++row)
            QVERIFY(!seams->valueAt(row, seams->fieldIndex(QStringLiteral("客观类别"))).isNull());

        // A user added on the server, then given another level and password.
        r = tool({QStringLiteral("user"), server, QStringLiteral("bob"), QStringLiteral("--level"),
                  QStringLiteral("2"), QStringLiteral("--password-file"), passwordFile});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("已添加用户 bob")), qPrintable(r.out));
        r = tool({QStringLiteral("user"), server, QStringLiteral("bob"), QStringLiteral("--level"),
                  QStringLiteral("1"), QStringLiteral("--password-file"), passwordFile});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("已设置用户 bob")), qPrintable(r.out));
        {
            clsCurrentDb db(server);
            auto users =
                db.OpenXMl(QStringLiteral(R"(select * from "tblUser" where "UserName" = ?)"),
                           {QStringLiteral("bob")});
            QCOMPARE(users->RecordCount(), 1);
            QCOMPARE(users->value(QStringLiteral("UserLevel")).toInt(), 1);
        }
    }

    // The network goes silent while the tool waits for the server (here for a table
    // another desktop holds, so that its statement has been sent): the run ends once the
    // connection's reply limit has passed (short here: the location's statement timeout
    // is) with the lost-connection message; a copy leaves no file behind. When the network
    // is back the same run goes through.
    void aSilentNetworkEndsTheRun_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("classify") << "classify";
        QTest::newRow("copy") << "copy";
    }
    void aSilentNetworkEndsTheRun() {
        QFETCH(QString, command);
        const QString server = TestServer().createDatabase();
        const QString passwordFile = writePasswordFile();
        AdminRun r = tool({QStringLiteral("init"), server, QStringLiteral("--demo"),
                           QStringLiteral("--admin-password-file"), passwordFile});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString database =
            server.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);

        const QByteArray info = QStringLiteral("host=%1 dbname=%2 user=postgres")
                                    .arg(TestServer().socketFolder(), database)
                                    .toUtf8();
        PGconn* other = PQconnectdb(info.constData());
        QCOMPARE(PQstatus(other), CONNECTION_OK);
        PQclear(PQexec(other, "BEGIN"));
        PQclear(PQexec(other, "LOCK TABLE \"tbl织物性能\" IN ACCESS EXCLUSIVE MODE"));

        TcpProxy proxy(TestServer().socketFolder());
        const QString location =
            proxy.location(database, QStringLiteral("options=-c%20statement_timeout%3D500"));
        const QString file = m_dir.filePath(QStringLiteral("silent-%1.db").arg(command));
        QStringList args{command, location};
        if (command == QLatin1String("copy"))
            args << file;
        proxy.stallWhen(TestServer().waitsOnALock(database));
        r = tool(args);
        PQclear(PQexec(other, "ROLLBACK"));
        PQfinish(other);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(ServerLostText), qPrintable(r.err));
        QVERIFY(!QFile::exists(file));
        QVERIFY(QDir(m_dir.path()).entryList({QStringLiteral("*.copying-*")}).isEmpty());

        proxy.flow();
        r = tool(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    }

    void aServerThatCannotBeReachedIsSaid() {
        const QString nowhere =
            QStringLiteral("postgresql:///x?host=%1/none&user=postgres").arg(m_dir.path());
        const AdminRun r = tool({QStringLiteral("classify"), nowhere});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("无法连接数据库服务器")), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TstAdminServer)
#include "tst_adminserver.moc"
