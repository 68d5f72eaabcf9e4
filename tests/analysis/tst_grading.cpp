// The objective seam grading: the formula as a table of worked cases, and the grading of
// the seam window's current record through the real recordset over a real database.

#include "analysis/grading.h"
#include "data/bulktable.h"
#include "data/currentdb.h"
#include "data/recordset.h"
#include "data/schema.h"
#include "platform/dberror.h"
#include "support/backends.h"
#include "support/errorof.h"
#include "support/execsql.h"
#include "support/programdb.h"
#include "support/scripteddialogs.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using Six = std::array<double, 6>;
// QTest::addColumn and QFETCH carry values as QVariant, which needs the type declared here. The
// alias is used because the comma in std::array<double, 6> would split the macro's argument in
// two.
Q_DECLARE_METATYPE(Six)

namespace {

// The order is part of the contract: entry i is the column that feeds x[i] of the formula, and
// addSeam pairs names with values by position. A reordering here would put a value under another
// coefficient without any error.
const char* const FeatureNames[6] = {"图像灰度标准差",
                                     "图像熵",
                                     "小波能量",
                                     "第5分析尺度水平细节系数标准差",
                                     "第5分析尺度水平对角系数标准差",
                                     "第4分析尺度水平细节系数标准差"};

// Turns the arrays of the data rows into the fixed-size C array references that the engine's
// signature asks for. Nothing is copied, so the references are good only while x and a live, which
// covers the call. n is the number of grade rows; the divisor is n + 1.
double Grade(bool dbl, const Six& x, const Six& a, long long n) {
    const double(&xr)[6] = *reinterpret_cast<const double(*)[6]>(x.data());
    const double(&ar)[6] = *reinterpret_cast<const double(*)[6]>(a.data());
    return SeamPuckerGrade(dbl, xr, ar, n);
}

QString Literal(double v) {
    return QString::number(v, 'g', 17);
}

// A database made by the schema code (on the row's back end), installed as CurrentDb, with the
// views replaced by constant ones and the grade tables cut to a chosen number of rows.
class GradingDb : public ProgramDb {
public:
    // The view must already exist, since the DROP has no IF EXISTS. The new one selects constants
    // without a FROM, so it yields exactly one row whatever the grade tables hold: six ones become
    // SELECT 1 AS "a0",1 AS "a1" and so on to "a5".
    void setView(const QString& view, const Six& a) const {
        exec(QStringLiteral("DROP VIEW \"%1\"").arg(view));
        QStringList cols;
        for (int i = 0; i < 6; ++i)
            cols << QStringLiteral("%1 AS \"a%2\"").arg(Literal(a[i])).arg(i);
        exec(QStringLiteral("CREATE VIEW \"%1\" AS SELECT %2").arg(view, cols.join(u',')));
    }

    // Leaves exactly n rows, graded 1 to n. With the views made constant by setView, the number of
    // rows is what reaches the formula; n = 0 leaves the table empty and the divisor 1.
    void setGradeRows(const QString& table, int n) const {
        exec(QStringLiteral("DELETE FROM \"%1\"").arg(table));
        for (int i = 0; i < n; ++i)
            exec(QStringLiteral("INSERT INTO \"%1\" (\"等级\") VALUES (?)").arg(table), {i + 1});
    }

    // x must hold six values in the order of FeatureNames. The ID is left to the database, and the
    // tests count on 1, 2, 3 in order of insertion. An invalid QVariant, the default of grade, is
    // stored as NULL.
    void addSeam(const QVariant& doubleSeam, const QVariantList& x,
                 const QVariant& grade = {}) const {
        QStringList names;
        for (const char* f : FeatureNames)
            names << QStringLiteral("\"%1\"").arg(QString::fromUtf8(f));
        // Eight values for eight placeholders: the six features, then 双线缝, then 客观类别, as in the
        // column list of the INSERT below.
        QVariantList values = x;
        values << doubleSeam << grade;
        exec(QStringLiteral("INSERT INTO \"tbl线缝\" (%1, \"双线缝\", \"客观类别\") VALUES "
                            "(?,?,?,?,?,?,?,?)")
                 .arg(names.join(u',')),
             values);
    }

