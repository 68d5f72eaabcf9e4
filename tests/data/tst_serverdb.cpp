// A database on a PostgreSQL server: server locations, a try of one with and without a
// password (kept in memory only), an unreachable server, and a server lost in the middle
// of work.
#include "data/copydatabase.h"
#include "data/currentdb.h"
#include "data/history.h"
#include "data/ini.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "data/transaction.h"
#include "data/valuetypes.h"
#include "platform/dberror.h"
#include "support/errorof.h"
#include "support/otherprogram.h"
#include "support/pgtest.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Every table of a database as text, row by row in row order (the values by column name).
// Every row of every table but the history, which each copy adds to.
QStringList dump(const QString& location) {
    clsCurrentDb db(location);
    QStringList out;
    for (const QString& table : SchemaTableNames()) {
        if (table == HistoryTable)
            continue;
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

// Every value of table in row order as Qt's driver reads it, a row's values in column order.
QList<QVariantList> valuesOf(const QString& location, const QString& table, const QString& order) {
    clsCurrentDb db(location);
    QSqlQuery q(db.database());
    q.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT * FROM \"%1\" ORDER BY %2").arg(table, order);
    if (!q.exec(sql))
        qFatal("%s", qPrintable(q.lastError().text()));
    QList<int> columns;
    const QSqlRecord record = q.record();
    for (int c = 0; c < record.count(); ++c)
        if (record.fieldName(c) != QLatin1String("orlevan_row")) // a server's own key
            columns << c;
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        for (int c : columns)
            row << q.value(c);
        rows << row;
    }
    return rows;
}

