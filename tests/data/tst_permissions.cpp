// Who may do what: the stored level read as a level, and the one answer every window asks.

#include "data/permissions.h"
#include "data/session.h"

#include <QtTest>

// Checks how a stored level text becomes a UserLevel, and which level holds which permission. Each
// permission is asked of LevelMay and again of a Session, so the two answers cannot drift apart.
// Everything runs in memory, without a database or an application object. The declaration here
// lets a UserLevel travel as a column of test data.
Q_DECLARE_METATYPE(UserLevel)

class TstPermissions : public QObject {
    Q_OBJECT
private slots:
    void storedLevels_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<UserLevel>("level");
        QTest::newRow("1") << "1" << UserLevel::SuperAdministrator;
        QTest::newRow("2") << "2" << UserLevel::Administrator;
        QTest::newRow("3") << "3" << UserLevel::User;
        QTest::newRow("blanks around") << " 2 " << UserLevel::Administrator;
        // The text is read as a number, not matched as a string, so "01" counts as 1.
        QTest::newRow("leading zero") << "01" << UserLevel::SuperAdministrator;
        QTest::newRow("empty (no login)") << "" << UserLevel::Unknown;
        QTest::newRow("a name, not a number") << "超级管理员" << UserLevel::Unknown;
        // Only 1 to 3 are levels; numbers outside that range and text that is no whole number give
        // Unknown, which holds none of the permissions listed below.
        QTest::newRow("0") << "0" << UserLevel::Unknown;
        QTest::newRow("4") << "4" << UserLevel::Unknown;
        QTest::newRow("negative") << "-1" << UserLevel::Unknown;
        QTest::newRow("fraction") << "1.5" << UserLevel::Unknown;
    }
    void storedLevels() {
        QFETCH(QString, stored);
        QFETCH(UserLevel, level);
        QCOMPARE(UserLevelOf(stored), level);
    }

    void whoMayDoWhat_data() {
        // The permission travels as an int and is cast back in the test.
        QTest::addColumn<int>("permission");
        QTest::addColumn<QList<bool>>("may"); // levels Unknown, 1, 2, 3
        QTest::newRow("user management")
            << int(Permission::ManageUsers) << QList<bool>{false, true, false, false};
        QTest::newRow("deleting a record")
            << int(Permission::DeleteRecords) << QList<bool>{false, true, false, false};
        QTest::newRow("importing into the table viewer")
            << int(Permission::ImportIntoTables) << QList<bool>{false, true, false, false};
        QTest::newRow("fabric entry")
            << int(Permission::EnterFabrics) << QList<bool>{false, true, true, false};
        QTest::newRow("material and weave lists")
            << int(Permission::EditLists) << QList<bool>{false, true, true, false};
    }
    void whoMayDoWhat() {
        QFETCH(int, permission);
        QFETCH(QList<bool>, may);
        // In the order of the may lists; from index 1 on, the index is also the stored number of
        // the level.
        const UserLevel levels[] = {UserLevel::Unknown, UserLevel::SuperAdministrator,
                                    UserLevel::Administrator, UserLevel::User};
        // Each may list needs four entries, one for each level.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(LevelMay(levels[i], Permission(permission)), may[i]);
            // The session answers from the level the login stored; nobody logged in may
            // do what the Unknown level may.
            Session session;
            // With i = 2 the session logs in with UserLevelOf("2"), Administrator, and must answer
            // as levels[2] does.
            if (i > 0)
                session.logIn(QStringLiteral("x"), UserLevelOf(QString::number(i)));
            QCOMPARE(session.may(Permission(permission)), may[i]);
        }
    }
};

QTEST_APPLESS_MAIN(TstPermissions)
#include "tst_permissions.moc"
