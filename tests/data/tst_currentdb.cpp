// The program's database connection: opening, the broken state, statements and the global.
#include "data/currentdb.h"
#include "data/ini.h"
#include "platform/dberror.h"
#include "support/errorof.h"
#include "support/scripteddialogs.h"
#include "support/shortlockwait.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// A small database file made with a private connection.
void makeDatabase(const QString& path) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"));
        QVERIFY(q.exec("INSERT INTO t (name) VALUES ('a;b'), ('c'), ('c')"));
        QVERIFY(q.exec("CREATE TABLE child (id INTEGER, pid INTEGER REFERENCES t(id))"));
        db.close();
    }
    QSqlDatabase::removeDatabase("maker");
}

} // namespace

class TstCurrentDb : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

private slots:
    void initTestCase() {
        UseShortLockWait();
        m_path = m_dir.filePath("Data.db");
        makeDatabase(m_path);
    }

    void cleanup() {
        CloseDb();
        SetAppDirForTesting(QString());
        SetDbLocationProvider(nullptr);
    }

    void opensAndRuns() {
        clsCurrentDb db(m_path);
        QVERIFY(db.isOpen());
        QCOMPARE(db.path(), m_path);
        auto rs = db.OpenXMl("t");
        QCOMPARE(rs->RecordCount(), 3);
        QVERIFY(rs->isUpdatable());
        // Foreign keys are not enforced, as the program's tables rely on.
        QCOMPARE(db.ExeSql("INSERT INTO child VALUES (1, 999)"), 1);
        QCOMPARE(db.ExeSql("DELETE FROM child WHERE pid = ?", {999}), 1);
    }

    void pathWithUnusualCharacters() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("数据 #1?%20&x"));
        const QString path = dir.filePath("数据 #1?%20&x/库 1.db");
        makeDatabase(path);
        clsCurrentDb db(path);
        QVERIFY2(db.isOpen(), qPrintable(db.path()));
        QCOMPARE(db.OpenXMl("t")->RecordCount(), 3);
        db.ExeSql("INSERT INTO t (name) VALUES ('d')");
        clsCurrentDb again(path);
        QCOMPARE(again.OpenXMl("t")->RecordCount(), 4); // the same file, not a new one
    }

    void connectionsAreSeparate() {
        clsCurrentDb a(m_path), b(m_path);
        QVERIFY(a.database().connectionName() != b.database().connectionName());
        QVERIFY(a.isOpen() && b.isOpen());
    }

    void openRecordsetStripsSemicolons() {
        clsCurrentDb db(m_path);
        // The trailing ';' is dropped; so is one inside a literal, which then finds nothing.
        auto rs = db.OpenRecordset("  select * from t where name <> 'x';  ");
        QCOMPARE(rs->RecordCount(), 3);
        QVERIFY(rs->isUpdatable());
        auto literal = db.OpenXMl("select * from t where name = 'a;b'");
        QCOMPARE(literal->RecordCount(), 0);
        auto stripped = db.OpenXMl("select * from t where name = 'ab'");
        QCOMPARE(stripped->RecordCount(), 0);
        // A parameter keeps its ';'.
        auto param = db.OpenXMl("select * from t where name = ?;", {"a;b"});
        QCOMPARE(param->RecordCount(), 1);
        QCOMPARE(param->value("id").toInt(), 1);
        auto t = db.OpenXMl("t;");
        QCOMPARE(t->RecordCount(), 3);
    }

    void exeSqlPassesStatementUnchanged() {
        clsCurrentDb db(m_path);
        QCOMPARE(db.ExeSql("UPDATE t SET name = 'c' WHERE name = ?", {"c"}), 2);
        // The literal keeps its ';' here.
        QCOMPARE(db.ExeSql("UPDATE t SET name = 'x;y' WHERE id = 2"), 1);
        auto rs = db.OpenXMl("select * from t where id = 2");
        QCOMPARE(rs->value("name").toString(), "x;y");
        QCOMPARE(db.ExeSql("UPDATE t SET name = 'c' WHERE id = 2"), 1);
        QVERIFY(ErrorOf([&] { db.ExeSql("DELETE FROM nosuch"); }).contains("no such table"));
        QVERIFY(ErrorOf([&] { db.ExeSql("garbage here"); }).contains("syntax error"));
    }

    void brokenStates_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // a part of it
        QTest::newRow("not a database") << "text"
                                        << "not a database";
        QTest::newRow("missing file") << "missing"
                                      << "找不到数据库文件";
        QTest::newRow("folder") << "folder"
                                << "找不到数据库文件";
        QTest::newRow("empty file name") << "empty"
                                         << "";
    }
    void brokenStates() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString path;
        if (kind == "text") {
            path = dir.filePath("Data.db");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        } else if (kind == "missing") {
            path = dir.filePath("nothere.db");
        } else if (kind == "folder") {
            path = dir.path();
        }
        clsCurrentDb db(path);
        QVERIFY(!db.isOpen());
        const QString first = ErrorOf([&] { db.OpenXMl("t"); });
        QVERIFY2(first.contains(message), qPrintable(first));
        QVERIFY(first != NoError);
        // Every later call fails with the same text.
        QCOMPARE(ErrorOf([&] { db.OpenRecordset("t"); }), first);
        QCOMPARE(ErrorOf([&] { db.ExeSql("DELETE FROM t"); }), first);
        QCOMPARE(ErrorOf([&] { db.database(); }), first);
        QCOMPARE(ErrorOf([&] { db.OpenXMl("t"); }), first);
        if (kind == "missing")
            QVERIFY(!QFile::exists(path)); // never created
        if (kind == "text") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray(4096, 'x')); // left as it was
        }
    }

    // Another program holding the file locked while the connection opens is not a broken
    // database: once the lock is gone, queries run.
    void lockedAtOpeningWorksOnceReleased() {
        QTemporaryDir dir;
        const QString path = dir.filePath("Data.db");
        makeDatabase(path);
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-writer");
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery lock(other);
            QVERIFY(lock.exec("BEGIN EXCLUSIVE"));
            QVERIFY(lock.exec("UPDATE t SET name = 'x' WHERE id = 2"));

            clsCurrentDb db(path); // waits for the lock, then gives up on this one look
            QVERIFY(db.isOpen());
            QVERIFY(ErrorOf([&] { db.OpenXMl("t"); }).contains("locked"));

            QVERIFY(lock.exec("ROLLBACK"));
            lock.finish();
            QCOMPARE(db.OpenXMl("t")->RecordCount(), 3);
            QCOMPARE(db.ExeSql("UPDATE t SET name = 'd' WHERE id = 3"), 1);
            other.close();
        }
        QSqlDatabase::removeDatabase("other-writer");
    }

    void globalInstance() {
        QVERIFY(!CurrentDbExists());
        SetCurrentDb(std::make_unique<clsCurrentDb>(m_path));
        QVERIFY(CurrentDbExists());
        QCOMPARE(CurrentDb().OpenXMl("t")->RecordCount(), 3);
        const QString name = CurrentDb().database().connectionName();
        CloseDb();
        QVERIFY(!CurrentDbExists());
        QVERIFY(!QSqlDatabase::contains(name)); // the connection went with it
    }

    void firstUseFindsDatabaseInProgramFolder() {
        ScopedScriptedDialogs dialogs;
        SetAppDirForTesting(m_dir.path());
        QVERIFY(!CurrentDbExists());
        QCOMPARE(CurrentDb().OpenXMl("t")->RecordCount(), 3);
        QCOMPARE(CurrentDb().path(), m_dir.filePath("Data.db"));
        QVERIFY(dialogs->shown.empty());
    }

    void queryDuringTheQuestionDoesNotOpenTwice() {
        // While the question is on screen, events run: a query from one of them must not
        // start a second opening (and a second question).
        QString inner;
        int asked = 0;
        SetDbLocationProvider([&] {
            ++asked;
            try {
                CurrentDb();
                inner = "<opened>";
            } catch (const DbError& e) {
                inner = e.text();
            }
            return m_path;
        });
        QTemporaryDir empty;
        SetAppDirForTesting(empty.path());
        clsCurrentDb& db = CurrentDb();
        QVERIFY(db.isOpen());
        QCOMPARE(asked, 1);
        QVERIFY(!inner.isEmpty() && inner != "<opened>");
    }

    void declinedQuestionLeavesBrokenInstance() {
        ScopedScriptedDialogs dialogs;
        int asked = 0;
        SetDbLocationProvider([&] {
            ++asked;
            return QString(); // the user named no database
        });
        QTemporaryDir empty;
        SetAppDirForTesting(empty.path());
        clsCurrentDb& db = CurrentDb();
        QVERIFY(!db.isOpen());
        QCOMPARE(ErrorOf([&] { db.OpenXMl("t"); }), QString());
        QVERIFY(CurrentDbExists());
        QCOMPARE(&CurrentDb(), &db); // no second question
        QCOMPARE(asked, 1);
        QVERIFY(dialogs->shown.empty()); // the data layer itself shows nothing
    }

    // Without a provider nothing is asked: the database found, or none.
    void withoutAProviderNothingIsAsked() {
        ScopedScriptedDialogs dialogs;
        QTemporaryDir empty;
        SetAppDirForTesting(empty.path());
        QCOMPARE(DbLocation(), QString());
        QVERIFY(!CurrentDb().isOpen());
        QVERIFY(dialogs->shown.empty());
    }
};

QTEST_GUILESS_MAIN(TstCurrentDb)
#include "tst_currentdb.moc"
