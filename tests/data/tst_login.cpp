// The login's check of a name and password against tblUser, without a window, on a
// SQLite file and on a database of the test server.

#include "data/login.h"
#include "data/password.h"
#include "data/schema.h"
#include "support/backends.h"
#include "support/programdb.h"

#include <QtTest>
#include <memory>

// Runs CheckLogin against a small user table that is built anew for each run of a test, so a
// password rewritten by one login never reaches the next. init() picks the back end, creates the
// database and adds two users; cleanup() drops it. The tests log in through the workspace's
// connection and then read tblUser back through m_db, so the answer and what the login left in the
// table are checked apart. An accepted login yields the level as text, a refused one an empty
// optional.
class TstLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramDb> m_db;

    // Reads the Password column as it stands in the table, hash or plain text, without going
    // through the login code. The name is bound as a parameter; only the identifiers are pasted
    // in, quoted by m_db.
    QString storedPassword(const QString& user) const {
        return m_db
            ->scalar(
                QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                    .arg(m_db->quote("Password"), m_db->quote("tblUser"), m_db->quote("UserName")),
                {user})
            .toString();
    }
    // Writes the row by direct SQL instead of AddUser, so the password stays in the table exactly
    // as given and the login meets a plain one.
    void addPlain(const QString& user, const QString& password, int level) const {
        m_db->exec(QStringLiteral("INSERT INTO %1 (%2, %3, %4) VALUES (?, ?, ?)")
                       .arg(m_db->quote("tblUser"), m_db->quote("UserName"),
                            m_db->quote("Password"), m_db->quote("UserLevel")),
                   {user, password, level});
    }

private slots:
    // Global data: each test below, with each of its own rows, runs once per back end row.
    void initTestCase_data() { AddBackendRows(); }
    void init() {
        // Must come before the ProgramDb is made, which is then created on the chosen back end.
        UseBackendOfThisRow();
        ProgramDb::Setup setup;
        setup.content->referenceData = false;
        m_db = std::make_unique<ProgramDb>(setup);
        AddUser(m_db->db(), QStringLiteral("admin"), QStringLiteral("s3cret"), 1);
        AddUser(m_db->db(), QStringLiteral("张工"), QStringLiteral("布料"), 2);
    }
    void cleanup() { m_db.reset(); }

    void checksNameAndPassword_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("level"); // empty: refused
        QTest::newRow("super administrator") << "admin"
                                             << "s3cret"
                                             << "1";
        QTest::newRow("Chinese name and password") << "张工"
                                                   << "布料"
                                                   << "2";
        // Blanks around the name are ignored, but the next row shows that the password is compared
        // exactly: "s3cret " is refused.
        QTest::newRow("name with blanks around") << "  admin "
                                                 << "s3cret"
                                                 << "1";
        QTest::newRow("wrong password") << "admin"
                                        << "s3cret "
                                        << "";
        QTest::newRow("empty password") << "admin"
                                        << ""
                                        << "";
        // The password exists in the table, but in 张工's row: name and password must match in the
        // same row.
        QTest::newRow("another user's password") << "admin"
                                                 << "布料"
                                                 << "";
        QTest::newRow("unknown name") << "nobody"
                                      << "s3cret"
                                      << "";
        // Holds on both back ends, whatever case rules their text comparison has.
        QTest::newRow("name differing in case") << "Admin"
                                                << "s3cret"
                                                << "";
        QTest::newRow("empty name") << ""
                                    << ""
                                    << "";
    }
    void checksNameAndPassword() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, level);
        const std::optional<QString> got = CheckLogin(m_db->workspace().db(), user, password);
        // The fallback text makes an unexpected refusal fail as a readable comparison, where
        // reading an empty optional would be undefined.
        if (level.isEmpty())
            QVERIFY(!got);
        else
            QCOMPARE(got.value_or(QStringLiteral("(refused)")), level);
    }

    // A row holding plain text is accepted by that text, and the successful login replaces it with
    // a hash: "old" changes nothing, "old pass" returns "3" and rewrites the row.
    void plainPasswordIsHashedByTheLogin() {
        addPlain(QStringLiteral("老李"), QStringLiteral("old pass"), 3);
        // A wrong password leaves the row as it is.
        QVERIFY(!CheckLogin(m_db->workspace().db(), QStringLiteral("老李"), QStringLiteral("old")));
        QCOMPARE(storedPassword(QStringLiteral("老李")), QStringLiteral("old pass"));

        QCOMPARE(
            CheckLogin(m_db->workspace().db(), QStringLiteral("老李"), QStringLiteral("old pass"))
                .value_or(""),
            QStringLiteral("3"));
        const QString stored = storedPassword(QStringLiteral("老李"));
        QVERIFY(IsPasswordHash(stored));
        QVERIFY(VerifyPassword(stored, QStringLiteral("old pass")));
        // And the next login checks against the hash.
        QCOMPARE(
            CheckLogin(m_db->workspace().db(), QStringLiteral("老李"), QStringLiteral("old pass"))
                .value_or(""),
            QStringLiteral("3"));
        // The hash typed as a password is refused: once a row holds a hash, its text no longer
        // counts as a plain password.
        QVERIFY(!CheckLogin(m_db->workspace().db(), QStringLiteral("老李"), stored));
    }

    void theFirstMatchingRowDecides() {
        // Two rows of one name: the first, in table order, is the user.
        addPlain(QStringLiteral("twin"), QStringLiteral("first"), 2);
        addPlain(QStringLiteral("twin"), QStringLiteral("second"), 3);
        // Level 2 comes from the first row; the second holds 3.
        QCOMPARE(CheckLogin(m_db->workspace().db(), QStringLiteral("twin"), QStringLiteral("first"))
                     .value_or(""),
                 QStringLiteral("2"));
        // The second row would match this password, but the search does not go on to it after the
        // first row fails.
        QVERIFY(
            !CheckLogin(m_db->workspace().db(), QStringLiteral("twin"), QStringLiteral("second")));
        // Only the first row's password was replaced.
        const QStringList passwords = m_db->column(QStringLiteral("tblUser"), "Password");
        QVERIFY(passwords.contains(QStringLiteral("second")));
        QVERIFY(!passwords.contains(QStringLiteral("first")));
    }
};

QTEST_GUILESS_MAIN(TstLogin)
#include "tst_login.moc"
