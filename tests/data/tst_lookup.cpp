// LookupValue / LookupText over the global database.
#include "data/currentdb.h"
#include "data/lookup.h"
#include "platform/dberror.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

// One temporary database is built before the tests and closed after them. The tests in between
// only read it, so they share its rows and can run in any order; a test that wrote to it would
// disturb the expectations of the others.
class TstLookup : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // The file is made through a plain Qt connection of its own and only then opened as the global
    // database, which LookupValue and LookupText use without being handed a connection.
    void initTestCase() {
        const QString path = m_dir.filePath("Data.db");
        {
            // The inner block ends the life of the handle and the query before removeDatabase is
            // called; Qt warns that a connection is still in use if either is alive then.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "maker");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("CREATE TABLE tblUser (id INTEGER PRIMARY KEY, UserName TEXT, "
                           "Password TEXT, UserLevel INTEGER)"));
            // The rows are picked for the cases below: two named admin, one with a NULL name, one
            // name with blanks around it and a NULL password, and one with an empty password.
            QVERIFY(q.exec("INSERT INTO tblUser (UserName, Password, UserLevel) VALUES "
                           "('admin', 'p1', 1), (NULL, 'pn', 2), ('  bob ', NULL, 3), "
                           "('admin', 'second', 2), ('Carl', '', 3)"));
            QVERIFY(q.exec("CREATE TABLE tblClass (id INTEGER, 原料名称 TEXT)"));
            // The id column is declared INTEGER but is no primary key, so SQLite keeps 2.5 as a
            // real beside the integers 7 and 12.
            QVERIFY(q.exec("INSERT INTO tblClass VALUES (7, '棉'), (12, '麻'), (2.5, '丝')"));
            db.close();
        }
        QSqlDatabase::removeDatabase("maker");
        SetCurrentDb(std::make_unique<clsCurrentDb>(path));
    }
    // Closing here comes before m_dir is destroyed with the test object and removes the file.
    void cleanupTestCase() { CloseDb(); }

    void lookups_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("text");
        QTest::newRow("exact") << "tblUser"
                               << "Password"
                               << "UserName" << QVariant("admin") << true << QVariant("p1") << "p1";
        QTest::newRow("blanks around the key value")
            << "tblUser"
            << "Password"
            << "UserName" << QVariant("  admin  ") << true << QVariant("p1") << "p1";
        QTest::newRow("blanks around the stored key")
            << "tblUser"
            << "UserLevel"
            << "UserName" << QVariant("bob") << true << QVariant(qlonglong(3)) << "3";
        QTest::newRow("other letter case")
            << "tblUser"
            << "Password"
            << "UserName" << QVariant("ADMIN") << false << QVariant() << "";
        QTest::newRow("no match") << "tblUser"
                                  << "Password"
                                  << "UserName" << QVariant("zed") << false << QVariant() << "";
        // A row found with NULL in the result column still counts as found. Only LookupValue can
        // tell this from no match, since LookupText gives an empty text for both.
        QTest::newRow("null result") << "tblUser"
                                     << "Password"
                                     << "UserName" << QVariant("bob") << true << QVariant() << "";
        QTest::newRow("empty result")
            << "tblUser"
            << "Password"
            << "UserName" << QVariant("Carl") << true << QVariant("") << "";
        // The table does hold a row with a NULL UserName, so a lookup that took null as equal to
        // null would wrongly find its password, pn.
        QTest::newRow("null key never matches")
            << "tblUser"
            << "Password"
            << "UserName" << QVariant() << false << QVariant() << "";
        QTest::newRow("empty key does not match a null")
            << "tblUser"
            << "Password"
            << "UserName" << QVariant("") << false << QVariant() << "";
        QTest::newRow("number key by written form")
            << "tblClass"
            << "原料名称"
            << "id" << QVariant(12) << true << QVariant("麻") << "麻";
        QTest::newRow("number key as text")
            << "tblClass"
            << "原料名称"
            << "id" << QVariant(" 7 ") << true << QVariant("棉") << "棉";
        QTest::newRow("fraction key") << "tblClass"
                                      << "原料名称"
                                      << "id" << QVariant("2.5") << true << QVariant("丝") << "丝";
        // Keys are compared by their written form after trimming: " 7 " finds the id 7, but "07"
        // does not, although the two are equal as numbers.
        QTest::newRow("written forms differ")
            << "tblClass"
            << "原料名称"
            << "id" << QVariant("07") << false << QVariant() << "";
        QTest::newRow("id by name")
            << "tblClass"
            << "id"
            << "原料名称" << QVariant("麻") << true << QVariant(qlonglong(12)) << "12";
    }
    void lookups() {
        QFETCH(QString, table);
        QFETCH(QString, result);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, found);
        QFETCH(QVariant, expected);
        QFETCH(QString, text);
        const auto v = LookupValue(table, result, key, value);
        QCOMPARE(v.has_value(), found);
        if (found) {
            // Null is compared as a flag first, because a null from the driver may carry a type
            // that the bare QVariant() in the table lacks. The values are compared only when one
            // is expected.
            QCOMPARE(v->isNull(), expected.isNull());
            if (!expected.isNull())
                QCOMPARE(*v, expected);
        }
        QCOMPARE(LookupText(table, result, key, value), text);
    }

    // Two rows are named admin, with p1 and level 1 in the first and second and level 2 in the
    // other. Both lookups must answer from the first row inserted.
    void firstMatchWins() {
        QCOMPARE(LookupText("tblUser", "Password", "UserName", "admin"), "p1");
        QCOMPARE(LookupText("tblUser", "UserLevel", "UserName", "admin"), "1");
    }

    void missingTableOrColumn() {
        QVERIFY_THROWS_EXCEPTION(DbError, LookupValue("nosuch", "a", "b", "c"));
        QVERIFY_THROWS_EXCEPTION(DbError, LookupValue("tblUser", "nosuch", "UserName", "admin"));
        // A wrong key column must fail as loudly as a wrong result column. SQLite can take an
        // unknown name in double quotes for a string literal, which would look like a plain "no
        // match".
        QVERIFY_THROWS_EXCEPTION(DbError, LookupValue("tblUser", "Password", "nosuch", "admin"));
        // A table name is a name, never SQL.
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 LookupValue("tblUser where 1=0", "Password", "UserName", "admin"));
    }
};

QTEST_GUILESS_MAIN(TstLookup)
#include "tst_lookup.moc"