    // Asks the database and not a recordset, so a grade still pending in an open record is not
    // seen here. A failed query or an unknown ID gives a text, which is not null and reads as 0,
    // so it passes neither for a missing grade nor for the 9 or 99 stored beforehand.
    QVariant storedGrade(int id) const {
        QSqlQuery q(CurrentDb().database());
        q.prepare(QStringLiteral("SELECT \"客观类别\" FROM \"tbl线缝\" WHERE \"ID\" = ?"));
        q.bindValue(0, id);
        if (!q.exec() || !q.next())
            return QStringLiteral("<no row>");
        return q.value(0);
    }
};

QVariantList List(const Six& x) {
    QVariantList l;
    for (double v : x)
        l << v;
    return l;
}

} // namespace

// Each test that needs a database builds its own GradingDb on the stack, so no rows, views or
// grades carry over from one test or data row to the next.
class TestGrading : public QObject {
    Q_OBJECT

private slots:
    // Rows added in initTestCase_data are global: Qt Test repeats each test function for each of
    // them, in combination with the function's own data rows.
    void initTestCase_data() { AddBackendRows(); }
    // Runs before each data row, and so before the test constructs its GradingDb; the back end has
    // to be chosen by then.
    void init() { UseBackendOfThisRow(); }
    void rounding_data();
    void rounding();
    void formula_data();
    void formula();
    void gradesCurrentRecord_data();
    void gradesCurrentRecord();
    void typedButUnsavedValuesCount();
    void failureSetsNothing_data();
    void failureSetsNothing();
    void gradeAllSeams();
    void gradeAllSeamsFailureWritesNothing();
    void gradeMoreSeamsThanOneBlock_data();
    void gradeMoreSeamsThanOneBlock();
    void doubleSeamHasOneReading();
};

void TestGrading::rounding_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("expected"); // 99999: an error
    QTest::newRow("2.5") << 2.5 << 2;
    QTest::newRow("3.5") << 3.5 << 4;
    QTest::newRow("-2.5") << -2.5 << -2;
    QTest::newRow("0.5") << 0.5 << 0;
    QTest::newRow("1.5") << 1.5 << 2;
    QTest::newRow("-0.5") << -0.5 << 0;
    QTest::newRow("2.4999") << 2.4999 << 2;
    QTest::newRow("2.5001") << 2.5001 << 3;
    QTest::newRow("-1.6") << -1.6 << -2;
    QTest::newRow("32767.4") << 32767.4 << 32767;
    QTest::newRow("32767.5 overflows") << 32767.5 << 99999;
    QTest::newRow("-32768.5 is -32768") << -32768.5 << -32768;
    QTest::newRow("-32768.6 overflows") << -32768.6 << 99999;
    QTest::newRow("1e300 overflows") << 1e300 << 99999;
    QTest::newRow("NaN") << std::nan("") << 99999;
}

void TestGrading::rounding() {
    QFETCH(double, value);
    QFETCH(int, expected);
    if (expected == 99999) {
        QVERIFY(ErrorOf([&] { RoundToInt16(value); }) != NoError);
    } else {
        QCOMPARE(RoundToInt16(value), expected);
    }
}

