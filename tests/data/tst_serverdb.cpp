// A database on a PostgreSQL server: server locations, a try of one with and without a
// password (kept in memory only), an unreachable server, and a server lost in the middle
// of work.
#include "data/copydatabase.h"
#include "data/currentdb.h"
#include "data/ini.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "data/transaction.h"
#include "platform/dberror.h"
#include "support/errorof.h"
#include "support/pgtest.h"

#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Every table of a database as text, row by row in row order (the values by column name).
QStringList dump(const QString& location) {
    clsCurrentDb db(location);
    QStringList out;
    for (const QString& table : SchemaTableNames()) {
        auto rs = db.OpenXMl(table);
        for (int row = 0; row < rs->RecordCount(); ++row) {
            QStringList cells;
            for (int c = 0; c < rs->fieldCount(); ++c) {
                const QVariant v = rs->valueAt(row, c);
                cells << rs->fieldName(c) + QLatin1Char('=') +
                             (v.isNull()                      ? QStringLiteral("<null>")
                              : v.typeId() == QMetaType::Bool ? QString::number(v.toInt())
                                                              : v.toString());
            }
            out << table + QLatin1Char(':') + cells.join(QLatin1Char('|'));
        }
    }
    return out;
}

} // namespace

class TstServerDb : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_location; // a database with the layout, reached without a password

    // The same database as the role that must give a password.
    QString passwordLocation() const { return AsPasswordRole(m_location); }

