// The recordset's cell store: every kind of value comes back as it went in (type, null of
// a type, null text apart from empty text), across many rows and large values.

#include "data/cellstore.h"

#include <QDate>
#include <QtTest>

// Values are put in through the general set() and through the typed setters, and read back as a
// QVariant with get(). The comparisons look at more than equality, because two variants can be
// equal and still differ in type or in being null.
class TestCellStore : public QObject {
    Q_OBJECT

private slots:
    void valuesComeBackExactly_data();
    void valuesComeBackExactly();
    void manyRowsAndLargeValues();
    void overwriteAndSwap();
};

void TestCellStore::valuesComeBackExactly_data() {
    QTest::addColumn<QVariant>("value");
    // An unassigned cell and a database null are different things: the first is invalid, the nulls
    // below are valid variants that carry a type.
    QTest::newRow("invalid") << QVariant();
    QTest::newRow("null of text (a database null)") << QVariant(QMetaType::fromType<QString>());
    QTest::newRow("null of integer") << QVariant(QMetaType::fromType<qlonglong>());
    QTest::newRow("int") << QVariant(-7);
    QTest::newRow("long long") << QVariant(qlonglong(1) << 40);
    QTest::newRow("double") << QVariant(-2.25);
    QTest::newRow("negative zero") << QVariant(-0.0);
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("text") << QVariant(QStringLiteral("府绸 O'Brien \"织\""));
    QTest::newRow("empty text") << QVariant(QStringLiteral(""));
    QTest::newRow("null text") << QVariant(QString());
    // The length is given explicitly, because the data begins with a zero byte and would otherwise
    // count as empty.
    QTest::newRow("bytes") << QVariant(QByteArray("\0\1\2", 3));
    QTest::newRow("empty bytes") << QVariant(QByteArray(""));
    QTest::newRow("null bytes") << QVariant(QByteArray());
    QTest::newRow("date (kept beside)") << QVariant(QDate(2009, 5, 31));
}

void TestCellStore::valuesComeBackExactly() {
    QFETCH(QVariant, value);
    // Only the middle of three columns is assigned, so a write that spills into a neighbour is
    // noticed at the end.
    CellStore cells(3);
    const qint64 row = cells.appendRow();
    cells.set(row, 1, value);
    const QVariant back = cells.get(row, 1);
    QCOMPARE(back.isValid(), value.isValid());
    QCOMPARE(back.isNull(), value.isNull());
    QCOMPARE(back.metaType(), value.metaType());
    QCOMPARE(back, value);
    // A null QString equals an empty one, so the comparison above cannot see the difference and it
    // is asked for separately; the same holds for byte arrays.
    if (value.typeId() == QMetaType::QString)
        QCOMPARE(back.toString().isNull(), value.toString().isNull());
    if (value.typeId() == QMetaType::QByteArray)
        QCOMPARE(back.toByteArray().isNull(), value.toByteArray().isNull());
    // -0.0 equals 0.0, so only the sign bit shows whether the sign survived.
    if (value.typeId() == QMetaType::Double)
        QCOMPARE(std::signbit(back.toDouble()), std::signbit(value.toDouble()));
    // Its neighbours were never assigned.
    QVERIFY(!cells.get(row, 0).isValid());
    QVERIFY(!cells.get(row, 2).isValid());
}

void TestCellStore::manyRowsAndLargeValues() {
    CellStore cells(2);
    // 300000 UTF-16 units take 600000 bytes, so this one value needs far more room than the short
    // texts around it.
    const QString large(300000, QChar(u'纱')); // larger than a quarter block
    for (int i = 0; i < 100000; ++i) {
        const qint64 row = cells.appendRow();
        cells.setText(row, 0, u"面料", 2);
        cells.set(row, 1, i == 500 ? QVariant(large) : QVariant(QString::number(i)));
    }
    QCOMPARE(cells.rows(), 100000);
    // Looks at the first and last row and at both neighbours of the large text in row 500, where a
    // wrong offset would show first.
    for (int i : {0, 499, 500, 501, 99999}) {
        QCOMPARE(cells.get(i, 0), QVariant(QStringLiteral("面料")));
        QCOMPARE(cells.get(i, 1), i == 500 ? QVariant(large) : QVariant(QString::number(i)));
    }
}

// Overwrites one cell with values of different kinds in turn: text, double, null, integer. Each
// get() must show the latest kind with nothing left of the one before.
void TestCellStore::overwriteAndSwap() {
    CellStore a(1);
    const qint64 r = a.appendRow();
    a.set(r, 0, QStringLiteral("旧"));
    a.set(r, 0, 3.5);
    QCOMPARE(a.get(r, 0), QVariant(3.5));
    a.setNull(r, 0, QMetaType::fromType<QString>());
    QVERIFY(a.get(r, 0).isNull());
    a.setInteger(r, 0, 42);
    QCOMPARE(a.get(r, 0), QVariant(qlonglong(42)));

    CellStore b(2);
    b.set(b.appendRow(), 1, QStringLiteral("新"));
    // The stores have different shapes, one column against two, so the swap has to exchange the
    // column count together with the cells. Afterwards b holds the 42 that was written to a.
    a.swap(b);
    QCOMPARE(a.columns(), 2);
    QCOMPARE(a.get(0, 1), QVariant(QStringLiteral("新")));
    QCOMPARE(b.get(0, 0), QVariant(qlonglong(42)));
}

QTEST_GUILESS_MAIN(TestCellStore)
#include "tst_cellstore.moc"