// The two kinds of seam round at different points. A single seam gives round((s + 6.221) / (n +
// 1)), a whole number; a double seam gives round(s + 9.698) / (n + 1), which may be a fraction.
// Several rows are chosen so that the other order would give another grade.
void TestGrading::formula_data() {
    QTest::addColumn<bool>("doubleSeam");
    QTest::addColumn<Six>("x");
    QTest::addColumn<Six>("a");
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("expected");

    const Six zero{0, 0, 0, 0, 0, 0};
    // Exact halves: a0 chosen so that a0 + offset is exactly the whole number wanted.
    QTest::newRow("single (s+6.221)/(n+1) = 2.5 gives 2")
        << false << zero << Six{5 - 6.221, 0, 0, 0, 0, 0} << 1 << 2.0;
    QTest::newRow("single 3.5 gives 4")
        << false << zero << Six{7 - 6.221, 0, 0, 0, 0, 0} << 1 << 4.0;
    QTest::newRow("single -2.5 gives -2")
        << false << zero << Six{-5 - 6.221, 0, 0, 0, 0, 0} << 1 << -2.0;
    // 7.2 rounds to 7 before the division by 6. Dividing first would give 1.2 and then 1.
    QTest::newRow("double k = 7, n = 5 gives 7/6")
        << true << zero << Six{7.2 - 9.698, 0, 0, 0, 0, 0} << 5 << 7.0 / 6.0;
    QTest::newRow("double rounds s + 9.698 = 6.5 to 6 before dividing")
        << true << zero << Six{6.5 - 9.698, 0, 0, 0, 0, 0} << 1 << 3.0;
    // 7.5 lies between 7 and 8 and goes to the even 8. Dividing first would give 2.5, hence 2, so
    // this row fixes both the order and the direction of the rounding.
    QTest::newRow("double 7.5 to 8, over n + 1 = 3")
        << true << zero << Six{7.5 - 9.698, 0, 0, 0, 0, 0} << 2 << 8.0 / 3.0;
    // The counterpart of the row above with the same sum: rounding 7.5 to 8 first would give 8/3
    // and then 3 instead of 2.
    QTest::newRow("single rounds the quotient: 7.5/3 = 2.5 gives 2")
        << false << zero << Six{7.5 - 6.221, 0, 0, 0, 0, 0} << 2 << 2.0;

    // Each coefficient on its own (x_i = 1000, n = 0), worked by hand:
    // single 1000·c_i ± … + 6.221, double … + 9.698.
    const double single[6] = {43, -426, -1171, -456, 346, -11};
    // Expected grades, already rounded: for x1 a double seam has 0.009·1000 + 9.698 = 18.698,
    // hence 19, and a single seam 0.037·1000 + 6.221 = 43.221, hence 43.
    const double twin[6] = {19, -919, -732, -119, 191, -104};
    // One feature at a time, so a failing row names the coefficient at fault. The factor 1000
    // makes a change of 0.001 in a coefficient move the sum by 1, and n = 0 keeps the division
    // from hiding it.
    for (int i = 0; i < 6; ++i) {
        Six x = zero;
        x[i] = 1000;
        QTest::addRow("single x%d", i + 1) << false << x << zero << 0 << single[i];
        QTest::addRow("double x%d", i + 1) << true << x << zero << 0 << twin[i];
    }
    // The six view values are plain addends: 6 + 6.221 = 12.221; 6 + 9.698 = 15.698.
    QTest::newRow("single addends") << false << zero << Six{1, 1, 1, 1, 1, 1} << 0 << 12.0;
    QTest::newRow("double addends") << true << zero << Six{1, 1, 1, 1, 1, 1} << 0 << 16.0;
    // All together: single s = 1 + 0.037·10 − 0.432·2 + 1 − 1.177·1 + 1 − 0.462·3 + 1
    // + 0.34·4 + 1 − 0.0171·5 + 1 = 4.2175, (4.2175 + 6.221)/(4 + 1) = 2.0877 → 2.
    QTest::newRow("single, every term")
        << false << Six{10, 2, 1, 3, 4, 5} << Six{1, 1, 1, 1, 1, 1} << 4 << 2.0;
    // Double: s = 1 + 0.09 − 1.858 + 1 − 0.742 + 1 − 0.387 + 1 + 0.724 + 1 − 0.57 + 1 =
    // 3.257; 3.257 + 9.698 = 12.955 → 13, 13/5 = 2.6.
    QTest::newRow("double, every term")
        << true << Six{10, 2, 1, 3, 4, 5} << Six{1, 1, 1, 1, 1, 1} << 4 << 2.6;
}

// QCOMPARE compares doubles with a relative tolerance, so quotients such as 7/6 need not agree to
// the last bit.
void TestGrading::formula() {
    QFETCH(bool, doubleSeam);
    QFETCH(Six, x);
    QFETCH(Six, a);
    QFETCH(int, n);
    QFETCH(double, expected);
    QCOMPARE(Grade(doubleSeam, x, a, n), expected);
}

