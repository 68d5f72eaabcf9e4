/*
 * Checks the program's database layout and the data that goes into it: tables, views, row
 * numbering, reference standards, demo rows, the stored password and database creation. A test
 * typically opens a fresh SQLite database, calls CreateSchema, adds FillReferenceData and
 * sometimes FillDemoData, then reads the result back with plain SQL. The order matters, because
 * the views and the grading need the grade rows that FillReferenceData writes. Expected values are
 * computed here independently where possible: the grading score is written out again as a
 * function, and the fabric groups are checked by a separate projection and spanning tree. The last
 * tests go through CreateDatabase and the admin program and work on files in a temporary folder.
 */
#include "data/demodata.h"
#include "data/password.h"
#include "data/schema.h"
#include "platform/dberror.h"
#include "support/adminprocess.h"
#include "support/programdb.h"

#include <Eigen/Dense>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <cmath>
#include <memory>

namespace {

// An empty file on a connection of its own, for the layout code to work on.
class TempDb : public ProgramDb {
public:
    // The tests rely on this database starting with no tables and with schema version 0, so each
    // one has to call CreateSchema itself.
    TempDb() : ProgramDb(Setup{std::nullopt, false, false, Backend::SQLite}) {}
    // Opens an existing file.
    static std::unique_ptr<ProgramDb> open(const QString& path) { return Existing(path); }
    // Makes the inherited folder() reachable from outside the class.
    QString dir() const { return folder(); }
};

// "name TYPE" for every column in table order, with " PK" on the key column.
QStringList layoutOf(const ProgramDb& t, const QString& table) {
    // Reads the declaration back from SQLite and not from the schema code, so a mistake in the
    // schema text shows up as a different list.
    QStringList out;
    QString q = table;
    // A quote inside a quoted SQL identifier is written twice, so a table name that contains one
    // still arrives as a single name.
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    // table_info gives one row per column: 0 position, 1 name, 2 declared type, 3 not-null flag, 4
    // default, 5 place in the primary key.
    for (const QVariantList& r : t.rows(QStringLiteral("PRAGMA table_info(\"%1\")").arg(q))) {
        QString c = r.at(1).toString() + QLatin1Char(' ') + r.at(2).toString();
        // Field 5 is 0 for a column outside the key and counts from 1 inside it, so a nonzero
        // value is the test for a key column.
        if (r.at(5).toInt() != 0)
            c += QLatin1String(" PK");
        out << c;
    }
    return out;
}

// Shared by tbl织物性能 and xls标准面料性能, so that measured and standard fabrics can be read by the same
// positions. The index in this list is the column's position in "select *": B-1 is 4, ST is 16, W
// is 17 and 类别 is 18. Moving an entry shifts the numbers used in measurements() and
// standardFabricSet().
const QStringList PerformanceLayout = {"ID INTEGER PK", "名称 TEXT",   "F-1 REAL",   "F-2 REAL",
                                       "B-1 REAL",      "B-2 REAL",    "C-1 REAL",   "C-2 REAL",
                                       "E100-1 REAL",   "E100-2 REAL", "E20-1 REAL", "E20-2 REAL",
                                       "E5-1 REAL",     "E5-2 REAL",   "EB5 REAL",   "G REAL",
                                       "ST REAL",       "W REAL",      "类别 TEXT"};

// The layout of both grade tables, for single and for twin seams. No column is a declared key
// here, so the tests order these rows by rowid.
const QStringList GradeLayout = {"等级 INTEGER",
                                 "说明 TEXT",
                                 "第4分析尺度水平细节系数标准差 REAL",
                                 "第5分析尺度水平对角系数标准差 REAL",
                                 "第5分析尺度水平细节系数标准差 REAL",
                                 "图像灰度标准差 REAL",
                                 "图像熵 REAL",
                                 "小波能量 REAL"};

// The order counts: SchemaTableNames() is compared with this list as it stands, while the
// comparison with sqlite_master uses a sorted copy.
const QStringList ExpectedTables = {"tblUser",
                                    "tblProduct",
                                    "tblClass",
                                    "tblSubject",
                                    "tbl面料规格",
                                    "tbl缝纫工艺",
                                    "tbl织物性能",
                                    "tbl线缝",
                                    "xls标准缝纫工艺表",
                                    "xls标准面料规格表",
                                    "xls标准面料性能",
                                    "xls单线缝缝纫皱缩标样等级特征参数",
                                    "xls双线缝缝纫皱缩标样等级特征参数",
                                    "tbl历史记录"};

// The grading score, written out here from the formula so that the views are checked
// against it and not against their own definition.
double gradeOf(bool twin, const double x[6], const QVariantList& a, double n) {
    // Weight c[i] belongs to feature x[i] as featuresOf() fills it. A different feature order
    // would still compile and give a plausible but wrong score.
    const double c[6] = {twin ? 0.009 : 0.037, twin ? 0.929 : 0.432, twin ? 0.742 : 1.177,
                         twin ? 0.129 : 0.462, twin ? 0.181 : 0.34,  twin ? 0.114 : 0.0171};
    // The six values of the view row in a are all added. Of the weighted features only x[0] and
    // x[4] are added; the other four are subtracted. The caller passes the row of the view that
    // belongs to the same kind of seam as twin.
    double s = a[0].toDouble();
    s += c[0] * x[0];
    s -= c[1] * x[1];
    s += a[1].toDouble();
    s -= c[2] * x[2];
    s += a[2].toDouble();
    s -= c[3] * x[3];
    s += a[3].toDouble();
    s += c[4] * x[4];
    s += a[4].toDouble();
    s -= c[5] * x[5];
    s += a[5].toDouble();
    if (twin)
        return std::nearbyint(s + 9.698) / (n + 1);
    // A single seam is divided first and rounded last, so its grade is a whole number. The twin
    // branch above rounds first and divides afterwards, so it can give fractions. With n = 5, a
    // shifted sum of 15.2 gives 15.2 / 6 = 2.53 and so 3 here, but 15 / 6 = 2.5 for a twin seam.
    return std::nearbyint((s + 6.221) / (n + 1));
}

// x1..x6 of a row that holds the six feature columns by name.
void featuresOf(const QSqlQuery& q, double x[6]) {
    // Read by name because the grade tables and tbl线缝 hold these columns at different positions.
    // The query must stand on a row. A NULL or a misspelt name reads as 0 and does not stop the
    // test, so the names have to match the layouts exactly.
    x[0] = q.value(QStringLiteral("图像灰度标准差")).toDouble();
    x[1] = q.value(QStringLiteral("图像熵")).toDouble();
    x[2] = q.value(QStringLiteral("小波能量")).toDouble();
    x[3] = q.value(QStringLiteral("第5分析尺度水平细节系数标准差")).toDouble();
    x[4] = q.value(QStringLiteral("第5分析尺度水平对角系数标准差")).toDouble();
    x[5] = q.value(QStringLiteral("第4分析尺度水平细节系数标准差")).toDouble();
}

// Gives one matrix row per fabric and 13 columns, table positions 4 to 16, which are B-1 to ST.
// ID, 名称, F-1, F-2, W and 类别 stay out.
Eigen::MatrixXd measurements(const ProgramDb& t, const QString& table) {
    // The rowid order ties matrix row i to entry i of the group list, which
    // standardSetFormsSevenGroups() reads with a second query in the same order.
    const auto rows = t.rows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table));
    Eigen::MatrixXd m(rows.size(), 13);
    for (int i = 0; i < rows.size(); ++i)
        for (int j = 0; j < 13; ++j)
            m(i, j) = rows[i].at(4 + j).toDouble();
    return m;
}

} // namespace

