#include "data/schema.h"

#include "data/dberrortext.h"
#include "data/demodata.h"
#include "data/password.h"
#include "data/serverdb.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Column {
    const char* name;
    const char* type;
};

struct Table {
    const char* name;
    std::vector<Column> columns;
};

// Auto numbers are INTEGER PRIMARY KEY: the key is the rowid, so VACUUM keeps row
// identities and new rows get the next number. Columns whose type the program leaves
// open are TEXT: everything the windows type converts to and from text.
constexpr const char* AutoNumber = "INTEGER PRIMARY KEY";
constexpr const char* Real = "REAL";
constexpr const char* Integer = "INTEGER";
constexpr const char* Text = "TEXT";
constexpr const char* YesNo = "BOOLEAN";

// The thirteen classified measurements stand at positions 4..16 of both performance
// tables; the classification reads them by position.
std::vector<Column> performanceColumns() {
    return {{"ID", AutoNumber}, {"名称", Text},  {"F-1", Real},  {"F-2", Real},    {"B-1", Real},
            {"B-2", Real},      {"C-1", Real},   {"C-2", Real},  {"E100-1", Real}, {"E100-2", Real},
            {"E20-1", Real},    {"E20-2", Real}, {"E5-1", Real}, {"E5-2", Real},   {"EB5", Real},
            {"G", Real},        {"ST", Real},    {"W", Real},    {"类别", Text}};
}

// Grade tables: one row per pucker grade with the six features of that grade's
// standard seam image, named as in tbl线缝.
std::vector<Column> gradeColumns() {
    return {{"等级", Integer},
            {"说明", Text},
            {"第4分析尺度水平细节系数标准差", Real},
            {"第5分析尺度水平对角系数标准差", Real},
            {"第5分析尺度水平细节系数标准差", Real},
            {"图像灰度标准差", Real},
            {"图像熵", Real},
            {"小波能量", Real}};
}

const std::vector<Table>& tables() {
    static const std::vector<Table> all = {
        {"tblUser",
         {{"id", AutoNumber},
          {"UserName", Text},
          {"Password", Text},
          {"UserID", Integer},
          {"UserLevel", Integer}}},
        {"tblProduct",
         {{"id", Integer},
          {"编号", Text},
          {"名字", Text},
          {"文件", Text},
          {"说明", Text},
          {"ClassID", Integer},
          {"SubjectID", Integer}}},
        {"tblClass", {{"id", Integer}, {"原料名称", Text}}},
        {"tblSubject", {{"id", Integer}, {"组织", Text}}},
        {"tbl面料规格",
         {{"ID", AutoNumber},
          {"幅宽", Text},
          {"类型", Text},
          {"密度", Text},
          {"面料名称", Text},
          {"沙支", Text},
          {"说明", Text},
          {"原料", Text},
          {"重量", Text},
          {"组织", Text}}},
        {"tbl缝纫工艺",
         {{"ID", AutoNumber},
          {"缝线类型", Text},
          {"缝线速度", Text},
          {"缝线张力", Text},
          {"缝线支数", Text},
          {"缝线种类", Text},
          {"针号", Text}}},
        {"tbl织物性能", performanceColumns()},
        {"tbl线缝",
         {{"ID", AutoNumber},
          {"第4分析尺度水平细节系数标准差", Real},
          {"第5分析尺度水平对角系数标准差", Real},
          {"第5分析尺度水平细节系数标准差", Real},
          {"双线缝", YesNo},
          {"图像灰度标准差", Real},
          {"图像熵", Real},
          {"小波能量", Real},
          {"文件", Text},
          {"主观类别", Text},
          {"客观类别", Real}}},
        {"xls标准缝纫工艺表",
         {{"ID", AutoNumber},
          {"类别", Text},
          {"面料特征", Text},
          {"缝线速度(针/分)", Integer},
          {"缝线张力(cN)", Real},
          {"缝线支数", Text},
          {"缝线种类", Text},
          {"针号", Text},
          {"针迹密度(针/3cm)", Integer}}},
        {"xls标准面料规格表",
         {{"ID", AutoNumber},
          {"类别", Text},
          {"面料类型", Text},
          {"原料", Text},
          {"组织", Text},
          {"幅宽(cm)", Real},
          {"密度(根/10cm)", Text},
          {"沙支", Text},
          {"重量(g/m²)", Real},
          {"说明", Text}}},
        {"xls标准面料性能", performanceColumns()},
        {"xls单线缝缝纫皱缩标样等级特征参数", gradeColumns()},
        {"xls双线缝缝纫皱缩标样等级特征参数", gradeColumns()},
    };
    return all;
}