// The two views and the two row counts differ wherever that matters, so taking either from the
// wrong kind of seam changes the grade. The first row has 5/(1 + 1) = 2.5 and gives 2; with the
// three rows of the double seam's table it would be 5/4 and give 1.
void TestGrading::gradesCurrentRecord_data() {
    QTest::addColumn<QVariant>("doubleSeam");
    QTest::addColumn<Six>("x");
    QTest::addColumn<Six>("singleView");
    QTest::addColumn<Six>("doubleView");
    QTest::addColumn<int>("singleRows");
    QTest::addColumn<int>("doubleRows");
    QTest::addColumn<QVariant>("expected");

    const Six zero{0, 0, 0, 0, 0, 0};
    QTest::newRow("single, exactly 2.5") << QVariant(false) << zero << Six{5 - 6.221, 0, 0, 0, 0, 0}
                                         << zero << 1 << 3 << QVariant(2);
    QTest::newRow("single, exactly 3.5") << QVariant(false) << zero << Six{7 - 6.221, 0, 0, 0, 0, 0}
                                         << zero << 1 << 3 << QVariant(4);
    QTest::newRow("double, k = 7 and n = 5")
        << QVariant(true) << zero << zero << Six{7.2 - 9.698, 0, 0, 0, 0, 0} << 2 << 5
        << QVariant(7.0 / 6.0);
    QTest::newRow("empty grade tables, single")
        << QVariant(false) << Six{1000, 0, 0, 0, 0, 0} << zero << zero << 0 << 0 << QVariant(43);
    QTest::newRow("empty grade tables, double")
        << QVariant(true) << Six{0, 1000, 0, 0, 0, 0} << zero << zero << 0 << 0 << QVariant(-919.0);
    // 双线缝 missing: the single-seam view, table and constants (the double seam's would
    // give round(9 + 9.698) = 19).
    QTest::newRow("双线缝 missing is a single seam")
        << QVariant() << Six{1000, 0, 0, 0, 0, 0} << zero << zero << 0 << 0 << QVariant(43);
}

void TestGrading::gradesCurrentRecord() {
    QFETCH(QVariant, doubleSeam);
    QFETCH(Six, x);
    QFETCH(Six, singleView);
    QFETCH(Six, doubleView);
    QFETCH(int, singleRows);
    QFETCH(int, doubleRows);
    QFETCH(QVariant, expected);

    GradingDb db;
    db.setView(QStringLiteral("viw单缝"), singleView);
    db.setView(QStringLiteral("viw双缝"), doubleView);
    db.setGradeRows(QStringLiteral("xls单线缝缝纫皱缩标样等级特征参数"), singleRows);
    db.setGradeRows(QStringLiteral("xls双线缝缝纫皱缩标样等级特征参数"), doubleRows);
    // The old grade 99 is expected by none of the rows, so a grade that was never replaced cannot
    // pass for a new one.
    db.addSeam(doubleSeam, List(x), 99.0);

    ScopedScriptedDialogs dialogs;
    auto seams = CurrentDb().OpenRecordset(QStringLiteral("select * from tbl线缝"));
    GradeSeamPucker(db.workspace().db(), *seams);

    const QVariant grade = seams->value(QStringLiteral("客观类别"));
    QCOMPARE(grade.toDouble(), expected.toDouble());
    // A pending change: the database keeps the old grade until the record is saved.
    QVERIFY(seams->hasPendingChanges());
    QCOMPARE(db.storedGrade(1).toDouble(), 99.0);
    // The engine shows nothing; the seam window says "生成成功!" (tested there).
    QVERIFY(dialogs->messages().isEmpty());

    // Saving is the caller's step: the grading leaves its result in the open record, and Update
    // carries it into the table, where the next line reads it.
    seams->Update();
    QCOMPARE(db.storedGrade(1).toDouble(), expected.toDouble());
}

