/*
 * Checks how passwords are hashed, recognised and compared with what a user types. A stored value
 * takes one of two paths: text that starts like an Argon2 hash is verified as a hash, and anything
 * else is an older plain password compared exactly. The tests cover both paths and the border
 * between them, where a damaged hash must not fall back to the plain comparison. They share no
 * state, and hashes are made afresh in the tests that need a real one.
 */
#include "data/password.h"

#include <QMetaType>
#include <QTest>

class TestPassword : public QObject {
    Q_OBJECT

private slots:
    void hashIsArgon2idAndSalted();
    void verify_data();
    void verify();
    void legacyPlainText_data();
    void legacyPlainText();
    void nullNeverMatches();
    void malformedHashNeverMatches();
    void isPasswordHash_data();
    void isPasswordHash();
};

// Two hashes of the same password differ, yet both verify. That works because an encoded Argon2
// hash carries its own salt and cost settings, so VerifyPassword needs nothing but the stored text
// and the typed one.
void TestPassword::hashIsArgon2idAndSalted() {
    const QString password = QStringLiteral("Zebra-Quartz-9137");
    const QString a = HashPassword(password);
    const QString b = HashPassword(password);
    QVERIFY(a.startsWith(QLatin1String("$argon2id$")));
    QVERIFY(!a.contains(password));
    QVERIFY(IsPasswordHash(a));
    QVERIFY2(a != b, "two hashes of one password must differ by their salt");
    QVERIFY(VerifyPassword(a, password));
    QVERIFY(VerifyPassword(b, password));
}

void TestPassword::verify_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");

    QTest::newRow("same") << "secret"
                          << "secret" << true;
    QTest::newRow("trailing blank typed") << "secret"
                                          << "secret " << false;
    QTest::newRow("trailing blank stored") << "secret "
                                           << "secret" << false;
    // Blanks are part of the password. Together with the two rows above, this shows that neither
    // side is trimmed: the same blank must be typed again.
    QTest::newRow("trailing blank both") << "secret "
                                         << "secret " << true;
    QTest::newRow("letter case") << "Secret"
                                 << "secret" << false;
    QTest::newRow("prefix") << "secret"
                            << "secre" << false;
    QTest::newRow("empty typed") << "secret"
                                 << "" << false;
    // An empty password can be hashed and then matches only empty input; it is not the same as
    // having no password stored, which is tested in nullNeverMatches.
    QTest::newRow("empty password") << ""
                                    << "" << true;
    QTest::newRow("chinese") << "密码一二三"
                             << "密码一二三" << true;
    QTest::newRow("chinese other") << "密码一二三"
                                   << "密码一二" << false;
}

// The stored column holds the password as first chosen. It is hashed here on each run, so the
// table needs no fixed hashes.
void TestPassword::verify() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    QCOMPARE(VerifyPassword(HashPassword(stored), typed), matches);
}

// An old database holds the password as typed: compared exactly, never trimmed.
void TestPassword::legacyPlainText_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");

    QTest::newRow("same") << QVariant(QStringLiteral("1234")) << "1234" << true;
    QTest::newRow("trailing blank typed") << QVariant(QStringLiteral("1234")) << "1234 " << false;
    QTest::newRow("blank stored") << QVariant(QStringLiteral(" 1234")) << "1234" << false;
    QTest::newRow("case") << QVariant(QStringLiteral("abc")) << "ABC" << false;
    QTest::newRow("empty matches empty") << QVariant(QStringLiteral("")) << "" << true;
    QTest::newRow("empty against text") << QVariant(QStringLiteral("")) << "x" << false;
    // A column of numbers hands back 1234 as an integer, which has to match the typed text 1234.
    QTest::newRow("number column") << QVariant(qlonglong(1234)) << "1234" << true;
}

void TestPassword::legacyPlainText() {
    QFETCH(QVariant, stored);
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    // Makes sure the row really takes the plain path; a stored text recognised as a hash would
    // test something else.
    QVERIFY(!IsPasswordHash(stored.toString()));
    QCOMPARE(VerifyPassword(stored, typed), matches);
}

void TestPassword::nullNeverMatches() {
    // As the SQLite driver gives a NULL, as an empty variant, and as a null string.
    const QVariant sqlNull(QMetaType::fromType<QString>());
    // A null stored value means that no password is known, so even empty or null input is refused.
    // Compare the legacy row in which an empty stored text does match empty input.
    QVERIFY(!VerifyPassword(sqlNull, QString()));
    QVERIFY(!VerifyPassword(sqlNull, QStringLiteral("")));
    QVERIFY(!VerifyPassword(QVariant(), QStringLiteral("")));
    QVERIFY(!VerifyPassword(QVariant(QString()), QStringLiteral("")));
}

void TestPassword::malformedHashNeverMatches() {
    const QString good = HashPassword(QStringLiteral("secret"));
    QString broken = good;
    // Cutting four characters off the end leaves the prefix whole, so the text still counts as a
    // hash and fails as one, even with the right password.
    broken.chop(4);
    QVERIFY(!VerifyPassword(broken, QStringLiteral("secret")));
    // As plain texts these two are equal. The prefix alone sends the stored one down the hash
    // path, where it cannot be verified.
    QVERIFY(!VerifyPassword(QStringLiteral("$argon2id$"), QStringLiteral("$argon2id$")));
    // Not even the stored text itself logs in once it looks like a hash.
    QVERIFY(!VerifyPassword(good, good));
}

// The decision rests on how the text begins, with the dollar signs included: the bare word
// argon2id is plain text, and so is a hash with a blank before it. Both the argon2id and the
// argon2i variants are recognised.
void TestPassword::isPasswordHash_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isHash");
    QTest::newRow("argon2id") << "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA" << true;
    QTest::newRow("argon2i") << "$argon2i$v=19$m=32768,t=4,p=1$c2FsdA$aGFzaA" << true;
    QTest::newRow("plain") << "argon2id" << false;
    QTest::newRow("blank first") << " $argon2id$v=19" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPassword::isPasswordHash() {
    QFETCH(QString, text);
    QFETCH(bool, isHash);
    QCOMPARE(IsPasswordHash(text), isHash);
}

QTEST_GUILESS_MAIN(TestPassword)
#include "tst_password.moc"