// Qt Test calls each private slot as a test, and a slot named with _data fills the table for the
// slot of the same name without it. The class has no fields and the slots build their own
// databases, so no test depends on what another one left behind.
class TestSchema : public QObject {
    Q_OBJECT

private slots:
    // A slot declared here without the private slots section would compile but not be run, so new
    // tests belong in this list.
    void tablesAndViews();
    void columns_data();
    void columns();
    void measurementsAtTheirPositions();
    void autoNumbers_data();
    void autoNumbers();
    void categoryColumnIsText();
    void schemaVersion();
    void createSchemaIsAllOrNothing();
    void gradeTablesAndViews();
    void viewsCalibrateTheGrades();
    void viewOverEmptyGradeTableHasOneRow();
    void standardFabricSet();
    void standardSetFormsSevenGroups();
    void demoData();
    void demoDataIsDeterministic();
    void addUserStoresAHash();
    void createDatabaseRefusesExistingFile();
    void sameAsInit();
};

void TestSchema::tablesAndViews() {
    TempDb t;
    CreateSchema(t.db());
    QStringList tables, views;
    // Whatever is not a view lands in the table list, so an index, a trigger or an internal table
    // such as sqlite_sequence would also fail the comparison.
    for (const auto& r :
         t.rows(QStringLiteral("SELECT type, name FROM sqlite_master ORDER BY name")))
        (r[0].toString() == QLatin1String("view") ? views : tables) << r[1].toString();
    QStringList expected = ExpectedTables;
    // SQLite sorts names by their bytes and Qt by UTF-16 units. For the characters used in these
    // names both give the same order, so the lists can be compared directly.
    expected.sort();
    QCOMPARE(tables, expected);
    QCOMPARE(views, (QStringList{"viw单缝", "viw双缝"}));
    QCOMPARE(SchemaTableNames(), ExpectedTables);
    QCOMPARE(SchemaViewNames(), (QStringList{"viw单缝", "viw双缝"}));
}