private slots:
    void initTestCase() { MakePasswordRole(); }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        SetAppDirForTesting(m_dir->path());
        ForgetServerPasswords();
        m_location = TestServer().createDatabase();
        CreateDatabase(m_location, {});
    }

    void cleanup() {
        SetCurrentDb(nullptr);
        SetAppDirForTesting(QString());
        ForgetServerPasswords();
    }

    void locationsAreToldFromFiles_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("server");
        QTest::newRow("uri") << "postgresql://db.lab/orlevan" << true;
        QTest::newRow("short uri") << "postgres://db.lab/orlevan" << true;
        QTest::newRow("service") << "service=lab" << true;
        QTest::newRow("file") << "/mnt/share/Data.db" << false;
        QTest::newRow("relative file") << "Data.db" << false;
        QTest::newRow("windows-like") << "C:/data/Data.db" << false;
    }
    void locationsAreToldFromFiles() {
        QFETCH(QString, location);
        QFETCH(bool, server);
        QCOMPARE(IsServerLocation(location), server);
    }

    void aPasswordInTheLocationIsRefused() {
        const QString withPassword = QStringLiteral("postgresql://orlevan_pw:%1@/x?host=%2")
                                         .arg(PasswordRolePassword, TestServer().socketFolder());
        clsCurrentDb db(withPassword);
        QVERIFY(!db.isOpen());
        QVERIFY(ErrorOf([&] { db.database(); }).contains(QStringLiteral("不能写密码")));
    }

    // Each try asks nothing: it tells what the server wants. A password that worked is
    // kept for the run, a wrong one is not.
    void aServerIsTriedWithoutAsking() {
        using Outcome = ServerTry::Outcome;
        ServerTry t = TryServerLocation(passwordLocation());
        QCOMPARE(t.outcome, Outcome::NeedsPassword);
        QCOMPARE(t.user, QStringLiteral("orlevan_pw"));
        t = TryServerLocation(passwordLocation(), QStringLiteral("wrong"));
        QCOMPARE(t.outcome, Outcome::WrongPassword);
        QCOMPARE(TryServerLocation(passwordLocation()).outcome, Outcome::NeedsPassword);
        QCOMPARE(TryServerLocation(passwordLocation(), PasswordRolePassword).outcome,
                 Outcome::Reached);
        QCOMPARE(TryServerLocation(passwordLocation()).outcome, Outcome::Reached); // kept
        QCOMPARE(TryServerLocation(m_location).outcome, Outcome::Reached);

        const QString nowhere =
            QStringLiteral("postgresql:///x?host=%1/none&user=postgres").arg(m_dir->path());
        t = TryServerLocation(nowhere);
        QCOMPARE(t.outcome, Outcome::Failed);
        QVERIFY2(t.problem.startsWith(QStringLiteral("无法连接数据库服务器")),
                 qPrintable(t.problem));
        t = TryServerLocation(QStringLiteral("postgresql://u:secret@host/db"));
        QCOMPARE(t.outcome, Outcome::Failed);
        QVERIFY(t.problem.contains(QStringLiteral("不能写密码")));
    }

    void aDatabaseMissingOnTheServerIsSaid() {
        clsCurrentDb db(
            QString(m_location)
                .replace(QStringLiteral(":///orlevan_t"), QStringLiteral(":///missing_")));
        QVERIFY(!db.isOpen());
        QVERIFY(ErrorOf([&] { db.database(); }).startsWith(QStringLiteral("无法连接数据库服务器")));
    }

    // A file with every kind of row goes to the server and back, unchanged; the server's
    // auto numbers go on after the copied ones.
    void copyFileToServerAndBack() {
        const QString file = m_dir->filePath(QStringLiteral("lab.db"));
        DatabaseOptions options;
        options.demo = true;
        options.adminPassword = QStringLiteral("pw");
        CreateDatabase(file, options);
        {
            clsCurrentDb db(file); // a gap in the auto numbers and a null yes/no
            db.ExeSql(QStringLiteral("DELETE FROM \"tbl线缝\" WHERE \"ID\" = 2"));
            db.ExeSql(QStringLiteral("UPDATE \"tbl线缝\" SET \"双线缝\" = NULL WHERE \"ID\" = 3"));
        }
        const QString server = TestServer().createDatabase();
        const QList<CopiedTable> there = CopyDatabase(file, server);
        QCOMPARE(there.size(), SchemaTableNames().size());
        const QString back = m_dir->filePath(QStringLiteral("back.db"));
        CopyDatabase(server, back);
        const QStringList original = dump(file);
        QVERIFY(original.size() > 100);
        QCOMPARE(dump(server), original);
        QCOMPARE(dump(back), original);

        clsCurrentDb db(server);
        auto seams = db.OpenXMl(QStringLiteral("tbl线缝"));
        const int last = seams->valueAt(seams->RecordCount() - 1, 0).toInt();
        seams->AddNew();
        seams->setValue(QStringLiteral("文件"), QStringLiteral("新.jpg"));
        seams->Update();
        QCOMPARE(seams->value(QStringLiteral("ID")).toInt(), last + 1);
    }

    void copyRefusesATargetThatHoldsTheLayoutAndLeavesIt() {
        const QString file = m_dir->filePath(QStringLiteral("lab.db"));
        CreateDatabase(file, {});
        const QStringList before = dump(m_location);
        QVERIFY(
            ErrorOf([&] { CopyDatabase(file, m_location); }).contains(QStringLiteral("已经有")));
        QCOMPARE(dump(m_location), before);
        QVERIFY(
            ErrorOf([&] { CopyDatabase(m_location, file); }).contains(QStringLiteral("已经存在")));
        // A row the target cannot take undoes the whole copy: no table is left behind.
        {
            clsCurrentDb db(file);
            db.ExeSql(QStringLiteral(
                "INSERT INTO \"tbl织物性能\" (\"名称\", \"F-1\") VALUES ('甲', 'not a number')"));
        }
        const QString empty = TestServer().createDatabase();
        const QString error = ErrorOf([&] { CopyDatabase(file, empty); });
        QVERIFY2(error.contains(QStringLiteral("tbl织物性能")), qPrintable(error));
        clsCurrentDb target(empty);
        QVERIFY(ErrorOf([&] {
                    target.OpenXMl(QStringLiteral("tblUser"));
                }).startsWith(QStringLiteral("数据库中缺少所需的数据表")));
    }

    // The server stops in the middle of a save and comes back: the save fails with a clear
    // message, nothing of it stays, and the next save connects again and works.
    void lostServerDuringASave() {
        PgServer own;
        const QString location = own.createDatabase();
        CreateDatabase(location, {});
        SetCurrentDb(std::make_unique<clsCurrentDb>(location));
        auto rs = CurrentDb().OpenXMl(QStringLiteral("tblClass"));

        QString lost;
        {
            Transaction tx(CurrentDb().database());
            CurrentDb().ExeSql(
                QStringLiteral("INSERT INTO \"tblClass\" (\"id\", \"原料名称\") VALUES (1, '棉')"));
            own.pause();
            lost = ErrorOf([&] {
                CurrentDb().ExeSql(QStringLiteral(
                    "INSERT INTO \"tblClass\" (\"id\", \"原料名称\") VALUES (2, '麻')"));
            });
        }
        QVERIFY2(lost.startsWith(ServerLostText), qPrintable(lost));
        // While it is away, a save says so and keeps what was typed.
        rs->AddNew();
        rs->setValue(QStringLiteral("id"), 3);
        rs->setValue(QStringLiteral("原料名称"), QStringLiteral("丝"));
        const QString away = ErrorOf([&] { rs->Update(); });
        QVERIFY2(away.startsWith(ServerLostText), qPrintable(away));
        QCOMPARE(rs->value(QStringLiteral("原料名称")).toString(), QStringLiteral("丝"));

        own.resume();
        rs->Update(); // connects again
        auto back = CurrentDb().OpenXMl(QStringLiteral("tblClass"));
        QCOMPARE(back->RecordCount(), 1); // the half-done transaction left nothing
        QCOMPARE(back->value(QStringLiteral("原料名称")).toString(), QStringLiteral("丝"));
        rs.reset();
        back.reset();
        SetCurrentDb(nullptr);
    }
};

QTEST_GUILESS_MAIN(TstServerDb)
#include "tst_serverdb.moc"