// The stored records are single seams full of zeros. Grade 19 can come out only if the grading
// reads the recordset's edited values, both for the feature and for the choice of the double
// seam's view and table.
void TestGrading::typedButUnsavedValuesCount() {
    GradingDb db;
    const Six zero{0, 0, 0, 0, 0, 0};
    db.setView(QStringLiteral("viw双缝"), zero);
    db.setGradeRows(QStringLiteral("xls双线缝缝纫皱缩标样等级特征参数"), 0);
    db.addSeam(false, List(zero));
    db.addSeam(false, List(zero));

    ScopedScriptedDialogs dialogs;
    auto seams = CurrentDb().OpenRecordset(QStringLiteral("select * from tbl线缝"));
    seams->MoveNext(); // the second record
    // Typed, not saved: 图像灰度标准差 1000 and 双线缝 ticked → round(9 + 9.698) = 19.
    seams->setValue(QStringLiteral("图像灰度标准差"), 1000.0);
    seams->setValue(QStringLiteral("双线缝"), true);
    GradeSeamPucker(db.workspace().db(), *seams);
    QCOMPARE(seams->value(QStringLiteral("客观类别")).toDouble(), 19.0);
    QVERIFY(db.storedGrade(2).isNull());

    // Pressed twice: the same grade, and still nothing shown by the engine.
    GradeSeamPucker(db.workspace().db(), *seams);
    QCOMPARE(seams->value(QStringLiteral("客观类别")).toDouble(), 19.0);
    QVERIFY(dialogs->messages().isEmpty());

    // Cancelling drops it; the first record was never touched.
    seams->CancelUpdate();
    QVERIFY(seams->value(QStringLiteral("客观类别")).isNull());
    QVERIFY(db.storedGrade(1).isNull());
}

// Each row gives the SQL that spoils a good database and a fragment of the error expected. The
// seam graded is a single one, so the damage is done to the single seam's view and table or to the
// record itself.
void TestGrading::failureSetsNothing_data() {
    QTest::addColumn<QString>("spoil");
    QTest::addColumn<QString>("message");

    QTest::newRow("no current record")
        << QStringLiteral("DELETE FROM \"tbl线缝\"") << QStringLiteral("没有当前记录");
    QTest::newRow("a missing feature")
        << QStringLiteral("UPDATE \"tbl线缝\" SET \"小波能量\" = NULL")
        << QStringLiteral("“小波能量”没有数值");
    QTest::newRow("a feature that is no number")
        << QStringLiteral("UPDATE \"tbl线缝\" SET \"图像熵\" = 'abc'")
        << QStringLiteral("“图像熵”没有数值");
    QTest::newRow("a view without rows")
        << QStringLiteral("DROP VIEW \"viw单缝\"; CREATE VIEW \"viw单缝\" AS SELECT 1,2,3,4,5,6 "
                          "WHERE 0")
        << QStringLiteral("视图“viw单缝”中没有数据");
    QTest::newRow("a view of five columns")
        << QStringLiteral("DROP VIEW \"viw单缝\"; CREATE VIEW \"viw单缝\" AS SELECT 1,2,3,4,5")
        << QStringLiteral("不足 6 列");
    // The columns carry names so that the message can be checked for both the position and the
    // name of the one without a value.
    QTest::newRow("a view value missing")
        << QStringLiteral("DROP VIEW \"viw单缝\"; CREATE VIEW \"viw单缝\" AS SELECT "
                          "1 AS p,2 AS q,NULL AS r,4 AS s,5 AS t,6 AS u")
        << QStringLiteral("第 3 列(“r”)没有数值");
    // The schema's own views over empty grade tables give a row of nulls.
    // A view that aggregates the grade table, as the schema's do, gives one row of
    // nulls over an empty table.
    QTest::newRow("an aggregating view over an empty grade table")
        << QStringLiteral(
               "DELETE FROM \"xls单线缝缝纫皱缩标样等级特征参数\"; DROP VIEW \"viw单缝\"; "
               "CREATE VIEW \"viw单缝\" AS SELECT AVG(\"等级\"), AVG(\"等级\"), "
               "AVG(\"等级\"), AVG(\"等级\"), AVG(\"等级\"), AVG(\"等级\") FROM "
               "\"xls单线缝缝纫皱缩标样等级特征参数\"")
        << QStringLiteral("没有数值");
    // 0.037 · 1e7 = 370000. The grade table keeps the rows it was created with here, and the
    // quotient stays above 32767 for any count up to ten.
    QTest::newRow("out of range") << QStringLiteral(
                                         "UPDATE \"tbl线缝\" SET \"图像灰度标准差\" = 1e7")
                                  << QStringLiteral("超出整数范围");
    QTest::newRow("a missing grade table")
        << QStringLiteral("DROP TABLE \"xls单线缝缝纫皱缩标样等级特征参数\"")
        << QStringLiteral("xls单线缝缝纫皱缩标样等级特征参数");
}

