#include "data/schema.h"

#include "data/backend.h"
#include "data/dbconnection.h"
#include "data/dberrortext.h"
#include "data/demodata.h"
#include "data/password.h"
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
    LayoutType type;
};

struct Table {
    const char* name;
    std::vector<Column> columns;
};

// Each back end names the types its own way (DbBackend::columnType). Columns whose type
// the program leaves open are text: everything the windows type converts to and from text.
constexpr LayoutType AutoNumber = LayoutType::AutoNumber;
constexpr LayoutType Real = LayoutType::Real;
constexpr LayoutType Integer = LayoutType::Integer;
constexpr LayoutType Text = LayoutType::Text;
constexpr LayoutType YesNo = LayoutType::YesNo;
constexpr LayoutType BigInteger = LayoutType::BigInteger;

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

// The change history (data/history.h): values as exact text with their kind, so that the
// same rows mean the same on a file and on a server; times as UTC text.
Table historyTable() {
    return {"tbl历史记录",
            {{"ID", AutoNumber},
             {"时间", Text},
             {"用户", Text},
             {"动作", Text},
             {"表名", Text},
             {"记录键", BigInteger},
             {"记录名称", Text},
             {"字段", Text},
             {"原值", Text},
             {"原值类型", Text},
             {"新值", Text},
             {"新值类型", Text}}};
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
        historyTable(),
    };
    return all;
}

void exec(QSqlDatabase& db, const QString& statement) {
    QSqlQuery q(db);
    if (!q.exec(statement))
        throw DbError(DbErrorText(q.lastError()));
}

// Inserts rows into a table of fixed columns; values are bound, never spliced.
class Inserter {
public:
    Inserter(QSqlDatabase& db, const QString& table, const QStringList& columns) : m_query(db) {
        const QString sql = InsertStatement(DbBackend::Of(db), table, columns);
        if (!m_query.prepare(sql))
            throw DbError(DbErrorText(m_query.lastError()));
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
            throw DbError(DbErrorText(m_query.lastError()));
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

QString calibrationView(const DbBackend& b, const QString& view, const QString& gradeTable,
                        double offset, const std::array<FormulaTerm, 6>& terms) {
    const auto quoted = [&b](const QString& name) { return b.quote(name); };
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

QStringList viewStatements(const DbBackend& b) {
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
    return {calibrationView(b, QStringLiteral("viw单缝"), QString::fromUtf8(SingleGrades), 6.221,
                            single),
            calibrationView(b, QStringLiteral("viw双缝"), QString::fromUtf8(DoubleGrades), 9.698,
                            twin)};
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

void fillStandardParticulars(QSqlDatabase& db) {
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

} // namespace

namespace {

bool hasAutoNumber(const Table& t) {
    for (const Column& c : t.columns)
        if (c.type == AutoNumber)
            return true;
    return false;
}

} // namespace

void RequireNoLayout(QSqlDatabase db) {
    DbBackend::Of(db).requireNoLayout(db);
}

namespace {

void createTable(QSqlDatabase& db, const Table& t, bool ifMissing = false) {
    const DbBackend& b = DbBackend::Of(db);
    const QString hiddenKey = b.hiddenKeyDefinition();
    QStringList defs;
    for (const Column& c : t.columns) {
        QString def = b.quote(QString::fromUtf8(c.name)) + QLatin1Char(' ') + b.columnType(c.type);
        // The ids the windows give: two desktops adding at once never both store one.
        if (b.keepsGivenIdsUnique() && qstrcmp(c.name, "id") == 0 && c.type == LayoutType::Integer)
            def += QStringLiteral(" UNIQUE");
        defs << def;
    }
    // Where rows are named and ordered by a key, a table without an auto number gets
    // one of its own, after its columns.
    if (!hiddenKey.isEmpty() && !hasAutoNumber(t))
        defs << hiddenKey;
    exec(db, QStringLiteral("CREATE TABLE %1%2 (%3)")
                 .arg(ifMissing ? QStringLiteral("IF NOT EXISTS ") : QString(),
                      b.quote(QString::fromUtf8(t.name)), defs.join(QStringLiteral(", "))));
}

} // namespace

void CreateSchema(QSqlDatabase db) {
    const DbBackend& b = DbBackend::Of(db);
    b.requireNoLayout(db);
    Transaction tx(db);
    CreateSchemaInTransaction(db);
    tx.commit();
}

void CreateSchemaInTransaction(QSqlDatabase db) {
    const DbBackend& b = DbBackend::Of(db);
    for (const Table& t : tables())
        createTable(db, t);
    for (const QString& v : viewStatements(b))
        exec(db, v);
    b.setSchemaVersion(db, SchemaVersion);
}

bool UpgradeSchema(QSqlDatabase db) {
    const DbBackend& b = DbBackend::Of(db);
    if (const int version = b.schemaVersion(db); version < 1 || version >= SchemaVersion)
        return false;
    Transaction tx(db);
    // Another program may have upgraded it meanwhile: look again inside the transaction.
    if (b.schemaVersion(db) >= SchemaVersion)
        return false;
    // 1 -> 2: the change history.
    createTable(db, historyTable(), true);
    b.setSchemaVersion(db, SchemaVersion);
    tx.commit();
    return true;
}

void FillReferenceData(QSqlDatabase db) {
    Transaction tx(db);
    fillStandardProcess(db);
    fillStandardParticulars(db);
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
    return DbBackend::Of(db).schemaVersion(db);
}

QStringList SchemaTableNames() {
    QStringList names;
    for (const Table& t : tables())
        names << QString::fromUtf8(t.name);
    return names;
}

QList<SchemaColumn> SchemaColumnsOf(const QString& table) {
    QList<SchemaColumn> out;
    for (const Table& t : tables())
        if (QString::fromUtf8(t.name) == table)
            for (const Column& c : t.columns)
                out.push_back({QString::fromUtf8(c.name), c.type});
    return out;
}

QStringList SchemaViewNames() {
    return {QStringLiteral("viw单缝"), QStringLiteral("viw双缝")};
}

namespace {

// What a new database gets after its layout, as the options ask.
std::vector<DemoImage> fillNewDatabase(QSqlDatabase& db, const DatabaseOptions& options) {
    if (options.referenceData)
        FillReferenceData(db);
    if (!options.adminPassword.isEmpty())
        AddUser(db, QStringLiteral("admin"), options.adminPassword, 1);
    return options.demo ? FillDemoData(db) : std::vector<DemoImage>{};
}

} // namespace

std::vector<DemoImage> CreateDatabase(const QString& path, const DatabaseOptions& options) {
    const DbBackend& backend = DbBackend::ForLocation(path);
    // A new file is this run's from the start; in a server database only what this run
    // creates is (a database that held any of the layout is refused).
    bool ours = backend.claimNew(path);
    try {
        DbConnection conn(path);
        if (!conn.opened())
            throw DbError(conn.result().message);
        QSqlDatabase db = conn.db();
        CreateSchema(db);
        ours = true;
        return fillNewDatabase(db, options);
    } catch (...) {
        if (ours)
            backend.discard(path);
        throw;
    }
}