// Each row names a table and its full expected layout. Order, type and key mark all count, so
// adding a column to the schema means adding it here at the same place.
void TestSchema::columns_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("layout");

    QTest::newRow("tblUser") << "tblUser"
                             << QStringList{"id INTEGER PK", "UserName TEXT", "Password TEXT",
                                            "UserID INTEGER", "UserLevel INTEGER"};
    // The ids of tblProduct, tblClass and tblSubject are plain integers without a key mark, so
    // SQLite does not fill them in. These three tables are therefore absent from
    // autoNumbers_data().
    QTest::newRow("tblProduct") << "tblProduct"
                                << QStringList{"id INTEGER",       "编号 TEXT", "名字 TEXT",
                                               "文件 TEXT",        "说明 TEXT", "ClassID INTEGER",
                                               "SubjectID INTEGER"};
    QTest::newRow("tblClass") << "tblClass" << QStringList{"id INTEGER", "原料名称 TEXT"};
    QTest::newRow("tblSubject") << "tblSubject" << QStringList{"id INTEGER", "组织 TEXT"};
    QTest::newRow("tbl面料规格") << "tbl面料规格"
                                 << QStringList{"ID INTEGER PK", "幅宽 TEXT",     "类型 TEXT",
                                                "密度 TEXT",     "面料名称 TEXT", "沙支 TEXT",
                                                "说明 TEXT",     "原料 TEXT",     "重量 TEXT",
                                                "组织 TEXT"};
    QTest::newRow("tbl缝纫工艺") << "tbl缝纫工艺"
                                 << QStringList{"ID INTEGER PK", "缝线类型 TEXT", "缝线速度 TEXT",
                                                "缝线张力 TEXT", "缝线支数 TEXT", "缝线种类 TEXT",
                                                "针号 TEXT"};
    QTest::newRow("tbl织物性能") << "tbl织物性能" << PerformanceLayout;
    // BOOLEAN is only the declared type that table_info repeats. SQLite has no such storage type
    // and keeps the value as a number, which demoData() reads with toBool().
    QTest::newRow("tbl线缝") << "tbl线缝"
                             << QStringList{"ID INTEGER PK",
                                            "第4分析尺度水平细节系数标准差 REAL",
                                            "第5分析尺度水平对角系数标准差 REAL",
                                            "第5分析尺度水平细节系数标准差 REAL",
                                            "双线缝 BOOLEAN",
                                            "图像灰度标准差 REAL",
                                            "图像熵 REAL",
                                            "小波能量 REAL",
                                            "文件 TEXT",
                                            "主观类别 TEXT",
                                            "客观类别 REAL"};
    QTest::newRow("xls标准面料性能") << "xls标准面料性能" << PerformanceLayout;
    // Both grade tables must match the same list, since the tests read either one with the same
    // code, picked by the twin flag.
    QTest::newRow("single grades") << "xls单线缝缝纫皱缩标样等级特征参数" << GradeLayout;
    QTest::newRow("double grades") << "xls双线缝缝纫皱缩标样等级特征参数" << GradeLayout;
    QTest::newRow("xls标准缝纫工艺表")
        << "xls标准缝纫工艺表"
        << QStringList{"ID INTEGER PK",           "类别 TEXT",         "面料特征 TEXT",
                       "缝线速度(针/分) INTEGER", "缝线张力(cN) REAL", "缝线支数 TEXT",
                       "缝线种类 TEXT",           "针号 TEXT",         "针迹密度(针/3cm) INTEGER"};
    QTest::newRow("xls标准面料规格表")
        << "xls标准面料规格表"
        << QStringList{"ID INTEGER PK",   "类别 TEXT",     "面料类型 TEXT",      "原料 TEXT",
                       "组织 TEXT",       "幅宽(cm) REAL", "密度(根/10cm) TEXT", "沙支 TEXT",
                       "重量(g/m²) REAL", "说明 TEXT"};
}

void TestSchema::columns() {
    QFETCH(QString, table);
    QFETCH(QStringList, layout);
    TempDb t;
    CreateSchema(t.db());
    QCOMPARE(layoutOf(t, table), layout);
}

// The classification reads positions 4..16 of "select *": the record's own order.
void TestSchema::measurementsAtTheirPositions() {
    TempDb t;
    CreateSchema(t.db());
    for (const QString& table :
         {QStringLiteral("tbl织物性能"), QStringLiteral("xls标准面料性能")}) {
        // No rows are needed: an executed SELECT describes its columns even when the table is
        // empty.
        QSqlQuery q(t.db());
        QVERIFY(q.exec(QStringLiteral("select * from \"%1\"").arg(table)));
        const QSqlRecord r = q.record();
        QCOMPARE(r.count(), 19);
        QCOMPARE(r.fieldName(0), QStringLiteral("ID"));
        // The first and the last of the 13 measurements are pinned, along with the total and both
        // ends of the record. Together with the full layout checked in columns() this fixes every
        // position between them.
        QCOMPARE(r.fieldName(4), QStringLiteral("B-1"));
        QCOMPARE(r.fieldName(16), QStringLiteral("ST"));
        QCOMPARE(r.fieldName(18), QStringLiteral("类别"));
    }
}

// Lists the tables whose key the database fills in. The key is spelt id in tblUser and ID in the
// others.
void TestSchema::autoNumbers_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    QTest::newRow("tblUser") << "tblUser"
                             << "id";
    QTest::newRow("tbl面料规格") << "tbl面料规格"
                                 << "ID";
    QTest::newRow("tbl缝纫工艺") << "tbl缝纫工艺"
                                 << "ID";
    QTest::newRow("tbl织物性能") << "tbl织物性能"
                                 << "ID";
    QTest::newRow("tbl线缝") << "tbl线缝"
                             << "ID";
}

