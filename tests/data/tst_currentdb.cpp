// The program's database connection: opening, the broken state, statements and the global.
#include "data/currentdb.h"
#include "data/ini.h"
#include "data/workspace.h"
#include "platform/dberror.h"
#include "support/errorof.h"
#include "support/scripteddialogs.h"
#include "support/shortlockwait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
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
        // The handle and its query sit in an inner block so that both are gone before
        // removeDatabase runs; Qt warns when a connection is removed while something still refers
        // to it.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)"));
        // The ids are assigned as 1, 2 and 3: row 1 holds a semicolon, rows 2 and 3 share a name.
        // The tests below count on these ids and on the total of three.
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
        // Removes the child row again and checks that a bound parameter reaches the statement.
        QCOMPARE(db.ExeSql("DELETE FROM child WHERE pid = ?", {999}), 1);
    }

    void pathWithUnusualCharacters() {
        QTemporaryDir dir;
        // Characters such as '#', '?', '%20' and '&' have a meaning in a URI. If the path were
        // read as one, it would be cut or decoded and another file would be opened.
        QVERIFY(QDir(dir.path()).mkdir("数据 #1?%20&x"));
        const QString path = dir.filePath("数据 #1?%20&x/库 1.db");
        makeDatabase(path);
        clsCurrentDb db(path);
        QVERIFY2(db.isOpen(), qPrintable(db.path()));
        QCOMPARE(db.OpenXMl("t")->RecordCount(), 3);
        // This goes through the first connection while the second one below does the counting, so
        // 3 + 1 = 4 shows that the row reached the file on disk.
        db.ExeSql("INSERT INTO t (name) VALUES ('d')");
        clsCurrentDb again(path);
        QCOMPARE(again.OpenXMl("t")->RecordCount(), 4); // the same file, not a new one
    }

    void connectionsAreSeparate() {
        clsCurrentDb a(m_path), b(m_path);
        // The names must differ because addDatabase with a name already in use replaces the
        // earlier connection, which would break the first object.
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
        // SQLite counts the rows matched, not those whose value differs: rows 2 and 3 already hold
        // 'c' and still give 2.
        QCOMPARE(db.ExeSql("UPDATE t SET name = 'c' WHERE name = ?", {"c"}), 2);
        // The literal keeps its ';' here.
        QCOMPARE(db.ExeSql("UPDATE t SET name = 'x;y' WHERE id = 2"), 1);
        auto rs = db.OpenXMl("select * from t where id = 2");
        QCOMPARE(rs->value("name").toString(), "x;y");
        // Gives row 2 its old name back, since the file is shared.
        QCOMPARE(db.ExeSql("UPDATE t SET name = 'c' WHERE id = 2"), 1);
        // Compared by a part, because an explanation may stand around the database's own words.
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
            // An exclusive transaction keeps readers out too, so even a look at the file fails
            // while it lasts.
            QVERIFY(lock.exec("BEGIN EXCLUSIVE"));
            QVERIFY(lock.exec("UPDATE t SET name = 'x' WHERE id = 2"));

            clsCurrentDb db(path); // waits for the lock, then gives up on this one look
            QVERIFY(db.isOpen());
            // The object counts as open although this query fails: a lock is reported for the one
            // call and not remembered as a broken state.
            QVERIFY(ErrorOf([&] { db.OpenXMl("t"); }).contains("locked"));

            QVERIFY(lock.exec("ROLLBACK"));
            lock.finish();
            // The same object is used without reopening. The rollback has undone the other
            // program's update.
            QCOMPARE(db.OpenXMl("t")->RecordCount(), 3);
            QCOMPARE(db.ExeSql("UPDATE t SET name = 'd' WHERE id = 3"), 1);
            other.close();
        }
        // The block above has ended, so the connection's handle and query are destroyed before the
        // name is removed.
        QSqlDatabase::removeDatabase("other-writer");
    }

    void globalInstance() {
        QVERIFY(!CurrentDbExists());
        SetCurrentDb(std::make_unique<clsCurrentDb>(m_path));
        QVERIFY(CurrentDbExists());
        QCOMPARE(CurrentDb().OpenXMl("t")->RecordCount(), 3);
        // The name is taken while the object lives; after CloseDb it is the one means left to ask
        // Qt about the connection.
        const QString name = CurrentDb().database().connectionName();
        CloseDb();
        QVERIFY(!CurrentDbExists());
        QVERIFY(!QSqlDatabase::contains(name)); // the connection went with it
    }

    // Nothing opens a database on its own any more: with none installed, a use is an
    // error with a message and never a question, not even with a database in the program
    // folder that a first use would once have opened.
    void noneInstalledIsAnErrorNotAQuestion() {
        ScopedScriptedDialogs dialogs;
        SetAppDirForTesting(m_dir.path());
        QVERIFY(!CurrentDbExists());
        QCOMPARE(ErrorOf([] { CurrentDb().OpenXMl("t"); }), QStringLiteral("没有打开的数据库"));
        QVERIFY(!CurrentDbExists());
        QVERIFY(dialogs->shown.empty());
    }

    // The workspace owns the connection: it is the program's while the workspace lives and
    // is closed with it; one installed after it is left alone when it goes.
    void workspaceHoldsTheConnection() {
        QString name;
        {
            Workspace ws(std::make_unique<clsCurrentDb>(m_path), QStringLiteral("张工"),
                         UserLevel::Administrator);
            QVERIFY(CurrentDbIs(&ws.db()));
            QCOMPARE(ws.db().OpenXMl("t")->RecordCount(), 3);
            name = ws.db().database().connectionName();
            QVERIFY(ws.session().loggedIn());
            QCOMPARE(ws.session().userName(), QStringLiteral("张工"));
            QCOMPARE(ws.session().level(), UserLevel::Administrator);
            QVERIFY(ws.may(Permission::EnterFabrics));
            QVERIFY(!ws.may(Permission::ManageUsers));
        }
        QVERIFY(!CurrentDbExists());
        QVERIFY(!QSqlDatabase::contains(name));

        auto first = std::make_unique<Workspace>(std::make_unique<clsCurrentDb>(m_path));
        QVERIFY(!first->session().loggedIn());
        QVERIFY(!first->may(Permission::DeleteRecords)); // nobody logged in
        SetCurrentDb(std::make_unique<clsCurrentDb>(m_path));
        clsCurrentDb* other = &CurrentDb();
        first.reset();
        QVERIFY(CurrentDbIs(other));
    }

    // The current fabric is handed on through the session: every change is told once,
    // setting the same value again is no change.
    void currentFabricChangesAreTold() {
        Session session;
        QSignalSpy changed(&session, &Session::currentFabricChanged);
        session.setCurrentFabricName(QStringLiteral("府绸"));
        session.setCurrentFabricName(QStringLiteral("府绸"));
        QCOMPARE(changed.count(), 1);
        session.setCurrentFabricClass(QStringLiteral("3"));
        QCOMPARE(changed.count(), 2);
        session.forgetCurrentFabricName();
        QCOMPARE(changed.count(), 3);
        QCOMPARE(session.currentFabricName(), QString());
        QCOMPARE(session.currentFabricClass(), QStringLiteral("3")); // the class stays
        session.forgetCurrentFabricName();
        QCOMPARE(changed.count(), 3);
    }
};

QTEST_GUILESS_MAIN(TstCurrentDb)
#include "tst_currentdb.moc"
