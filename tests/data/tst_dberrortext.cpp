// The database's failures as the user reads them: a Chinese explanation in front of the
// database's own text for the failures a user can meet, every other text unchanged.
// Each failure is produced by a real SQLite file.
#include "data/currentdb.h"
#include "data/dberrortext.h"
#include "data/recordset.h"
#include "platform/dberror.h"
#include "support/errorof.h"
#include "support/shortlockwait.h"
#include "support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <functional>
#include <thread>

namespace {

// A failed statement ends the whole run through qFatal. QVERIFY would merely return from this
// helper and let the test go on with a half-made database.
void exec(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
}

} // namespace

class TstDbErrorText : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;

private slots:
    void initTestCase() { UseShortLockWait(); }
    void init() {
        m_path = m_dir.filePath(QStringLiteral("Data%1.db").arg(QTest::currentDataTag()));
        QFile::remove(m_path);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "maker");
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, code TEXT UNIQUE, n INTEGER NOT "
                     "NULL DEFAULT 0, filler TEXT)");
            exec(db, "INSERT INTO t (code) VALUES ('A')");
            exec(db, "CREATE TRIGGER keep BEFORE DELETE ON t "
                     "BEGIN SELECT RAISE(ABORT, 'rows are kept'); END");
            db.close();
        }
        QSqlDatabase::removeDatabase("maker");
        SetCurrentDb(std::make_unique<clsCurrentDb>(m_path));
    }
    void cleanup() { CloseDb(); }

    void knownFailuresAreExplained_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("own");
        QTest::newRow("unique") << "INSERT INTO t (code) VALUES ('A')"
                                << "该值已存在,不能重复。"
                                << "UNIQUE constraint failed: t.code";
        QTest::newRow("primary key") << "INSERT INTO t (id, code) VALUES (1, 'B')"
                                     << "该值已存在,不能重复。"
                                     << "UNIQUE constraint failed: t.id";
        QTest::newRow("not null") << "INSERT INTO t (code, n) VALUES ('B', NULL)"
                                  << "必须填写的字段为空。"
                                  << "NOT NULL constraint failed: t.n";
        QTest::newRow("datatype mismatch") << "INSERT INTO t (id, code) VALUES ('x', 'B')"
                                           << "数据类型不符,该字段不能存放这个值。"
                                           << "datatype mismatch";
        QTest::newRow("no such table") << "INSERT INTO nosuch VALUES (1)"
                                       << "数据库中缺少所需的数据表。"
                                       << "no such table: nosuch";
        QTest::newRow("no such column") << "UPDATE t SET nosuch = 1"
                                        << "数据库中缺少所需的字段。"
                                        << "no such column: nosuch";
    }
    void knownFailuresAreExplained() {
        QFETCH(QString, statement);
        QFETCH(QString, chinese);
        QFETCH(QString, own);
        QCOMPARE(ErrorOf([&] { CurrentDb().ExeSql(statement); }), WithEngineWords(chinese, own));
    }

    // A trigger's own words and a syntax error reach the user exactly as the database
    // gives them.
    void otherTextsStayAsTheyAre_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("own");
        QTest::newRow("trigger") << "DELETE FROM t"
                                 << "rows are kept";
        QTest::newRow("syntax") << "DELETE FROM WHERE"
                                << "near \"WHERE\": syntax error";
    }
    void otherTextsStayAsTheyAre() {
        QFETCH(QString, statement);
        QFETCH(QString, own);
        // Equality, not a part: an added explanation or bracket would fail here.
        QCOMPARE(ErrorOf([&] { CurrentDb().ExeSql(statement); }), own);
    }

    // The recordset's writes carry the same texts.
    void recordsetWriteIsExplained() {
        auto rs = CurrentDb().OpenXMl("t");
        rs->AddNew();
        rs->setValue("code", "A");
        QCOMPARE(ErrorOf([&] { rs->Update(); }),
                 WithEngineWords(QStringLiteral("该值已存在,不能重复。"),
                                 QStringLiteral("UNIQUE constraint failed: t.code")));
        QCOMPARE(rs->editMode(), Recordset::EditMode::Adding);
    }

    void readOnlyFile() {
        const QString name = QStringLiteral("readonly");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_path);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QVERIFY(db.open());
            Recordset rs(db, QStringLiteral("t"));
            rs.setValue("code", "Z");
            QCOMPARE(ErrorOf([&] { rs.Update(); }),
                     WithEngineWords(QStringLiteral("数据库文件是只读的,无法保存更改。"),
                                     QStringLiteral("attempt to write a readonly database")));
            QVERIFY(rs.hasPendingChanges());
        }
        QSqlDatabase::removeDatabase(name);
    }

    // A database file that may be written in a folder that may not: SQLite cannot create
    // its journal beside the file, and the message blames the folder, not the file.
    void writableFileInReadOnlyFolder() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("只读"));
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + QStringLiteral("/Data.db");
        QVERIFY(QFile::copy(m_path, path));
        // Others get the rights as well, because the write below runs with an ordinary user's
        // rights, and that user need not own the file.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadOther | QFile::WriteOther));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
        // QTemporaryDir makes its folder for the owner alone; others need the execute right on it
        // to reach the folder inside.
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ExeOther);
        QString e;
        {
            // The reduced rights last until the end of this block, so the permissions can be
            // restored after it.
            const Unprivileged asUser;
            if (!asUser.bound())
                QSKIP("running as the superuser, who cannot take an ordinary user's rights");
            clsCurrentDb db(path);
            // Opening and reading need no journal, so the folder's state shows up at the first
            // write.
            QVERIFY(db.isOpen());
            e = ErrorOf([&] { db.ExeSql("UPDATE t SET n = 3"); });
        }
        // Done before the checks, since a failed check returns at once and the temporary folder
        // could then not be emptied.
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(e.startsWith(QStringLiteral("数据库所在的文件夹不可写入")), qPrintable(e));
        QVERIFY2(!e.contains(QStringLiteral("数据库文件是只读的")), qPrintable(e));
    }

    // A database file the user may only read (a share's, say): it opens, reads, and a save
    // is refused with the read-only message, the file unchanged.
    void unwritableFileOpensReadOnly() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("共享"));
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + QStringLiteral("/Data.db");
        QVERIFY(QFile::copy(m_path, path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadOther | QFile::ExeOther));
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ExeOther);
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        QString e;
        int rows = -1;
        {
            const Unprivileged asUser;
            if (!asUser.bound())
                QSKIP("running as the superuser, who cannot take an ordinary user's rights");
            clsCurrentDb db(path);
            QVERIFY(db.isOpen());
            rows = db.OpenXMl(QStringLiteral("t"))->RecordCount();
            e = ErrorOf([&] { db.ExeSql("UPDATE t SET n = 3"); });
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(rows > 0);
        QCOMPARE(SentenceOf(e), QStringLiteral("数据库文件是只读的,无法保存更改。"));
        QVERIFY(before.open(QIODevice::ReadOnly));
        QCOMPARE(before.readAll(), bytes);
    }

    // A database that may grow no further fails as a full disk does.
    void fullDatabase() {
        QSqlDatabase db = CurrentDb().database();
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA page_count") && q.next());
        QVERIFY(q.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(q.value(0).toInt())));
        const QString e = ErrorOf([&] {
            CurrentDb().ExeSql("INSERT INTO t (code, filler) VALUES ('F', ?)",
                               {QString(20000, QLatin1Char('x'))});
        });
        QCOMPARE(e, WithEngineWords(QStringLiteral("磁盘已满,无法写入数据库。"),
                                    QStringLiteral("database or disk is full")));
    }

    // Another program holding a write transaction: the write waits for the busy timeout,
    // then fails with a message that says so, the database's text kept.
    void lockedByAnotherWriter() {
        const QString name = QStringLiteral("other");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(m_path);
            QVERIFY(other.open());
            QSqlQuery lock(other);
            QVERIFY(lock.exec("BEGIN IMMEDIATE"));
            QVERIFY(lock.exec("INSERT INTO t (code) VALUES ('theirs')"));

            QSqlQuery shorter(CurrentDb().database());
            QVERIFY(shorter.exec("PRAGMA busy_timeout = 200")); // the test need not wait long
            const QString e = ErrorOf([&] { CurrentDb().ExeSql("UPDATE t SET n = 1"); });
            QCOMPARE(e, WithEngineWords(QStringLiteral("数据库正被其他程序使用,请稍后再试。"),
                                        QStringLiteral("database is locked")));
            QVERIFY(lock.exec("ROLLBACK"));
        }
        QSqlDatabase::removeDatabase(name);
        QCOMPARE(CurrentDb().ExeSql("UPDATE t SET n = 1"), 1);
    }

    // The connection waits for another writer before giving up: a lock released while a
    // write waits lets the write through.
    void connectionWaitsForOtherWriters() {
        // The whole wait here: the other writer's commit comes after a pause that a loaded
        // machine may stretch past the short wait of the other tests.
        SetLockWaitMs(DefaultLockWaitMs);
        const auto restore = qScopeGuard([] { SetLockWaitMs(TestLockWaitMs); });
        std::atomic<bool> locked{false};
        std::thread other([&] {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "writer");
                db.setDatabaseName(m_path);
                if (!db.open())
                    qFatal("cannot open");
                QSqlQuery lock(db);
                lock.exec("BEGIN IMMEDIATE");
                lock.exec("INSERT INTO t (code) VALUES ('theirs')");
                locked = true;
                QThread::msleep(TestLockWaitMs / 4); // well within the wait
                lock.exec("COMMIT");
                lock.finish();
                db.close();
            }
            QSqlDatabase::removeDatabase("writer");
        });
        while (!locked)
            QThread::msleep(5);
        const QString e = ErrorOf([&] { CurrentDb().ExeSql("UPDATE t SET n = 2"); });
        other.join();
        QCOMPARE(e, NoError);
        QCOMPARE(CurrentDb().OpenXMl("SELECT n FROM t WHERE code = 'theirs'")->value(0).toInt(), 2);
    }
};

QTEST_MAIN(TstDbErrorText)
#include "tst_dberrortext.moc"