// The database numbers new rows, and the number is the row identity (it survives VACUUM).
void TestSchema::autoNumbers() {
    QFETCH(QString, table);
    QFETCH(QString, key);
    TempDb t;
    CreateSchema(t.db());
    // DEFAULT VALUES names no column, so the numbers 1, 2 and 3 have to come from the database. It
    // also requires that no column insists on a value.
    for (int i = 0; i < 3; ++i)
        t.exec(QStringLiteral("INSERT INTO \"%1\" DEFAULT VALUES").arg(table));
    // Leaves a gap at 2. VACUUM may renumber rowids that are not tied to an INTEGER PRIMARY KEY,
    // which could turn 1, 3 into 1, 2. Reading rowid and key side by side shows that both stay 1
    // and 3.
    t.exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"%2\" = 2").arg(table, key));
    t.exec(QStringLiteral("VACUUM"));
    const auto rows =
        t.rows(QStringLiteral("SELECT rowid, \"%2\" FROM \"%1\" ORDER BY rowid").arg(table, key));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][0].toLongLong(), 1);
    QCOMPARE(rows[0][1].toLongLong(), 1);
    QCOMPARE(rows[1][0].toLongLong(), 3);
    QCOMPARE(rows[1][1].toLongLong(), 3);
}

// The classification empties 类别 with '' and selects by comparing with '': a number
// written there must come back as text.
void TestSchema::categoryColumnIsText() {
    TempDb t;
    CreateSchema(t.db());
    QSqlQuery q(t.db());
    QVERIFY(q.prepare(
        QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\", \"类别\") VALUES (?, ?)")));
    q.addBindValue(QStringLiteral("a"));
    // Bound as an integer on purpose: the TEXT affinity of the column turns it into '3' on
    // storing. In a column with no type it would stay an integer, and SQLite does not treat an
    // integer as equal to a text.
    q.addBindValue(3);
    QVERIFY(q.exec());
    QCOMPARE(t.scalar(QStringLiteral("SELECT typeof(\"类别\") FROM \"tbl织物性能\"")).toString(),
             QStringLiteral("text"));
    QCOMPARE(t.scalar(QStringLiteral("SELECT \"类别\" FROM \"tbl织物性能\"")).toString(),
             QStringLiteral("3"));
    // The second row is written without a category. The update has to reach it too, because a NULL
    // would not be found by the comparison with '' and the count would be 1.
    t.exec(QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\") VALUES ('b')"));
    t.exec(QStringLiteral("update tbl织物性能 set  类别=''"));
    QCOMPARE(t.scalar(QStringLiteral("Select count(*) from tbl织物性能 where 类别=''")).toInt(), 2);
}

void TestSchema::schemaVersion() {
    TempDb t;
    // A database without the schema reports 0, which is how it can be told apart from one that
    // CreateSchema has finished.
    QCOMPARE(SchemaVersionOf(t.db()), 0);
    CreateSchema(t.db());
    QCOMPARE(SchemaVersionOf(t.db()), SchemaVersion);
    // The literal makes a change of the version number a deliberate step: whoever raises the
    // constant has to change this line as well.
    QCOMPARE(SchemaVersion, 2);
}

// One table already there: nothing else may be created.
void TestSchema::createSchemaIsAllOrNothing() {
    TempDb t;
    // The table in the way stands eleventh in SchemaTableNames(). If the tables are made in that
    // order, ten exist before the clash and must all disappear again.
    t.exec(QStringLiteral("CREATE TABLE \"xls标准面料性能\" (x)"));
    QVERIFY_THROWS_EXCEPTION(DbError, CreateSchema(t.db()));
    // The one entry left is the table created above. The version must also still be 0, or a
    // half-made database would pass for a complete one.
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt(), 1);
    QCOMPARE(SchemaVersionOf(t.db()), 0);
    // and the connection is usable again afterwards
    t.exec(QStringLiteral("DROP TABLE \"xls标准面料性能\""));
    // A second call on the same connection succeeds only if the failed one left nothing behind,
    // neither tables nor an open transaction that blocks the new one.
    CreateSchema(t.db());
    QCOMPARE(
        t.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table'")).toInt(),
        14);
}

void TestSchema::gradeTablesAndViews() {
    TempDb t;
    CreateSchema(t.db());
    FillReferenceData(t.db());
    for (const QString& table : {QStringLiteral("xls单线缝缝纫皱缩标样等级特征参数"),
                                 QStringLiteral("xls双线缝缝纫皱缩标样等级特征参数")}) {
        const auto grades =
            t.rows(QStringLiteral("SELECT \"等级\" FROM \"%1\" ORDER BY rowid").arg(table));
        // Five rows in the order 1 to 5. This count is the n of gradeOf(), so another number of
        // standards would change each divisor and thus the grades.
        QCOMPARE(grades.size(), 5);
        for (int g = 0; g < 5; ++g)
            QCOMPARE(grades[g][0].toInt(), g + 1);
    }
    for (const QString& view : {QStringLiteral("viw单缝"), QStringLiteral("viw双缝")}) {
        QSqlQuery q(t.db());
        QVERIFY(q.exec(QStringLiteral("Select * from %1").arg(view)));
        QVERIFY(q.next());
        // One value for each of the six terms that gradeOf() adds from the view row.
        QCOMPARE(q.record().count(), 6);
        for (int i = 0; i < 6; ++i) {
            QVERIFY2(!q.value(i).isNull(), qPrintable(view));
            QCOMPARE(q.value(i).typeId(), QMetaType::Double);
            QVERIFY(std::isfinite(q.value(i).toDouble()));
        }
        // The callers read just the first row of a view, so a second one would go unnoticed there.
        QVERIFY2(!q.next(), "a view returns one row");
    }
}