void TestGrading::failureSetsNothing() {
    SKIP_ON_SERVER("its broken databases are made with SQLite's typeless columns and views");
    QFETCH(QString, spoil);
    QFETCH(QString, message);

    GradingDb db;
    db.setView(QStringLiteral("viw单缝"), Six{1, 1, 1, 1, 1, 1});
    db.addSeam(false, List(Six{1, 1, 1, 1, 1, 1}), 5.0);
    // One statement is run at a time, cut at a semicolon followed by a space; that pair must
    // therefore not occur inside a statement. The damage comes before the recordset is opened, so
    // the record is loaded already spoiled.
    for (const QString& statement : spoil.split(QStringLiteral("; ")))
        db.exec(statement);

    ScopedScriptedDialogs dialogs;
    auto seams = CurrentDb().OpenRecordset(QStringLiteral("select * from tbl线缝"));
    const QString error = ErrorOf([&] { GradeSeamPucker(db.workspace().db(), *seams); });
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(dialogs->messages().isEmpty()); // no success message before or after
    QVERIFY(!seams->hasPendingChanges());
    // In the row that empties the table there is no record to read; in the others the old grade
    // must still stand.
    if (seams->hasCurrent())
        QCOMPARE(seams->value(QStringLiteral("客观类别")).toDouble(), 5.0);
}

// The three seams are single, double and unset, giving 5/2 = 2.5 and so 2, round(7.2)/6 = 7/6, and
// 2 again, because a missing 双线缝 counts as a single seam. The return value is the number of seams
// graded.
void TestGrading::gradeAllSeams() {
    GradingDb db;
    const Six zero{0, 0, 0, 0, 0, 0};
    db.setView(QStringLiteral("viw单缝"), Six{5 - 6.221, 0, 0, 0, 0, 0});
    db.setView(QStringLiteral("viw双缝"), Six{7.2 - 9.698, 0, 0, 0, 0, 0});
    db.setGradeRows(QStringLiteral("xls单线缝缝纫皱缩标样等级特征参数"), 1);
    db.setGradeRows(QStringLiteral("xls双线缝缝纫皱缩标样等级特征参数"), 5);
    db.addSeam(false, List(zero));
    db.addSeam(true, List(zero));
    db.addSeam(QVariant(), List(zero));
    QCOMPARE(GradeAllSeams(CurrentDb().database()), 3);
    QCOMPARE(db.storedGrade(1).toDouble(), 2.0);
    QCOMPARE(db.storedGrade(2).toDouble(), 7.0 / 6.0);
    QCOMPARE(db.storedGrade(3).toDouble(), 2.0);

    // With an observer: its stages, and 取消 while writing stores nothing.
    db.exec(QStringLiteral("UPDATE \"tbl线缝\" SET \"客观类别\" = 9"));
    struct Observer : WorkProgress {
        std::vector<std::pair<WorkStage, qint64>> stages;
        void stage(WorkStage s, qint64 total) override { stages.emplace_back(s, total); }
        // Relies on a stage being announced before any advance, as back() needs an entry. Throwing
        // during the writing is how the observer cancels; the exception must come out of
        // GradeAllSeams with the old grades intact.
        void advance(qint64) override {
            if (stages.back().first == WorkStage::Writing)
                throw WorkCancelled();
        }
    } observer;
    QVERIFY_THROWS_EXCEPTION(WorkCancelled, GradeAllSeams(CurrentDb().database(), &observer));
    // The extra parentheses keep the commas of the template arguments and the braces from being
    // read as separators of macro arguments.
    QVERIFY((observer.stages == std::vector<std::pair<WorkStage, qint64>>{
                                    {WorkStage::Grading, 3}, {WorkStage::Writing, 3}}));
    for (int id = 1; id <= 3; ++id)
        QCOMPARE(db.storedGrade(id).toDouble(), 9.0);
}