QString quoted(const QString& identifier) {
    QString q = identifier;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

void exec(QSqlDatabase& db, const QString& statement) {
    QSqlQuery q(db);
    if (!q.exec(statement))
        throw DbError(q.lastError().text());
}

// Inserts rows into a table of fixed columns; values are bound, never spliced.
class Inserter {
public:
    Inserter(QSqlDatabase& db, const QString& table, const QStringList& columns) : m_query(db) {
        QStringList names;
        QStringList marks;
        for (const QString& c : columns) {
            names << quoted(c);
            marks << QStringLiteral("?");
        }
        const QString sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(quoted(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        if (!m_query.prepare(sql))
            throw DbError(m_query.lastError().text());
        m_count = columns.size();
    }

    void add(const QVariantList& values) {
        if (values.size() != m_count)
            throw DbError(QStringLiteral("internal error: %1 values for %2 columns")
                              .arg(values.size())
                              .arg(m_count));
        for (int i = 0; i < values.size(); ++i)
            m_query.bindValue(i, values.at(i));
        if (!m_query.exec())
            throw DbError(m_query.lastError().text());
    }

private:
    QSqlQuery m_query;
    qsizetype m_count = 0;
};

// ---------------------------------------------------------------------------------
// The views. The seam grading adds the six values of the view's first row as plain
// addends into a linear score whose coefficients are fixed in the program:
//   single: s = a0 + 0.037·x1 − 0.432·x2 + a1 − 1.177·x3 + a2 − 0.462·x4 + a3
//               + 0.34·x5 + a4 − 0.0171·x6 + a5,   grade = round((s + 6.221)/(n + 1))
//   double: the same with 0.009, 0.929, 0.742, 0.129, 0.181, 0.114,
//           grade = round(s + 9.698)/(n + 1)
// with x1..x6 = 图像灰度标准差, 图像熵, 小波能量, 第5分析尺度水平细节系数标准差,
// 第5分析尺度水平对角系数标准差, 第4分析尺度水平细节系数标准差 and n the row count of
// the grade table. The views calibrate that score on the grade table: each addend
// pairs with the feature term before it and removes that term's value at the mean of
// the grade table's standards, plus one sixth of the score that the mean grade needs:
//   a_i = T/6 − sign_i·c_i·AVG(x_i),   T = (n + 1)·AVG(等级) − offset
// (a0 pairs with x1, a1 with x2, … a5 with x6).
// Then s = T + Σ sign_i·c_i·(x_i − AVG(x_i)): a seam with the mean standard features
// gets the mean grade, and a seam matching a grade's standard gets that grade, because
// the grade tables (StandardSeamFeatures) step each feature so that the score moves by n + 1 = 6
// per grade. The views aggregate, so they return exactly one row even over an empty table (then of
// nulls, which the grading reports as missing values).
struct FormulaTerm {
    const char* feature;
    double coefficient; // with its sign in the score
};

QString calibrationView(const QString& view, const QString& gradeTable, double offset,
                        const std::array<FormulaTerm, 6>& terms) {
    const QString target =
        QStringLiteral("(((SELECT COUNT(*) FROM %1) + 1) * AVG(\"等级\") - %2) / 6.0")
            .arg(quoted(gradeTable))
            .arg(offset, 0, 'g', 17);
    QStringList columns;
    for (int i = 0; i < 6; ++i) {
        columns << QStringLiteral("%1 - (%2) * AVG(%3) AS %4")
                       .arg(target)
                       .arg(terms[i].coefficient, 0, 'g', 17)
                       .arg(quoted(QString::fromUtf8(terms[i].feature)))
                       .arg(quoted(QStringLiteral("a%1").arg(i)));
    }
    return QStringLiteral("CREATE VIEW %1 AS SELECT %2 FROM %3")
        .arg(quoted(view), columns.join(QStringLiteral(", ")), quoted(gradeTable));
}

const char* const SingleGrades = "xls单线缝缝纫皱缩标样等级特征参数";
const char* const DoubleGrades = "xls双线缝缝纫皱缩标样等级特征参数";

QStringList viewStatements() {
    const std::array<FormulaTerm, 6> single = {{{"图像灰度标准差", 0.037},
                                                {"图像熵", -0.432},
                                                {"小波能量", -1.177},
                                                {"第5分析尺度水平细节系数标准差", -0.462},
                                                {"第5分析尺度水平对角系数标准差", 0.34},
                                                {"第4分析尺度水平细节系数标准差", -0.0171}}};
    const std::array<FormulaTerm, 6> twin = {{{"图像灰度标准差", 0.009},
                                              {"图像熵", -0.929},
                                              {"小波能量", -0.742},
                                              {"第5分析尺度水平细节系数标准差", -0.129},
                                              {"第5分析尺度水平对角系数标准差", 0.181},
                                              {"第4分析尺度水平细节系数标准差", -0.114}}};
    return {
        calibrationView(QStringLiteral("viw单缝"), QString::fromUtf8(SingleGrades), 6.221, single),
        calibrationView(QStringLiteral("viw双缝"), QString::fromUtf8(DoubleGrades), 9.698, twin)};
}

// ---------------------------------------------------------------------------------
// Reference data

void fillStandardProcess(QSqlDatabase& db) {
    Inserter ins(db, QStringLiteral("xls标准缝纫工艺表"),
                 {QStringLiteral("类别"), QStringLiteral("面料特征"),
                  QStringLiteral("缝线速度(针/分)"), QStringLiteral("缝线张力(cN)"),
                  QStringLiteral("缝线支数"), QStringLiteral("缝线种类"), QStringLiteral("针号"),
                  QStringLiteral("针迹密度(针/3cm)")});
    struct Row {
        const char *cls, *feature;
        int speed;
        double tension;
        const char *count, *kind, *needle;
        int density;
    };
    const Row rows[] = {
        {"1", "轻薄柔软, 易滑移", 3000, 45, "80S/3", "涤纶长丝线", "9号(65)", 16},
        {"2", "轻薄挺括", 4000, 60, "60S/3", "涤纶短纤线", "11号(75)", 14},
        {"3", "中薄光滑", 3500, 55, "60S/3", "涤纶长丝线", "11号(75)", 14},
        {"4", "中厚, 弯曲刚度大", 3500, 75, "40S/3", "涤纶短纤线", "14号(90)", 12},
        {"5", "厚重紧密", 3000, 95, "20S/3", "涤纶包芯线", "16号(100)", 10},
        {"6", "弹性大, 易伸长", 3000, 40, "150D/2", "锦纶弹力线", "11号(75)", 14},
        {"7", "硬挺, 伸长小", 3800, 70, "40S/2", "涤纶短纤线", "14号(90)", 12},
    };
    for (const Row& r : rows)
        ins.add({QString::fromUtf8(r.cls), QString::fromUtf8(r.feature), r.speed, r.tension,
                 QString::fromUtf8(r.count), QString::fromUtf8(r.kind), QString::fromUtf8(r.needle),
                 r.density});
}

void fillStandardSpecs(QSqlDatabase& db) {
    Inserter ins(db, QStringLiteral("xls标准面料规格表"),
                 {QStringLiteral("类别"), QStringLiteral("面料类型"), QStringLiteral("原料"),
                  QStringLiteral("组织"), QStringLiteral("幅宽(cm)"),
                  QStringLiteral("密度(根/10cm)"), QStringLiteral("沙支"),
                  QStringLiteral("重量(g/m²)"), QStringLiteral("说明")});
    struct Row {
        const char *cls, *type, *material, *weave;
        double width;
        const char *density, *count;
        double weight;
        const char* note;
    };
    const Row rows[] = {
        {"1", "轻薄丝绸类", "桑蚕丝", "平纹", 114, "560×440", "20/22D", 85,
         "双绉、电力纺等, 悬垂性好"},
        {"2", "轻薄棉布类", "棉", "平纹", 147, "523×283", "40S×40S", 120, "府绸、细布等衬衫面料"},
        {"3", "化纤仿真丝类", "涤纶", "缎纹", 150, "650×420", "75D×100D", 150,
         "涤纶缎、仿真丝绸等, 表面光滑"},
        {"4", "精纺毛料类", "羊毛", "斜纹", 150, "420×330", "60/2Nm×60/2Nm", 250,
         "华达呢、哔叽等西服面料"},
        {"5", "厚重棉布类", "棉", "斜纹", 150, "280×180", "10S×10S", 380,
         "牛仔布、帆布等, 厚实紧密"},
        {"6", "弹力织物类", "锦纶/氨纶", "平纹", 140, "500×400", "70D×70D+40D", 200,
         "弹力布, 伸长大, 易变形"},
        {"7", "麻类织物", "亚麻", "平纹", 145, "200×190", "14Nm×14Nm", 180, "亚麻布, 硬挺, 伸长小"},
    };
    for (const Row& r : rows)
        ins.add({QString::fromUtf8(r.cls), QString::fromUtf8(r.type), QString::fromUtf8(r.material),
                 QString::fromUtf8(r.weave), r.width, QString::fromUtf8(r.density),
                 QString::fromUtf8(r.count), r.weight, QString::fromUtf8(r.note)});
}

void fillGradeTable(QSqlDatabase& db, const char* table, bool doubleSeam) {
    Inserter ins(db, QString::fromUtf8(table),
                 {QStringLiteral("等级"), QStringLiteral("说明"),
                  QStringLiteral("第4分析尺度水平细节系数标准差"),
                  QStringLiteral("第5分析尺度水平对角系数标准差"),
                  QStringLiteral("第5分析尺度水平细节系数标准差"), QStringLiteral("图像灰度标准差"),
                  QStringLiteral("图像熵"), QStringLiteral("小波能量")});
    const char* const notes[] = {"严重皱缩", "明显皱缩", "中等皱缩", "轻微皱缩", "平整无皱缩"};
    for (int grade = 1; grade <= 5; ++grade) {
        const SeamFeatures f = StandardSeamFeatures(doubleSeam, grade);
        ins.add({grade, QString::fromUtf8(notes[grade - 1]), f.detail4, f.diagonal5, f.detail5,
                 f.greyStd, f.entropy, f.energy});
    }
}

void fillStandardFabrics(QSqlDatabase& db) {
    QStringList columns;
    for (const Column& c : performanceColumns())
        if (QLatin1String(c.name) != QLatin1String("ID"))
            columns << QString::fromUtf8(c.name);
    Inserter ins(db, QStringLiteral("xls标准面料性能"), columns);
    const std::vector<PerformanceRow> rows = StandardFabricSet();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PerformanceRow& r = rows[i];
        QVariantList values{QStringLiteral("标准面料%1").arg(i + 1, 2, 10, QLatin1Char('0'))};
        for (double v : r.values)
            values << v;
        values << QString::number(r.group);
        ins.add(values);
    }
}

// Removes the connection when the last handle to it is gone.
class ScopedConnection {
public:
    explicit ScopedConnection(const QString& path)
        : m_name(QStringLiteral("orlevan-create-") +
                 QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open()) {
            const QString text = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw DbError(text);
        }
    }
    ~ScopedConnection() {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;

private:
    QString m_name;
};

} // namespace

namespace {

// A column type on a server: the same kinds under PostgreSQL's names; auto numbers are
// identity columns that also accept a given number (so that a copy keeps its keys).
QString serverType(const char* type) {
    const QLatin1String t(type);
    if (t == QLatin1String(AutoNumber))
        return QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    if (t == QLatin1String(Real))
        return QStringLiteral("double precision");
    if (t == QLatin1String(Integer))
        return QStringLiteral("integer");
    if (t == QLatin1String(YesNo))
        return QStringLiteral("boolean");
    return QStringLiteral("text");
}

bool hasAutoNumber(const Table& t) {
    for (const Column& c : t.columns)
        if (QLatin1String(c.type) == QLatin1String(AutoNumber))
            return true;
    return false;
}

// The tables and views of the layout that a server database already holds.
QStringList presentOnServer(QSqlDatabase& db) {
    QStringList present;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT to_regclass(?) IS NOT NULL"));
    for (const QString& name : SchemaTableNames() + SchemaViewNames()) {
        q.addBindValue(quoted(name));
        if (!q.exec() || !q.next())
            throw DbError(DbErrorText(q.lastError()));
        if (q.value(0).toBool())
            present << name;
    }
    return present;
}

const QString ServerVersionMark = QStringLiteral("orlevan layout ");

} // namespace

void RequireNoLayout(QSqlDatabase db) {
    const QStringList present = presentOnServer(db);
    if (!present.isEmpty())
        throw DbError(
            QStringLiteral("该数据库中已经有 %1,未作改动").arg(present.join(QStringLiteral(", "))));
}

void CreateSchema(QSqlDatabase db) {
    const bool server = IsServerDatabase(db);
    if (server)
        RequireNoLayout(db);
    Transaction tx(db);
    for (const Table& t : tables()) {
        QStringList defs;
        for (const Column& c : t.columns)
            defs << quoted(QString::fromUtf8(c.name)) + QLatin1Char(' ') +
                        (server ? serverType(c.type) : QString::fromLatin1(c.type));
        // Rows on a server are named and ordered by a key: a table without an auto
        // number gets one of its own, after its columns.
        if (server && !hasAutoNumber(t))
            defs << quoted(HiddenKeyColumn) +
                        QStringLiteral(" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
        exec(db, QStringLiteral("CREATE TABLE %1 (%2)")
                     .arg(quoted(QString::fromUtf8(t.name)), defs.join(QStringLiteral(", "))));
    }
    for (const QString& v : viewStatements())
        exec(db, v);
    if (server)
        exec(db, QStringLiteral("COMMENT ON TABLE \"tblUser\" IS '%1%2'")
                     .arg(ServerVersionMark)
                     .arg(SchemaVersion));
    else
        exec(db, QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
    tx.commit();
}

void FillReferenceData(QSqlDatabase db) {
    Transaction tx(db);
    fillStandardProcess(db);
    fillStandardSpecs(db);
    fillGradeTable(db, SingleGrades, false);
    fillGradeTable(db, DoubleGrades, true);
    fillStandardFabrics(db);
    tx.commit();
}

void AddUser(QSqlDatabase db, const QString& userName, const QString& password, int level) {
    const QString hash = HashPassword(password);
    Transaction tx(db);
    Inserter ins(db, QStringLiteral("tblUser"),
                 {QStringLiteral("UserName"), QStringLiteral("Password"), QStringLiteral("UserID"),
                  QStringLiteral("UserLevel")});
    ins.add({userName, hash, level, level});
    tx.commit();
}

int SchemaVersionOf(QSqlDatabase db) {
    QSqlQuery q(db);
    if (IsServerDatabase(db)) {
        if (!q.exec(QStringLiteral("SELECT obj_description(to_regclass('\"tblUser\"'), "
                                   "'pg_class')")))
            throw DbError(q.lastError().text());
        const QString mark = q.next() ? q.value(0).toString() : QString();
        return mark.startsWith(ServerVersionMark) ? mark.mid(ServerVersionMark.size()).toInt() : 0;
    }
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        throw DbError(q.lastError().text());
    return q.value(0).toInt();
}

QStringList SchemaTableNames() {
    QStringList names;
    for (const Table& t : tables())
        names << QString::fromUtf8(t.name);
    return names;
}

QStringList SchemaViewNames() {
    return {QStringLiteral("viw单缝"), QStringLiteral("viw双缝")};
}

namespace {

// What a server database gets: the same steps as a new file. A failure drops what this
// run created (the layout was refused unless none of it was there).
// What a new database gets after its layout, as the options ask.
std::vector<DemoImage> fillNewDatabase(QSqlDatabase& db, const DatabaseOptions& options) {
    if (options.referenceData)
        FillReferenceData(db);
    if (!options.adminPassword.isEmpty())
        AddUser(db, QStringLiteral("admin"), options.adminPassword, 1);
    return options.demo ? FillDemoData(db) : std::vector<DemoImage>{};
}

std::vector<DemoImage> createOnServer(const QString& location, const DatabaseOptions& options) {
    const QString name =
        QStringLiteral("orlevan-create-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString failure = OpenServerConnection(name, location);
    if (!failure.isEmpty())
        throw DbError(failure);
    std::vector<DemoImage> images;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        bool created = false; // by this run: a database that held any of it was refused
        try {
            CreateSchema(db);
            created = true;
            images = fillNewDatabase(db, options);
        } catch (const DbError& e) {
            error = e.text();
            if (created) {
                QSqlQuery drop(db);
                for (const QString& v : SchemaViewNames())
                    drop.exec(QStringLiteral("DROP VIEW IF EXISTS %1").arg(quoted(v)));
                for (const QString& t : SchemaTableNames())
                    drop.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(quoted(t)));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        throw DbError(error);
    return images;
}

} // namespace

std::vector<DemoImage> CreateDatabase(const QString& path, const DatabaseOptions& options) {
    if (IsServerLocation(path))
        return createOnServer(path, options);
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        throw DbError(QStringLiteral("%1 已经存在,未作改动").arg(path));
    // Claim the name first, so that no other file appears there meanwhile.
    {
        QFile claim(path);
        if (!claim.open(QIODevice::NewOnly | QIODevice::WriteOnly))
            throw DbError(QStringLiteral("无法创建 %1(%2)").arg(path, claim.errorString()));
    }
    std::vector<DemoImage> images;
    try {
        ScopedConnection conn(path);
        QSqlDatabase db = conn.db();
        CreateSchema(db);
        images = fillNewDatabase(db, options);
    } catch (...) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
        throw;
    }
    return images;
}
