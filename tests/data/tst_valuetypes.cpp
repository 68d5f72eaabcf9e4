// The one reading of a yes/no and the exact forms of numbers, which every road out of the
// program (SQL, COPY, sheets) uses; run under a comma-decimal locale too.

#include "data/valuetypes.h"

#include <QtTest>
#include <cmath>
#include <limits>

// Checks how stored values read as yes, no, null or unreadable, and how doubles turn into exact
// integers and exact text. The tests come in pairs: a function ending in _data fills a table, and
// the slot of the same name without that ending runs once per row, fetching the columns by name.
// Names and types of the columns must therefore agree between the two, since QFETCH looks them up
// at run time. YesNo is declared a metatype here so that it can be a column of such a table.
Q_DECLARE_METATYPE(YesNo)

class TestValueTypes : public QObject {
    Q_OBJECT

private slots:
    void yesNoHasOneReading_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<YesNo>("read");
        QTest::newRow("null") << QVariant() << YesNo::Null;
        QTest::newRow("blank text") << QVariant(QStringLiteral("  ")) << YesNo::Null;
        QTest::newRow("0") << QVariant(0) << YesNo::No;
        QTest::newRow("0.0") << QVariant(0.0) << YesNo::No;
        QTest::newRow("-1") << QVariant(-1) << YesNo::Yes;
        QTest::newRow("2") << QVariant(qlonglong(2)) << YesNo::Yes;
        QTest::newRow("0.5") << QVariant(0.5) << YesNo::Yes;
        // NaN compares unequal to zero, so a plain "not zero" test would call it Yes.
        QTest::newRow("NaN") << QVariant(std::nan("")) << YesNo::Unreadable;
        QTest::newRow("bool false") << QVariant(false) << YesNo::No;
        // Blanks around the word and the case of its letters don't matter.
        for (const char* yes : {"true", "TRUE", "Yes", " yes ", "是", "-1", "1"})
            QTest::addRow("text %s", yes) << QVariant(QString::fromUtf8(yes)) << YesNo::Yes;
        for (const char* no : {"false", "False", "NO", "no", "否", "0"})
            QTest::addRow("text %s", no) << QVariant(QString::fromUtf8(no)) << YesNo::No;
        // Text is read more narrowly than numbers: the number 2 is Yes and 0.0 is No, but the same
        // digits as text are unreadable.
        for (const char* neither : {"maybe", "2", "0.0", "y", "n", "真", "是的", "inf"})
            QTest::addRow("text %s", neither)
                << QVariant(QString::fromUtf8(neither)) << YesNo::Unreadable;
        // The type decides too: "1" as text is Yes, as bytes it is not read at all.
        QTest::newRow("bytes") << QVariant(QByteArray("1")) << YesNo::Unreadable;
    }
    void yesNoHasOneReading() {
        QFETCH(QVariant, stored);
        QFETCH(YesNo, read);
        QCOMPARE(ReadYesNo(stored), read);
    }

    void exactIntegers_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("whole");
        // Compared only where whole is true; the zeros in the other rows are filler.
        QTest::addColumn<qint64>("integer");
        QTest::newRow("0") << 0.0 << true << qint64(0);
        QTest::newRow("-2^63") << -9223372036854775808.0 << true
                               << std::numeric_limits<qint64>::min();
        // Doubles just below 2^63 lie 1024 apart, so the largest is 2^63 - 1024 =
        // 9223372036854774784.
        QTest::newRow("largest below 2^63")
            << 9223372036854774784.0 << true << qint64(9223372036854774784);
        // The range is lopsided: -2^63 is the smallest qint64, but 2^63 is one more than the
        // largest. Casting such a double is undefined in C++, so the range has to be tested before
        // the cast.
        QTest::newRow("2^63") << 9223372036854775808.0 << false << qint64(0);
        QTest::newRow("1e20") << 1e20 << false << qint64(0);
        QTest::newRow("2.5") << 2.5 << false << qint64(0);
        QTest::newRow("-0.5") << -0.5 << false << qint64(0);
        QTest::newRow("NaN") << std::nan("") << false << qint64(0);
        QTest::newRow("-inf") << -HUGE_VAL << false << qint64(0);
    }
    void exactIntegers() {
        QFETCH(double, value);
        QFETCH(bool, whole);
        QFETCH(qint64, integer);
        const std::optional<qint64> got = ExactInteger(value);
        // A failed QCOMPARE leaves the function, so an empty optional is never dereferenced below.
        QCOMPARE(got.has_value(), whole);
        if (whole)
            QCOMPARE(*got, integer);
    }

    // The text reads back as the very double, and the decimal point is a point.
    void exactTextReadsBackBitForBit_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        // All 17 digits are needed here; with fewer, the text would read back as 0.3, a different
        // double.
        QTest::newRow("0.30000000000000004")
            << 0.30000000000000004 << QByteArray("0.30000000000000004");
        QTest::newRow("14/3") << 14.0 / 3.0 << QByteArray("4.666666666666667");
        QTest::newRow("1.5") << 1.5 << QByteArray("1.5");
        QTest::newRow("largest") << std::numeric_limits<double>::max()
                                 << QByteArray("1.7976931348623157e+308");
        // One digit is enough, as no other double is nearer to 5e-324.
        QTest::newRow("smallest") << std::numeric_limits<double>::denorm_min()
                                  << QByteArray("5e-324");
        QTest::newRow("2^53 + 2") << 9007199254740994.0 << QByteArray("9007199254740994");
        QTest::newRow("-0") << -0.0 << QByteArray("-0");
        QTest::newRow("inf") << HUGE_VAL << QByteArray("inf");
    }
    void exactTextReadsBackBitForBit() {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(ExactText(value), text);
        // Infinity is held to its text only, not to reading back.
        if (std::isfinite(value)) {
            bool ok = false;
            const double back = QString::fromLatin1(ExactText(value)).toDouble(&ok);
            QVERIFY(ok);
            // Bytes are compared because == takes -0 and 0 as equal and would miss a lost sign.
            QCOMPARE(std::memcmp(&back, &value, sizeof value), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestValueTypes)
#include "tst_valuetypes.moc"