// A seam that matches a grade's standard gets that grade; seams between two standards
// get a grade between them.
void TestSchema::viewsCalibrateTheGrades() {
    TempDb t;
    CreateSchema(t.db());
    FillReferenceData(t.db());
    for (bool twin : {false, true}) {
        const QString table = twin ? QStringLiteral("xls双线缝缝纫皱缩标样等级特征参数")
                                   : QStringLiteral("xls单线缝缝纫皱缩标样等级特征参数");
        const QVariantList a =
            t.rows(QStringLiteral("Select * from %1").arg(twin ? "viw双缝" : "viw单缝")).first();
        // Taken from the table, as a double, so that n + 1 in gradeOf() follows the number of
        // standards: 5 rows give a divisor of 6.
        const double n = t.scalar(QStringLiteral("Select count(*) from %1").arg(table)).toDouble();
        QSqlQuery q(t.db());
        QVERIFY(q.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(table)));
        while (q.next()) {
            double x[6];
            featuresOf(q, x);
            // For a twin seam the rounded sum must be exactly six times the grade, for example 18
            // for grade 3. A single seam has more room, since it is rounded after the division.
            QCOMPARE(gradeOf(twin, x, a, n), q.value(QStringLiteral("等级")).toDouble());
        }
        // Halfway between the standards of grades 2 and 3 and of 4 and 5.
        for (double between : {2.5, 4.5}) {
            const SeamFeatures f = StandardSeamFeatures(twin, between);
            // The fields are put in the order of featuresOf(): grey deviation, entropy, energy,
            // then the level 5 detail, level 5 diagonal and level 4 detail deviations.
            const double x[6] = {f.greyStd, f.entropy, f.energy, f.detail5, f.diagonal5, f.detail4};
            const double g = gradeOf(twin, x, a, n);
            // For 2.5 any grade from 2 to 3 passes. A single seam can only give 2 or 3, while a
            // twin seam may also give a sixth in between, such as 15 / 6 = 2.5.
            QVERIFY2(g >= between - 0.5 && g <= between + 0.5, qPrintable(QString::number(g)));
        }
    }
}

void TestSchema::viewOverEmptyGradeTableHasOneRow() {
    TempDb t;
    CreateSchema(t.db());
    // Without FillReferenceData the grade table is empty. In SQL an aggregate without GROUP BY
    // still returns one row over no input, with NULL for an average, so callers must test the
    // value and not the number of rows.
    const auto rows = t.rows(QStringLiteral("Select * from viw单缝"));
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows[0][0].isNull()); // the grading reports a missing value
}

void TestSchema::standardFabricSet() {
    TempDb t;
    CreateSchema(t.db());
    FillReferenceData(t.db());
    QSqlQuery q(t.db());
    QVERIFY(q.exec(QStringLiteral("Select * from xls标准面料性能")));
    // column position → realistic range of that measurement
    struct Range {
        int position;
        double low, high;
    };
    // Neighbouring entries with equal limits are the two sides of one measurement: 4 and 5 are B-1
    // and B-2, 6 and 7 are C-1 and C-2, and so on up to 13. Then follow EB5, G, ST and W. F-1 and
    // F-2 at positions 2 and 3 are not checked.
    const Range ranges[] = {{4, 2, 20},      {5, 2, 20},   {6, 10, 40},  {7, 10, 40},
                            {8, 1, 10},      {9, 1, 10},   {10, 0.5, 4}, {11, 0.5, 4},
                            {12, 0.1, 2},    {13, 0.1, 2}, {14, 0.5, 6}, {15, 10, 100},
                            {16, 0.02, 0.3}, {17, 80, 400}};
    int count = 0;
    QSet<QString> groups;
    while (q.next()) {
        ++count;
        for (const Range& r : ranges) {
            const QVariant v = q.value(r.position);
            // NULL is ruled out first, because it would read as 0 and show up as a misleading
            // range error.
            QVERIFY2(!v.isNull(), qPrintable(q.record().fieldName(r.position)));
            QCOMPARE(v.typeId(), QMetaType::Double);
            QVERIFY2(v.toDouble() >= r.low && v.toDouble() <= r.high,
                     qPrintable(QStringLiteral("%1 = %2 in row %3")
                                    .arg(q.record().fieldName(r.position))
                                    .arg(v.toDouble())
                                    .arg(count)));
        }
        // B ≈ W·C³·9.81e-6 and G ≈ 123/EB5, each within the measurement scatter
        const double w = q.value(QStringLiteral("W")).toDouble();
        for (const char* side : {"1", "2"}) {
            const double b = q.value(QStringLiteral("B-%1").arg(side)).toDouble();
            const double c = q.value(QStringLiteral("C-%1").arg(side)).toDouble();
            // For W = 150 and C = 20 the formula gives 150 · 8000 · 9.81e-6 = 11.77, so B may lie
            // between about 11.2 and 12.4. C enters cubed: a change of 1 % in C moves the expected
            // B by about 3 %.
            QVERIFY(std::abs(b / (w * c * c * c * 9.81e-6) - 1) < 0.05);
        }
        const double g = q.value(QStringLiteral("G")).toDouble();
        const double eb5 = q.value(QStringLiteral("EB5")).toDouble();
        // With EB5 = 3 the expected G is 41, and values from about 39 to 43 pass.
        QVERIFY(std::abs(g * eb5 / 123 - 1) < 0.05);
        groups << q.value(18).toString();
    }
    // Thirty-five is seven groups of five, the smallest group size that
    // standardSetFormsSevenGroups() accepts.
    QVERIFY(count >= 35);
    QCOMPARE(groups.size(), 7);
}