// The faulty seam is the second one, so the first could already have been graded when the error
// arises. Its old 5 must survive: one bad seam stops the whole table.
void TestGrading::gradeAllSeamsFailureWritesNothing() {
    GradingDb db;
    db.setView(QStringLiteral("viw单缝"), Six{1, 1, 1, 1, 1, 1});
    db.addSeam(false, List(Six{1, 1, 1, 1, 1, 1}), 5.0);
    db.addSeam(false, List(Six{1, 1, 1, 1, 1, 1}), 6.0);
    db.exec(QStringLiteral("UPDATE \"tbl线缝\" SET \"图像熵\" = NULL WHERE \"ID\" = 2"));
    const QString error = ErrorOf([&] { GradeAllSeams(CurrentDb().database()); });
    QVERIFY2(error.contains(QStringLiteral("第 2 行")) && error.contains(QStringLiteral("图像熵")),
             qPrintable(error));
    QCOMPARE(db.storedGrade(1).toDouble(), 5.0);
    QCOMPARE(db.storedGrade(2).toDouble(), 6.0);
}

void TestGrading::gradeMoreSeamsThanOneBlock_data() {
    QTest::addColumn<qint64>("missingAt"); // the ID of a row without 图像熵; 0: none
    // Two full blocks and three rows more, so the last block is a short one. With IDs running from
    // 1, rows − 1 falls in that last block and BlockRows + 2 is the second row of the second. The
    // test computes the same total again, and the two must agree.
    const qint64 rows = 2 * BulkTable::BlockRows + 3;
    QTest::newRow("all graded") << qint64(0);
    QTest::newRow("a gap in the last block") << rows - 1;
    QTest::newRow("a gap in the second block") << BulkTable::BlockRows + 2;
}

// More seams than one block of the bulk read: the reader is handed blocks while the read
// of the table is still going on, and both kinds of seam meet the grading in every block.
void TestGrading::gradeMoreSeamsThanOneBlock() {
    QFETCH(qint64, missingAt);
    const qint64 rows = 2 * BulkTable::BlockRows + 3;
    GradingDb db;
    db.setView(QStringLiteral("viw单缝"), Six{5 - 6.221, 0, 0, 0, 0, 0});
    db.setView(QStringLiteral("viw双缝"), Six{7.2 - 9.698, 0, 0, 0, 0, 0});
    db.setGradeRows(QStringLiteral("xls单线缝缝纫皱缩标样等级特征参数"), 1);
    db.setGradeRows(QStringLiteral("xls双线缝缝纫皱缩标样等级特征参数"), 5);
    QStringList names;
    for (const char* f : FeatureNames)
        names << QStringLiteral("\"%1\"").arg(QString::fromUtf8(f));
    // Odd IDs single seams, even ones double; every feature 0.
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                           "i < %1) INSERT INTO \"tbl线缝\" (\"ID\", %2, \"双线缝\", \"客观类别\") "
                           "SELECT i, 0, 0, 0, 0, 0, 0, (i % 2 = 0), 9 FROM n")
                .arg(rows)
                .arg(names.join(u',')));
    if (missingAt > 0)
        db.exec(QStringLiteral("UPDATE \"tbl线缝\" SET \"图像熵\" = NULL WHERE \"ID\" = ?"),
                {missingAt});

    if (missingAt > 0) {
        const QString error = ErrorOf([&] { GradeAllSeams(CurrentDb().database()); });
        // The IDs were given out as 1, 2, 3 and so on, so row number and ID are the same, and one
        // arg fills both places.
        QVERIFY2(error.contains(QStringLiteral("第 %1 行(ID 为 %1)").arg(missingAt)) &&
                     error.contains(QStringLiteral("图像熵")),
                 qPrintable(error));
        QSqlQuery q(CurrentDb().database());
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM \"tbl线缝\" WHERE \"客观类别\" = 9")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), rows); // nothing written
        return;
    }
    QCOMPARE(GradeAllSeams(CurrentDb().database()), int(rows));
    QSqlQuery q(CurrentDb().database());
    QVERIFY(q.exec(QStringLiteral("SELECT \"ID\", \"客观类别\" FROM \"tbl线缝\" ORDER BY \"ID\"")));
    qint64 seen = 0;
    while (q.next()) {
        ++seen;
        // Follows the parity used when the rows were inserted: even IDs are double seams with
        // round(7.2)/6, odd ones single seams with 2.5 rounded to 2.
        const double expected = q.value(0).toLongLong() % 2 == 0 ? 7.0 / 6.0 : 2.0;
        QCOMPARE(q.value(1).toDouble(), expected);
    }
    // Without this count a result that ended early, or held no rows at all, would pass the loop
    // above unnoticed.
    QCOMPARE(seen, rows);
}