// The first value that differs, or an empty text: a real by its bits, a whole number by
// its value (a server's int against a file's 64-bit one) and, with sameTypes, its kind.
QString firstDifference(const QList<QVariantList>& a, const QList<QVariantList>& b,
                        bool sameTypes) {
    if (a.size() != b.size())
        return QStringLiteral("%1 rows against %2").arg(a.size()).arg(b.size());
    for (qsizetype r = 0; r < a.size(); ++r)
        for (qsizetype c = 0; c < a[r].size(); ++c) {
            const QVariant& x = a[r][c];
            const QVariant& y = b[r].value(c);
            const auto kind = [](const QVariant& v) {
                return v.isNull()                        ? 0
                       : v.typeId() == QMetaType::Double ? 1
                       : IsNumberType(v.typeId())        ? 2
                                                         : 3;
            };
            bool same = kind(x) == kind(y);
            if (same && kind(x) == 1) {
                const double dx = x.toDouble(), dy = y.toDouble();
                same = std::memcmp(&dx, &dy, sizeof dx) == 0;
            } else if (same && kind(x) == 2) {
                same = x.toLongLong() == y.toLongLong();
            } else if (same && kind(x) == 3) {
                same =
                    x.toString() == y.toString() && x.toString().isNull() == y.toString().isNull();
            }
            if (same && sameTypes)
                same = x.typeId() == y.typeId();
            if (!same)
                return QStringLiteral("row %1 column %2: %3 (%4) against %5 (%6)")
                    .arg(r + 1)
                    .arg(c + 1)
                    .arg(x.toString(), QString::fromLatin1(x.typeName()), y.toString(),
                         QString::fromLatin1(y.typeName()));
        }
    return {};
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
        QTest::newRow("spaces before a uri") << " \t postgresql://db.lab/orlevan" << true;
        QTest::newRow("uri in capitals") << "POSTGRES://db.lab/orlevan" << true;
        QTest::newRow("keyword with spaces") << "\nhost = db.lab dbname=orlevan" << true;
        QTest::newRow("keyword with underscore") << "_a=1" << true;
        QTest::newRow("half a uri") << "postgresql:/db.lab" << false;
        QTest::newRow("no keyword before =") << " =lab" << false;
        QTest::newRow("digit in the keyword") << "a1=lab" << false;
        QTest::newRow("two words before =") << "my service=lab" << false;
        QTest::newRow("file with =") << "/data/a=b.db" << false;
        QTest::newRow("letters only") << "service" << false;
        QTest::newRow("non-ASCII space") << "\u00A0service=lab" << false;
        QTest::newRow("empty") << "" << false;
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
        // Each copy says in the history where each table came from; the second one keeps
        // the first one's entries.
        const auto notes = [](const QString& location) {
            clsCurrentDb db(location);
            QStringList out;
            for (const HistoryEntry& e : ReadHistory(db.database(), {}))
                out.prepend(e.action + QLatin1Char(' ') + e.table + QLatin1Char(' ') +
                            e.after.text);
            return out;
        };
        QStringList fromFile;
        for (const QString& t : SchemaTableNames())
            fromFile << QStringLiteral("导入 %1 复制自 %2").arg(t, file);
        QCOMPARE(notes(server), fromFile);
        QStringList fromServer = fromFile;
        for (const QString& t : SchemaTableNames())
            fromServer << QStringLiteral("导入 %1 复制自 %2").arg(t, server);
        QCOMPARE(notes(back), fromServer);

        clsCurrentDb db(server);
        auto seams = db.OpenXMl(QStringLiteral("tbl线缝"));
        const int last = seams->valueAt(seams->RecordCount() - 1, 0).toInt();
        seams->AddNew();
        seams->setValue(QStringLiteral("文件"), QStringLiteral("新.jpg"));
        seams->Update();
        QCOMPARE(seams->value(QStringLiteral("ID")).toInt(), last + 1);
    }

    // Every value goes to the server and back as it is: a real the same double (the
    // shortest, the longest, the smallest, the largest), a text the same text (the
    // characters COPY escapes, a text that reads like its null, an empty text apart from
    // a null, a byte-order mark, a character beyond the BMP), a whole number the same
    // number, of the same kind; a table of many pages keeps its order and its gaps.
    void copyKeepsEveryValueAsItIs() {
        const QString file = m_dir->filePath(QStringLiteral("values.db"));
        CreateDatabase(file, {});
        const QList<double> reals = {0.1,
                                     1.0 / 3,
                                     1e-300,
                                     std::numeric_limits<double>::denorm_min(),
                                     std::numeric_limits<double>::max(),
                                     -2.5,
                                     123456789.12345679,
                                     std::nextafter(1.0, 2.0),
                                     1e15 + 0.25,
                                     -1e-5};
        const QStringList texts = {QStringLiteral("tab\there"),
                                   QStringLiteral("line\nbreak\r\nend"),
                                   QStringLiteral("back\\slash"),
                                   QStringLiteral("\\N"),
                                   QStringLiteral(""),
                                   QString(),
                                   QStringLiteral("棉 涤纶 65/35"),
                                   QString(QChar(0xFEFF)) + QStringLiteral("mark"),
                                   QStringLiteral("\U0001F9F5 线"),
                                   QStringLiteral("a\\tb")};
        {
            clsCurrentDb db(file);
            for (int i = 0; i < int(reals.size()); ++i)
                db.ExeSql(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\", \"F-1\", \"W\", "
                                         "\"类别\") VALUES (?, ?, ?, ?)"),
                          {texts[i], reals[i], -reals[i], texts[(i + 3) % texts.size()]});
            db.ExeSql(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 80000) "
                "INSERT INTO \"tbl织物性能\" (\"名称\", \"F-2\", \"G\") SELECT 'f' || i, i / 7.0, "
                "i FROM n"));
            db.ExeSql(QStringLiteral("DELETE FROM \"tbl织物性能\" WHERE \"ID\" BETWEEN 30000 AND "
                                     "36000 OR \"ID\" % 1000 = 0"));
            db.ExeSql(QStringLiteral("INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"ClassID\", "
                                     "\"SubjectID\") VALUES (1, 'A', 2147483647, -2147483648), "
                                     "(2, '', 3.0, NULL), (3, NULL, 0, -1)"));
        }
        const QString server = TestServer().createDatabase();
        CopyDatabase(file, server);
        const QString back = m_dir->filePath(QStringLiteral("values-back.db"));
        CopyDatabase(server, back);
        const struct {
            const char* table;
            const char* order;
        } tables[] = {{"tbl织物性能", "\"ID\""}, {"tblProduct", "\"id\""}};
        for (const auto& t : tables) {
            const QString table = QString::fromUtf8(t.table);
            const QString order = QString::fromUtf8(t.order);
            const QList<QVariantList> original = valuesOf(file, table, order);
            QVERIFY(!original.isEmpty());
            const QString there = firstDifference(original, valuesOf(server, table, order), false);
            QVERIFY2(there.isEmpty(),
                     qPrintable(table + QStringLiteral(" on the server: ") + there));
            const QString home = firstDifference(original, valuesOf(back, table, order), true);
            QVERIFY2(home.isEmpty(),
                     qPrintable(table + QStringLiteral(" back in a file: ") + home));
        }
        QCOMPARE(valuesOf(back, QStringLiteral("tbl织物性能"), QStringLiteral("\"ID\"")).size(),
                 qsizetype(reals.size()) + 80000 - 6001 - 73);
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

    // A source file that another program keeps locked is a database all the same: the copy
    // says who is in the way and leaves the server as it was.
    void copyFromAFileAnotherProgramHoldsSaysSo() {
        const QString file = m_dir->filePath(QStringLiteral("held.db"));
        CreateDatabase(file, {});
        const QStringList before = dump(m_location);
        OtherProgram other(file, QStringLiteral("BEGIN EXCLUSIVE"));
        const QString error = ErrorOf([&] { CopyDatabase(file, m_location); });
        QVERIFY2(error.contains(QStringLiteral("正被其他程序使用")), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("不是可以打开的数据库")), qPrintable(error));
        QCOMPARE(dump(m_location), before);
    }

    // What the server would change without a word stops the copy, named: a fraction in
    // an INTEGER column (the server would round it), a yes/no that says neither.
    void copyRefusesWhatTheServerCannotKeep_data() {
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("error");
        QTest::newRow("ClassID 1.5")
            << QStringLiteral("INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"ClassID\", "
                              "\"SubjectID\") VALUES (1, 'A', 1, 1), (2, 'B', 1.5, 1)")
            << QStringLiteral(
                   "复制数据表“tblProduct”的第 2 行时出错:字段“ClassID”的值“1.5”不是整数,"
                   "目标的整数字段存不下,无法原样复制");
        QTest::newRow("SubjectID 2.5")
            << QStringLiteral("INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"ClassID\", "
                              "\"SubjectID\") VALUES (1, 'A', 1, 2.5)")
            << QStringLiteral("复制数据表“tblProduct”的第 1 行时出错:字段“SubjectID”的值“2.5”不是"
                              "整数,目标的整数字段存不下,无法原样复制");
        QTest::newRow("id beyond 64 bits")
            << QStringLiteral("INSERT INTO \"tblProduct\" (\"id\", \"编号\") VALUES (1e20, 'A')")
            << QStringLiteral("复制数据表“tblProduct”的第 1 行时出错:字段“id”的值“1e+20”不是整数,"
                              "目标的整数字段存不下,无法原样复制");
        QTest::newRow("双线缝 maybe")
            << QStringLiteral("INSERT INTO \"tbl线缝\" (\"ID\", \"双线缝\") VALUES (1, 'no'), (4, "
                              "'maybe')")
            << QStringLiteral("复制数据表“tbl线缝”的第 2 行时出错:字段“双线缝”的值“maybe”既不是是"
                              "也不是否,无法原样复制");
    }
    void copyRefusesWhatTheServerCannotKeep() {
        QFETCH(QString, insert);
        QFETCH(QString, error);
        const QString file = m_dir->filePath(QStringLiteral("other.db"));
        CreateDatabase(file, {});
        {
            clsCurrentDb db(file);
            db.ExeSql(insert);
        }
        const QString server = TestServer().createDatabase();
        QCOMPARE(ErrorOf([&] { CopyDatabase(file, server); }), error);
        clsCurrentDb target(server); // nothing is left behind
        QVERIFY(ErrorOf([&] {
                    target.OpenXMl(QStringLiteral("tblProduct"));
                }).startsWith(QStringLiteral("数据库中缺少所需的数据表")));
    }

    // Yes/no has one reading: the words another program wrote arrive as what they say.
    void copyReadsEveryYesNoOneWay() {
        const QString file = m_dir->filePath(QStringLiteral("words.db"));
        CreateDatabase(file, {});
        {
            clsCurrentDb db(file);
            db.ExeSql(QStringLiteral(
                "INSERT INTO \"tbl线缝\" (\"ID\", \"双线缝\") VALUES (1, 'no'), (2, '否'), (3, "
                "'YES'), (4, '是'), (5, -1), (6, 'False'), (7, 2), (8, 0), (9, NULL)"));
        }
        const QString server = TestServer().createDatabase();
        CopyDatabase(file, server);
        clsCurrentDb db(server);
        auto seams = db.OpenXMl(QStringLiteral("tbl线缝"));
        QStringList got;
        for (int row = 0; row < seams->RecordCount(); ++row) {
            const QVariant v = seams->valueAt(row, seams->fieldIndex(QStringLiteral("双线缝")));
            got << (v.isNull() ? QStringLiteral("null") : v.toString());
        }
        QCOMPARE(got, (QStringList{"0", "0", "1", "1", "1", "0", "1", "0", "null"}));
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