// Single linkage into seven clusters finds the seven groups exactly when, after the
// projection the classification uses, every group hangs together by shorter links than
// the shortest distance between two groups. Checked with a margin.
void TestSchema::standardSetFormsSevenGroups() {
    TempDb t;
    CreateSchema(t.db());
    FillReferenceData(t.db());
    const Eigen::MatrixXd X = measurements(t, QStringLiteral("xls标准面料性能"));
    std::vector<int> group;
    for (const auto& r :
         t.rows(QStringLiteral("SELECT \"类别\" FROM \"xls标准面料性能\" ORDER BY rowid")))
        group.push_back(r[0].toInt());
    const Eigen::Index n = X.rows();

    // sample deviation per column, scaling without centring, principal components
    const Eigen::RowVectorXd mean = X.colwise().mean();
    // Divides by n - 1, as a sample deviation does. Each column must vary between fabrics, since a
    // constant one gives 0 here and a division by zero in the scaling.
    const Eigen::RowVectorXd sd =
        ((X.rowwise() - mean).array().square().colwise().sum() / double(n - 1)).sqrt();
    const Eigen::MatrixXd sr = X.array().rowwise() / sd.array();
    // Centring is needed for the covariance only. Shifting all rows alike would not change the
    // distances compared later.
    const Eigen::MatrixXd centred = sr.rowwise() - sr.colwise().mean();
    const Eigen::MatrixXd cov = centred.transpose() * centred / double(n - 1);
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(cov);
    // The solver returns eigenvalues in increasing order, so the strongest components are the last
    // columns. The sign of an eigenvector is arbitrary, but distances do not depend on it.
    const Eigen::MatrixXd Y = eig.eigenvectors().rightCols(8); // the eight largest
    // The axes come from the scaled values, yet it is X itself that is projected. The demo fabrics
    // below go through the same product, which keeps their distances to Z comparable.
    const Eigen::MatrixXd Z = X * Y;

    auto dist = [&](Eigen::Index i, Eigen::Index j) { return (Z.row(i) - Z.row(j)).norm(); };
    // Starts above any real distance and ends as the shortest distance between two fabrics of
    // different groups.
    double between = 1e300;
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j)
            if (group[i] != group[j])
                between = std::min(between, dist(i, j));
    // the longest link of each group's minimum spanning tree (Prim)
    double within = 0;
    for (int g = 1; g <= 7; ++g) {
        std::vector<Eigen::Index> members;
        for (Eigen::Index i = 0; i < n; ++i)
            if (group[i] == g)
                members.push_back(i);
        // Also guarantees that best[0] below exists.
        QVERIFY(members.size() >= 5);
        std::vector<bool> in(members.size(), false);
        // best[m] is the shortest link from member m to the tree built so far. Member 0 starts the
        // tree with a link of 0, which adds nothing to the maximum.
        std::vector<double> best(members.size(), 1e300);
        best[0] = 0;
        for (std::size_t step = 0; step < members.size(); ++step) {
            std::size_t k = 0;
            // Larger than the start value in best, so some member outside the tree is found in
            // each step.
            double d = 1e301;
            for (std::size_t m = 0; m < members.size(); ++m)
                if (!in[m] && best[m] < d)
                    d = best[m], k = m;
            in[k] = true;
            // Keeps the longest link used in any group, not the group's width. Points at 0, 1 and
            // 3 on a line are joined by links of 1 and 2, so within is 2 although the ends are 3
            // apart.
            within = std::max(within, best[k]);
            for (std::size_t m = 0; m < members.size(); ++m)
                if (!in[m])
                    best[m] = std::min(best[m], dist(members[k], members[m]));
        }
    }
    // Single linkage joins the closest clusters first. As long as each link inside a group is
    // shorter than any link between groups, all groups are complete before two of them merge,
    // which leaves exactly seven. The factor 1.5 is the margin.
    QVERIFY2(between > 1.5 * within,
             qPrintable(QStringLiteral("between %1, within %2").arg(between).arg(within)));

    // The demo's measured fabrics lie nearest to their own group.
    for (int g = 1; g <= 7; ++g) {
        const PerformanceRow f = MeasuredFabric(g, 1);
        Eigen::RowVectorXd x(13);
        // values[2 + j] lines up with table column 4 + j, so x holds B-1 to ST in the order of
        // measurements(). Another offset would project the wrong quantities without any error.
        for (int j = 0; j < 13; ++j)
            x(j) = f.values[2 + j];
        const Eigen::RowVectorXd z = x * Y;
        Eigen::Index nearest = 0;
        (Z.rowwise() - z).rowwise().squaredNorm().minCoeff(&nearest);
        // Only the group of the nearest standard fabric has to be right; which of its members is
        // nearest does not matter.
        QCOMPARE(group[nearest], g);
    }
}