void TestGrading::doubleSeamHasOneReading() {
    SKIP_ON_SERVER("a server's yes/no column holds no words");
    GradingDb db;
    const Six zero{0, 0, 0, 0, 0, 0};
    db.setView(QStringLiteral("viw单缝"), Six{5 - 6.221, 0, 0, 0, 0, 0});
    db.setView(QStringLiteral("viw双缝"), Six{7.2 - 9.698, 0, 0, 0, 0, 0});
    db.setGradeRows(QStringLiteral("xls单线缝缝纫皱缩标样等级特征参数"), 1);
    db.setGradeRows(QStringLiteral("xls双线缝缝纫皱缩标样等级特征参数"), 5);
    // Words another program wrote: 'no' and '否' are single seams (grade 2), 'YES' double.
    for (const char* word : {"no", "否", "YES"})
        db.addSeam(QString::fromUtf8(word), List(zero), 9.0);
    QCOMPARE(GradeAllSeams(CurrentDb().database()), 3);
    QCOMPARE(db.storedGrade(1).toDouble(), 2.0);
    QCOMPARE(db.storedGrade(2).toDouble(), 2.0);
    QCOMPARE(db.storedGrade(3).toDouble(), 7.0 / 6.0);

    // A word that says neither stops the grading, naming the seam; nothing is written.
    db.addSeam(QStringLiteral("maybe"), List(zero), 9.0);
    // The successful run above has replaced the old grades by 2, 2 and 7/6. Setting them back to 9
    // is what lets the loop below show that the failed run wrote nothing.
    db.exec(QStringLiteral("UPDATE \"tbl线缝\" SET \"客观类别\" = 9"));
    QCOMPARE(ErrorOf([&] { GradeAllSeams(CurrentDb().database()); }),
             QStringLiteral("表“tbl线缝”第 4 行(ID 为 4)的“双线缝”既不是是也不是否(“maybe”),"
                            "无法进行级别判定"));
    for (int id = 1; id <= 4; ++id)
        QCOMPARE(db.storedGrade(id).toDouble(), 9.0);
    // Grading one record reads the yes/no word of that record alone. The last seam, with "maybe",
    // is refused with a message about the current record; the first, with "no", is graded although
    // the bad word is still in the table.
    auto seams = CurrentDb().OpenXMl(QStringLiteral("tbl线缝"));
    seams->MoveLast();
    QCOMPARE(ErrorOf([&] { GradeSeamPucker(db.workspace().db(), *seams); }),
             QStringLiteral("当前记录的“双线缝”既不是是也不是否(“maybe”),无法进行级别判定"));
    seams->MoveFirst();
    GradeSeamPucker(db.workspace().db(), *seams);
    QCOMPARE(seams->value(QStringLiteral("客观类别")).toDouble(), 2.0);
}

// Runs the tests under a QCoreApplication, without a GUI. The moc file is included below because a
// Q_OBJECT class defined in a .cpp needs its generated code in the same translation unit.
QTEST_GUILESS_MAIN(TestGrading)
#include "tst_grading.moc"
