// The back-end interface on both back ends: opening with the program's options, what a
// table is made of, quoting, inserting, the layout's version, and undoing a new database.
#include "data/backend.h"
#include "data/dbconnection.h"
#include "data/dberrortext.h"
#include "data/lockwait.h"
#include "data/schema.h"
#include "platform/dberror.h"
#include "support/backends.h"
#include "support/errorof.h"
#include "support/otherprogram.h"
#include "support/programdb.h"
#include "support/shortlockwait.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

DatabaseOptions layoutOnly() {
    DatabaseOptions o;
    o.referenceData = false;
    return o;
}

ProgramDb::Setup ownConnection() {
    return ProgramDb::Setup{layoutOnly(), false, false};
}

} // namespace

class TstDbBackend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UseShortLockWait(); }
    void initTestCase_data() { AddBackendRows(); }
    void init() { UseBackendOfThisRow(); }

    // What a location names picks the back end; the connection knows it again.
    void theLocationPicksTheBackEnd() {
        const ProgramDb t(ownConnection());
        const DbBackend& picked = DbBackend::ForLocation(t.path());
        QCOMPARE(&DbBackend::Of(t.db()), &picked);
        QCOMPARE(picked.isFile(), BackendInUse() == Backend::SQLite);
        QVERIFY(picked.plausible(t.path()));
    }

    // A file that is not there, not a database, or held by another program; a server
    // location that carries a password. Opening never creates a file.
    void openSaysWhyItDidNotOpen_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("outcome");
        QTest::newRow("missing") << "missing" << int(DbOpenResult::Outcome::Missing);
        QTest::newRow("not a database") << "text" << int(DbOpenResult::Outcome::NotDatabase);
        QTest::newRow("held exclusively") << "locked" << int(DbOpenResult::Outcome::Locked);
        QTest::newRow("password in the location")
            << "password" << int(DbOpenResult::Outcome::Refused);
    }
    void openSaysWhyItDidNotOpen() {
        SKIP_ON_SERVER("the cases are locations of their own; one run is enough");
        QFETCH(QString, kind);
        QFETCH(int, outcome);
        QTemporaryDir dir;
        QString location = dir.filePath("Data.db");
        std::unique_ptr<OtherProgram> other;
        if (kind == QLatin1String("text")) {
            QFile f(location);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        } else if (kind == QLatin1String("locked")) {
            CreateDatabase(location, {});
            other = std::make_unique<OtherProgram>(location, QStringLiteral("BEGIN EXCLUSIVE"));
        } else if (kind == QLatin1String("password")) {
            location = QStringLiteral("postgresql://someone:secret@localhost/db");
        }
        DbConnection conn(location);
        QCOMPARE(int(conn.result().outcome), outcome);
        QVERIFY(!conn.result().message.isEmpty());
        QCOMPARE(conn.opened(), kind == QLatin1String("locked"));
        if (kind == QLatin1String("missing")) {
            QCOMPARE(conn.result().message, QStringLiteral("找不到数据库文件“%1”").arg(location));
            QVERIFY(!QFile::exists(location));
        }
        if (kind == QLatin1String("password"))
            QVERIFY(!conn.result().message.contains(QStringLiteral("secret")));
        if (kind == QLatin1String("locked")) {
            other->release(); // the connection kept is usable once the lock is gone
            QSqlQuery q(conn.db());
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM \"tblUser\"")) && q.next());
        }
    }

    // Every opener gets the same options: foreign keys off on a file, the lock wait of the
    // setting on a server.
    void openSetsTheProgramsOptions() {
        const ProgramDb t(ownConnection());
        if (t.onServer()) {
            QCOMPARE(t.scalar(QStringLiteral("SHOW lock_timeout")).toString(),
                     QStringLiteral("%1ms").arg(TestLockWaitMs));
        } else {
            QCOMPARE(t.scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 0);
        }
    }

    // The message of a row lock that outlasted the wait names the wait as it is set.
    void lockMessageNamesTheWait() {
        const QString text =
            DbErrorText(QSqlError(QString(), QStringLiteral("lock timeout"),
                                  QSqlError::StatementError, QStringLiteral("55P03")));
        QVERIFY2(text.contains(QStringLiteral("等待 0.2 秒")), qPrintable(text));
        SetLockWaitMs(DefaultLockWaitMs);
        const QString usual =
            DbErrorText(QSqlError(QString(), QStringLiteral("lock timeout"),
                                  QSqlError::StatementError, QStringLiteral("55P03")));
        UseShortLockWait();
        QVERIFY2(usual.contains(QStringLiteral("等待 5 秒")), qPrintable(usual));
    }

    // Names with the quote characters of either back end survive quoting, and a quoted
    // name that matches no column is an error, never a text.
    void quotingKeepsAnyNameAndNeverMakesALiteral() {
        const ProgramDb t(ownConnection());
        QSqlDatabase db = t.db();
        const DbBackend& b = DbBackend::Of(db);
        const QString table = QStringLiteral("表\"a`b");
        const QString column = QStringLiteral("列`x\"y");
        t.exec(QStringLiteral("CREATE TABLE %1 (%2 %3, %4 %5)")
                   .arg(b.quote(table), b.quote(QStringLiteral("id")),
                        b.columnType(LayoutType::AutoNumber), b.quote(column),
                        b.columnType(LayoutType::Text)));
        const DbTable d = b.describe(db, table);
        QCOMPARE(d.kind, DbTable::Kind::Table);
        QCOMPARE(d.name, table);
        QCOMPARE(d.columns.size(), 2);
        QCOMPARE(d.columns[1].name, column);
        const qint64 key = b.insertRow(db, table, {column}, {QStringLiteral("值")}, d.rowIdentity);
        QCOMPARE(t.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                              .arg(b.quote(column), b.quote(table), d.rowIdentity),
                          {key})
                     .toString(),
                 QStringLiteral("值"));
        QSqlQuery missing(db);
        QVERIFY(!missing.exec(QStringLiteral("SELECT %1 FROM %2")
                                  .arg(b.quote(QStringLiteral("no such column")), b.quote(table))));
    }

    // Tables, views and names that are neither; the row identity and the column that is it.
    void describeTellsWhatATableIs() {
        const ProgramDb t(ownConnection());
        QSqlDatabase db = t.db();
        const DbBackend& b = DbBackend::Of(db);

        const DbTable users = b.describe(db, QStringLiteral("tbluser")); // any case
        QCOMPARE(users.kind, DbTable::Kind::Table);
        QCOMPARE(users.name.toLower(), QStringLiteral("tbluser"));
        QCOMPARE(users.identityColumn, QStringLiteral("id"));
        QVERIFY(!users.rowIdentity.isEmpty());
        QVERIFY(users.columns[0].key);
        QCOMPARE(users.columns.size(), 5);
        QVERIFY(!users.hidesColumns);

        // A table without an auto number still has an identity, never one of its fields.
        const DbTable products = b.describe(db, QStringLiteral("tblProduct"));
        QCOMPARE(products.kind, DbTable::Kind::Table);
        QVERIFY(!products.rowIdentity.isEmpty());
        QVERIFY(products.identityColumn.isEmpty());
        QCOMPARE(products.columns.size(), 7);
        QCOMPARE(products.hidesColumns, t.onServer());
        QCOMPARE(products.rowIdentity, RowIdentity(db, QStringLiteral("tblProduct")));

        const DbTable view = b.describe(db, QStringLiteral("viw单缝"));
        QCOMPARE(view.kind, DbTable::Kind::View);
        QVERIFY(view.rowIdentity.isEmpty());

        QCOMPARE(b.describe(db, QStringLiteral("tblNothing")).kind, DbTable::Kind::Missing);
    }

    // A row of defaults gets its key; null equals null, and only null.
    void insertRowAndNullSafeEquality() {
        const ProgramDb t(ownConnection());
        QSqlDatabase db = t.db();
        const DbBackend& b = DbBackend::Of(db);
        const QString identity = RowIdentity(db, QStringLiteral("tblUser"));
        const qint64 first = b.insertRow(db, QStringLiteral("tblUser"), {}, {}, identity);
        const qint64 second =
            b.insertRow(db, QStringLiteral("tblUser"), {QStringLiteral("UserName")},
                        {QStringLiteral("甲")}, identity);
        QVERIFY(first > 0);
        QCOMPARE(second, first + 1);
        const QString matching = QStringLiteral("SELECT count(*) FROM \"tblUser\" WHERE ") +
                                 b.nullSafeEquals(b.quote(QStringLiteral("UserName")));
        QCOMPARE(t.scalar(matching, {QVariant()}).toInt(), 1);
        QCOMPARE(t.scalar(matching, {QStringLiteral("甲")}).toInt(), 1);
        QCOMPARE(t.scalar(matching, {QStringLiteral("乙")}).toInt(), 0);
    }

    void schemaVersionIsKeptAndRead() {
        const ProgramDb t(ownConnection());
        QSqlDatabase db = t.db();
        const DbBackend& b = DbBackend::Of(db);
        QCOMPARE(SchemaVersionOf(db), SchemaVersion);
        b.setSchemaVersion(db, SchemaVersion + 6);
        QCOMPARE(b.schemaVersion(db), SchemaVersion + 6);
    }

    // A new database that fails is undone: the file goes, a server database loses the
    // layout it was given; an existing file is never claimed.
    void discardUndoesANewDatabase() {
        QTemporaryDir dir;
        const QString location = BackendInUse() == Backend::SQLite ? dir.filePath("New.db")
                                                                   : TestServer().createDatabase();
        const DbBackend& b = DbBackend::ForLocation(location);
        CreateDatabase(location, layoutOnly());
        b.discard(location);
        if (b.isFile()) {
            QVERIFY(!QFile::exists(location));
            QFile f(location);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(ErrorOf([&] { b.claimNew(location); }).contains(QStringLiteral("已经存在")));
            QCOMPARE(QFile(location).size(), 0);
        } else {
            DbConnection conn(location);
            QVERIFY(conn.opened());
            QSqlDatabase db = conn.db();
            b.requireNoLayout(db); // nothing of it is left
            QVERIFY(!b.claimNew(location));
        }
    }
};

QTEST_GUILESS_MAIN(TstDbBackend)
#include "tst_dbbackend.moc"