void TestSchema::demoData() {
    TempDb t;
    CreateSchema(t.db());
    FillReferenceData(t.db());
    // Called after the reference data, as in the other tests. The returned pictures are compared
    // with the file names in the rows at the end.
    const std::vector<DemoImage> images = FillDemoData(t.db());

    // ids 1..n in table order, as the program numbers new rows
    for (const QString& table :
         {QStringLiteral("tblClass"), QStringLiteral("tblSubject"), QStringLiteral("tblProduct")}) {
        const auto ids = t.rows(QStringLiteral("SELECT id FROM \"%1\" ORDER BY rowid").arg(table));
        QVERIFY(ids.size() >= 3);
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(ids[i][0].toInt(), i + 1);
    }
    // Counts products whose class or subject id points at no row. The ids are plain integers here,
    // so this query is what checks the references.
    QCOMPARE(
        t.scalar(QStringLiteral("SELECT count(*) FROM tblProduct p WHERE NOT EXISTS "
                                "(SELECT 1 FROM tblClass c WHERE c.id = p.ClassID) OR NOT "
                                "EXISTS (SELECT 1 FROM tblSubject s WHERE s.id = p.SubjectID)"))
            .toInt(),
        0);
    // The GLOB pattern finds any number with a character other than a digit. An empty text has no
    // such character and needs its own condition.
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM tblProduct WHERE 编号 GLOB '*[^0-9]*' "
                                     "OR 编号 = '' OR 文件 = '' OR 名字 = ''"))
                 .toInt(),
             0);
    // count(DISTINCT) skips NULL while count(*) does not, so both a repeated and a missing number
    // make the comparison 0.
    QCOMPARE(
        t.scalar(QStringLiteral("SELECT count(DISTINCT 编号) = count(*) FROM tblProduct")).toInt(),
        1);
    // every measured fabric and every particulars names a catalogue fabric
    QVERIFY(t.scalar(QStringLiteral("SELECT count(*) FROM tbl织物性能")).toInt() >= 7);
    QCOMPARE(
        t.scalar(QStringLiteral("SELECT count(*) FROM tbl织物性能 WHERE 名称 NOT IN (SELECT 名字 "
                                "FROM tblProduct)"))
            .toInt(),
        0);
    QCOMPARE(
        t.scalar(QStringLiteral("SELECT count(*) FROM tbl面料规格 WHERE 面料名称 NOT IN (SELECT "
                                "名字 FROM tblProduct)"))
            .toInt(),
        0);
    // The category must be exactly '', since the classification selects by it. NULL is tested
    // separately because a comparison with NULL is never true.
    QCOMPARE(t.scalar(QStringLiteral(
                          "SELECT count(*) FROM tbl织物性能 WHERE 类别 IS NULL OR 类别 <> ''"))
                 .toInt(),
             0);
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM tbl织物性能 WHERE \"B-1\" IS NULL OR "
                                     "\"ST\" IS NULL OR \"W\" IS NULL"))
                 .toInt(),
             0);
    // sewing settings for every class
    QCOMPARE(t.scalar(QStringLiteral("SELECT group_concat(c, ',') FROM (SELECT DISTINCT 缝线类型 c "
                                     "FROM tbl缝纫工艺 ORDER BY c)"))
                 .toString(),
             QStringLiteral("1,2,3,4,5,6,7"));

    // seams of both kinds, graded somewhere from 1 to 5 by the formula and the views
    const QVariantList single = t.rows(QStringLiteral("Select * from viw单缝")).first();
    const QVariantList twin = t.rows(QStringLiteral("Select * from viw双缝")).first();
    QSqlQuery q(t.db());
    QVERIFY(q.exec(QStringLiteral("select * from tbl线缝")));
    int kinds[2] = {0, 0};
    QSet<int> singleGrades;
    while (q.next()) {
        const bool isTwin = q.value(QStringLiteral("双线缝")).toBool();
        // The flag serves as index: 0 counts single seams, 1 counts twin seams.
        ++kinds[isTwin];
        double x[6];
        featuresOf(q, x);
        // Each seam is graded with the view row of its own kind. The 5 is the number of rows in
        // each grade table, checked in gradeTablesAndViews().
        const double g = gradeOf(isTwin, x, isTwin ? twin : single, 5);
        QVERIFY2(g >= 1 && g <= 5, qPrintable(QString::number(g)));
        // Only single seams are collected: their score is already whole, so the conversion to int
        // loses nothing, while a twin score of 2.5 would be cut to 2.
        if (!isTwin)
            singleGrades << int(g);
        QVERIFY(!q.value(QStringLiteral("文件")).toString().isEmpty());
    }
    QVERIFY(kinds[0] >= 2 && kinds[1] >= 2);
    QVERIFY(singleGrades.size() >= 3);

    // the pictures returned are exactly those the rows name
    QSet<QString> named;
    for (const auto& r :
         t.rows(QStringLiteral("SELECT 文件 FROM tblProduct UNION ALL SELECT 文件 FROM tbl线缝")))
        named << r[0].toString();
    QSet<QString> drawn;
    for (const DemoImage& i : images)
        drawn << i.fileName;
    QCOMPARE(drawn, named);
    // The sets hide repeats, so the sizes are compared too: a picture returned twice would pass
    // the line above but not this one. Rows may share a picture, as named counts it once.
    QCOMPARE(qsizetype(images.size()), qsizetype(named.size()));
    // Demo data brings no accounts; a user row comes from AddUser or from a database created with
    // an admin password.
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM tblUser")).toInt(), 0);
}

void TestSchema::demoDataIsDeterministic() {
    // Turns the whole database into lines of text, table by table in SchemaTableNames() order and
    // row by row, so that a failed comparison points at the first line that differs.
    auto dump = [](const ProgramDb& t) {
        QStringList out;
        for (const QString& table : SchemaTableNames())
            for (const auto& r :
                 t.rows(QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table))) {
                QStringList cells;
                // NULL gets a mark of its own, since it would otherwise look the same as an empty
                // text.
                for (const QVariant& v : r)
                    cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
                out << table + QLatin1Char(':') + cells.join(QLatin1Char('|'));
            }
        return out;
    };
    // Two separate databases filled by the same calls. A random number, the time or an unordered
    // container in the fill code would show up as a difference between them.
    TempDb a, b;
    for (TempDb* t : {&a, &b}) {
        CreateSchema(t->db());
        FillReferenceData(t->db());
        FillDemoData(t->db());
    }
    const QStringList da = dump(a);
    // Two empty dumps would be equal as well, so this makes sure that there is something to
    // compare.
    QVERIFY(da.size() > 80);
    QCOMPARE(da, dump(b));
}

void TestSchema::addUserStoresAHash() {
    TempDb t;
    CreateSchema(t.db());
    AddUser(t.db(), QStringLiteral("admin"), QStringLiteral("Zebra-Quartz-9137"), 1);
    const auto rows =
        t.rows(QStringLiteral("SELECT id, UserName, Password, UserID, UserLevel FROM tblUser"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toInt(), 1);
    QCOMPARE(rows[0][1].toString(), QStringLiteral("admin"));
    // Two separate questions: whether the stored text has the form of a hash, and whether that
    // hash belongs to the password given. A hash of something else would pass the first alone.
    QVERIFY(IsPasswordHash(rows[0][2].toString()));
    QVERIFY(VerifyPassword(rows[0][2], QStringLiteral("Zebra-Quartz-9137")));
    QCOMPARE(rows[0][3].toInt(), 1);
    QCOMPARE(rows[0][4].toString(), QStringLiteral("1"));
}

void TestSchema::createDatabaseRefusesExistingFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Data.db"));
    {
        // The inner block closes the file, so its bytes are on disk before CreateDatabase sees the
        // path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    QVERIFY_THROWS_EXCEPTION(DbError, CreateDatabase(path, DatabaseOptions{}));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Throwing is not enough: the content must be untouched, so a version that truncates the file
    // before it notices the clash fails here.
    QCOMPARE(f.readAll(), QByteArray("keep me"));

    // A file that is not a database is made whole or not at all.
    const QString fresh = dir.filePath(QStringLiteral("Fresh.db"));
    DatabaseOptions options;
    options.adminPassword = QStringLiteral("pw");
    options.demo = true;
    // The path does not exist yet, which is the case CreateDatabase accepts. With demo switched
    // on, its result must not be empty.
    QVERIFY(!CreateDatabase(fresh, options).empty());
    auto t = TempDb::open(fresh);
    // The demo data adds no users, so the one row is the account made from adminPassword.
    QCOMPARE(t->scalar(QStringLiteral("SELECT count(*) FROM tblUser")).toInt(), 1);
    QVERIFY(t->scalar(QStringLiteral("SELECT count(*) FROM xls标准面料性能")).toInt() >= 35);
}

// The schema code that the tests use makes exactly the database that init makes.
void TestSchema::sameAsInit() {
    // A missing program path fails the test and does not skip it, so a badly set up run cannot
    // pass unnoticed.
    QVERIFY2(!AdminProgram().isEmpty(), "ORLEVAN_ADMIN is not set");
    TempDb made;
    CreateSchema(made.db());
    FillReferenceData(made.db());

    QTemporaryDir dir;
    const QString pwFile = dir.filePath(QStringLiteral("pw.txt"));
    {
        // The file is closed at the end of the block, because the admin program reads it from
        // another process and must find the whole line.
        QFile f(pwFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("pw\n");
    }
    const QString path = dir.filePath(QStringLiteral("Data.db"));
    // Without the exit code check a failed init would only show later, as a confusing difference
    // between the databases.
    QCOMPARE(
        RunAdmin({QStringLiteral("init"), path, QStringLiteral("--admin-password-file"), pwFile})
            .exitCode,
        0);
    // Declared after dir and therefore destroyed before it, so the database object is gone when
    // the folder is removed.
    auto init = TempDb::open(path);

    const QString master =
        QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
    // The stored SQL text is compared too, so both ways must use the same statements down to the
    // spacing.
    QCOMPARE(init->rows(master), made.rows(master));
    QCOMPARE(SchemaVersionOf(init->db()), SchemaVersionOf(made.db()));
    for (const QString& table : SchemaTableNames()) {
        // init adds the admin account, while the database made above has no user, so this table
        // has to differ.
        if (table == QLatin1String("tblUser"))
            continue;
        const QString all = QStringLiteral("SELECT * FROM \"%1\" ORDER BY rowid").arg(table);
        QCOMPARE(init->rows(all), made.rows(all));
    }
    for (const QString& view : SchemaViewNames()) {
        // A view has no rowid to order by. One row per view is expected, so no order is needed.
        const QString all = QStringLiteral("SELECT * FROM \"%1\"").arg(view);
        QCOMPARE(init->rows(all), made.rows(all));
    }
}

// Supplies main() with a QCoreApplication, which is enough for SQL and files and needs no display.
// The generated moc file has to be included below because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
