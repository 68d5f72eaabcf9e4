#include "data/demodata.h"

#include "data/dberrortext.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <cmath>
#include <cstdint>
#include <random>

namespace {

// Uniform numbers in [-1, 1) from the raw 32-bit output of mt19937, whose sequence the
// standard fixes (the library's distributions are not the same everywhere).
class Jitter {
public:
    explicit Jitter(std::uint32_t seed) : m_engine(seed) {}
    double unit() { return m_engine() / 2147483648.0 - 1.0; }
    // value × (1 ± relative)
    double around(double value, double relative) { return value * (1.0 + relative * unit()); }

private:
    std::mt19937 m_engine;
};

double roundTo(double v, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

// The centre of a group of fabrics, as measured with a fabric objective measurement
// system: weight W (g/m²), bending length C (mm), extensibility at three loads E100,
// E20, E5 (%), bias extensibility EB5 (%) and surface thickness ST (mm); warp (-1) and
// weft (-2). Bending rigidity and shear rigidity follow from them.
struct GroupCentre {
    double w, c1, c2, e100_1, e100_2, e20_1, e20_2, e5_1, e5_2, eb5, st;
};

// Seven kinds of fabric, far apart on rigidity, shear and extensibility. The centres
// keep every fabric drawn within ±3% of them (B within about ±16%, through W·C³) inside
// the usual ranges: B 2–20 µN·m, C 10–40 mm, E100 1–10 %, E20 0.5–4 %, E5 0.1–2 %,
// EB5 0.5–6 %, G 10–100 N/m, ST 0.02–0.3 mm, W 80–400 g/m².
constexpr GroupCentre Groups[7] = {
    {85, 15.0, 14.2, 7.5, 9.0, 3.2, 3.8, 1.2, 1.6, 5.6, 0.05},     // light silk
    {120, 19.0, 16.5, 2.0, 4.0, 0.8, 1.5, 0.2, 0.4, 2.2, 0.07},    // cotton shirting
    {150, 16.0, 14.5, 4.0, 6.5, 1.8, 2.6, 0.6, 0.9, 3.2, 0.12},    // polyester satin
    {250, 18.5, 17.0, 3.5, 5.5, 1.4, 2.2, 0.4, 0.7, 1.58, 0.20},   // worsted wool
    {380, 16.2, 15.0, 1.5, 2.5, 0.6, 1.0, 0.15, 0.25, 1.32, 0.28}, // denim
    {200, 13.0, 12.0, 9.0, 9.5, 3.6, 3.85, 1.8, 1.9, 4.5, 0.16},   // stretch nylon
    {180, 21.0, 19.5, 1.2, 1.8, 0.55, 0.8, 0.12, 0.2, 1.9, 0.10},  // linen
};

// One fabric of a group: every measured quantity within ±relative of the centre, the
// derived ones computed from the measured ones and then measured with the same error.
PerformanceRow drawFabric(int group, Jitter& j, double relative) {
    const GroupCentre& g = Groups[group - 1];
    const double w = j.around(g.w, relative);
    const double c1 = j.around(g.c1, relative);
    const double c2 = j.around(g.c2, relative);
    // bending rigidity B = W·C³·9.81e-6 µN·m
    const double b1 = j.around(w * c1 * c1 * c1 * 9.81e-6, relative);
    const double b2 = j.around(w * c2 * c2 * c2 * 9.81e-6, relative);
    const double e100_1 = j.around(g.e100_1, relative);
    const double e100_2 = j.around(g.e100_2, relative);
    const double e20_1 = j.around(g.e20_1, relative);
    const double e20_2 = j.around(g.e20_2, relative);
    const double e5_1 = j.around(g.e5_1, relative);
    const double e5_2 = j.around(g.e5_2, relative);
    const double eb5 = j.around(g.eb5, relative);
    // shear rigidity G = 123/EB5 N/m
    const double shear = j.around(123.0 / eb5, relative);
    const double st = j.around(g.st, relative);
    // formability F = B·(E20 − E5)/14.7 mm²
    const double f1 = b1 * (e20_1 - e5_1) / 14.7;
    const double f2 = b2 * (e20_2 - e5_2) / 14.7;

    PerformanceRow r;
    r.group = group;
    r.values = {roundTo(f1, 3),    roundTo(f2, 3),    roundTo(b1, 3),     roundTo(b2, 3),
                roundTo(c1, 2),    roundTo(c2, 2),    roundTo(e100_1, 3), roundTo(e100_2, 3),
                roundTo(e20_1, 3), roundTo(e20_2, 3), roundTo(e5_1, 3),   roundTo(e5_2, 3),
                roundTo(eb5, 3),   roundTo(shear, 2), roundTo(st, 4),     roundTo(w, 1)};
    return r;
}

void exec(QSqlQuery& q) {
    if (!q.exec())
        throw DbError(DbErrorText(q.lastError()));
}

QSqlQuery prepared(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw DbError(DbErrorText(q.lastError()));
    return q;
}

void bindAll(QSqlQuery& q, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
}

QString u(const char* text) {
    return QString::fromUtf8(text);
}

struct DemoFabric {
    const char* number;
    const char* name;
    const char* note;
    int classId;
    int subjectId;
    int group;
    unsigned warp, weft;
    // particulars
    const char *width, *type, *density, *count, *material, *weight;
};

const DemoFabric Fabrics[] = {
    {"1001", "真丝双绉", "桑蚕丝双绉, 轻薄柔软, 悬垂性好, 宜做衬衫与连衣裙", 4, 1, 1, 0xE8D8C0,
     0xF2E6D2, "114cm", "机织", "560×440根/10cm", "20/22D", "100%桑蚕丝", "85g/m²"},
    {"1002", "全棉府绸", "精梳全棉府绸, 布面细洁, 宜做衬衫", 1, 1, 2, 0xF4F4F0, 0xDCE6F0, "147cm",
     "机织", "523×283根/10cm", "40S×40S", "100%棉", "120g/m²"},
    {"1003", "涤纶仿真丝缎", "涤纶长丝缎纹织物, 光泽好, 表面光滑", 2, 3, 3, 0x8C2034, 0xA03040,
     "150cm", "机织", "650×420根/10cm", "75D×100D", "100%涤纶", "150g/m²"},
    {"1004", "精纺羊毛华达呢", "精纺毛织物, 斜纹清晰, 挺括, 宜做西服", 3, 2, 4, 0x2C3446, 0x3A4458,
     "150cm", "机织", "420×330根/10cm", "60/2Nm×60/2Nm", "100%羊毛", "250g/m²"},
    {"1005", "全棉牛仔布", "靛蓝牛仔布, 3/1右斜, 厚实耐磨", 1, 2, 5, 0x23406E, 0xD8D4C8, "150cm",
     "机织", "280×180根/10cm", "10S×10S", "100%棉", "380g/m²"},
    {"1006", "锦纶弹力布", "锦纶氨纶弹力平纹布, 伸长大, 回复好", 6, 1, 6, 0x1E1E24, 0x2A2A32,
     "140cm", "机织", "500×400根/10cm", "70D×70D+40D", "88%锦纶 12%氨纶", "200g/m²"},
    {"1007", "亚麻平布", "纯亚麻平纹布, 硬挺, 吸湿透气", 5, 1, 7, 0xC8B48C, 0xBEA880, "145cm",
     "机织", "200×190根/10cm", "14Nm×14Nm", "100%亚麻", "180g/m²"},
    {"1008", "毛涤花呢", "毛涤混纺花呢, 斜纹, 宜做秋冬外套", 3, 2, 4, 0x5A4632, 0x786450, "150cm",
     "机织", "380×300根/10cm", "48/2Nm×48/2Nm", "70%羊毛 30%涤纶", "260g/m²"},
};

struct DemoProcess {
    const char *cls, *speed, *tension, *count, *kind, *needle;
};

const DemoProcess Processes[] = {
    {"1", "3000针/分", "45cN", "80S/3", "涤纶长丝线", "9号"},
    {"2", "4000针/分", "60cN", "60S/3", "涤纶短纤线", "11号"},
    {"3", "3500针/分", "55cN", "60S/3", "涤纶长丝线", "11号"},
    {"4", "3500针/分", "75cN", "40S/3", "涤纶短纤线", "14号"},
    {"5", "3000针/分", "95cN", "20S/3", "涤纶包芯线", "16号"},
    {"5", "2800针/分", "110cN", "20S/2", "涤纶包芯线", "18号"},
    {"6", "3000针/分", "40cN", "150D/2", "锦纶弹力线", "11号"},
    {"7", "3800针/分", "70cN", "40S/2", "涤纶短纤线", "14号"},
};

// Seam samples at grades between the standards: (double seam, grade where it lies).
struct DemoSeam {
    bool doubleSeam;
    double grade;
};

const DemoSeam Seams[] = {
    {false, 4.7}, {false, 3.8}, {false, 2.6}, {false, 1.3},
    {true, 4.6},  {true, 3.1},  {true, 2.2},  {true, 1.4},
};

} // namespace

SeamFeatures StandardSeamFeatures(bool doubleSeam, double grade) {
    // From the smooth standard (grade 5) every feature grows by a fixed step per grade
    // of pucker; the steps are chosen so that the grading score drops by about 6 per
    // grade (the score divided by six is the grade).
    const double k = 5.0 - grade;
    SeamFeatures f;
    if (doubleSeam) {
        f.greyStd = 18.0 + 5.0 * k;
        f.entropy = 5.6 + 0.4 * k;
        f.energy = 3.0 + 5.5 * k;
        f.detail5 = 6.0 + 6.0 * k;
        f.diagonal5 = 3.0 + 2.0 * k;
        f.detail4 = 8.0 + 10.3 * k;
    } else {
        f.greyStd = 14.0 + 5.0 * k;
        f.entropy = 5.2 + 0.375 * k;
        f.energy = 2.0 + 3.5 * k;
        f.detail5 = 4.0 + 5.0 * k;
        f.diagonal5 = 2.0 + 1.5 * k;
        f.detail4 = 6.0 + 6.25 * k;
    }
    return f;
}

std::vector<PerformanceRow> StandardFabricSet() {
    Jitter j(20240607u);
    std::vector<PerformanceRow> rows;
    for (int group = 1; group <= 7; ++group)
        for (int i = 0; i < 6; ++i)
            rows.push_back(drawFabric(group, j, 0.03));
    return rows;
}

PerformanceRow MeasuredFabric(int group, int variant) {
    Jitter j(7919u * static_cast<std::uint32_t>(group) +
             104729u * static_cast<std::uint32_t>(variant));
    return drawFabric(group, j, 0.03);
}

std::vector<DemoImage> StandardSeamImages() {
    DemoImage single;
    single.kind = DemoImage::Kind::StandardSeams;
    single.fileName = QStringLiteral("单线缝标样图像.jpg");
    single.doubleSeam = false;
    DemoImage twin = single;
    twin.fileName = QStringLiteral("双线缝标样图像.jpg");
    twin.doubleSeam = true;
    return {single, twin};
}

std::vector<DemoImage> FillDemoData(QSqlDatabase db) {
    std::vector<DemoImage> images;
    Transaction tx(db);

    {
        const char* const materials[] = {"棉", "涤纶", "羊毛", "真丝", "麻", "锦纶", "粘胶"};
        QSqlQuery q = prepared(
            db, QStringLiteral("INSERT INTO \"tblClass\" (\"id\", \"原料名称\") VALUES (?, ?)"));
        int id = 0;
        for (const char* m : materials) {
            bindAll(q, {++id, u(m)});
            exec(q);
        }
    }
    {
        const char* const weaves[] = {"平纹", "斜纹", "缎纹", "提花", "方平"};
        QSqlQuery q = prepared(
            db, QStringLiteral("INSERT INTO \"tblSubject\" (\"id\", \"组织\") VALUES (?, ?)"));
        int id = 0;
        for (const char* w : weaves) {
            bindAll(q, {++id, u(w)});
            exec(q);
        }
    }

    QSqlQuery product = prepared(
        db, QStringLiteral(
                "INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"名字\", \"文件\", \"说明\", "
                "\"ClassID\", \"SubjectID\") VALUES (?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery particulars =
        prepared(db, QStringLiteral(
                         "INSERT INTO \"tbl面料规格\" (\"幅宽\", \"类型\", \"密度\", \"面料名称\", "
                         "\"沙支\", \"说明\", \"原料\", \"重量\", \"组织\") "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery perf = prepared(
        db,
        QStringLiteral("INSERT INTO \"tbl织物性能\" (\"名称\", \"F-1\", \"F-2\", \"B-1\", \"B-2\", "
                       "\"C-1\", \"C-2\", \"E100-1\", \"E100-2\", \"E20-1\", \"E20-2\", "
                       "\"E5-1\", \"E5-2\", \"EB5\", \"G\", \"ST\", \"W\", \"类别\") "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const char* const weaveNames[] = {"平纹", "斜纹", "缎纹"};
    int id = 0;
    for (const DemoFabric& f : Fabrics) {
        const QString file = QStringLiteral("面料%1.jpg").arg(u(f.number));
        bindAll(product, {++id, u(f.number), u(f.name), file, u(f.note), f.classId, f.subjectId});
        exec(product);

        bindAll(particulars, {u(f.width), u(f.type), u(f.density), u(f.name), u(f.count), u(f.note),
                              u(f.material), u(f.weight), u(weaveNames[f.subjectId - 1])});
        exec(particulars);

        const PerformanceRow m = MeasuredFabric(f.group, id);
        QVariantList values{u(f.name)};
        for (double v : m.values)
            values << v;
        values << QStringLiteral(""); // empty text: not yet classified
        bindAll(perf, values);
        exec(perf);

        DemoImage photo;
        photo.kind = DemoImage::Kind::Fabric;
        photo.fileName = file;
        photo.weave = f.subjectId - 1;
        photo.warpColour = f.warp;
        photo.weftColour = f.weft;
        images.push_back(photo);
    }

    QSqlQuery process = prepared(
        db, QStringLiteral("INSERT INTO \"tbl缝纫工艺\" (\"缝线类型\", \"缝线速度\", \"缝线张力\", "
                           "\"缝线支数\", \"缝线种类\", \"针号\") VALUES (?, ?, ?, ?, ?, ?)"));
    for (const DemoProcess& p : Processes) {
        bindAll(process, {u(p.cls), u(p.speed), u(p.tension), u(p.count), u(p.kind), u(p.needle)});
        exec(process);
    }

    QSqlQuery seam = prepared(
        db, QStringLiteral("INSERT INTO \"tbl线缝\" (\"第4分析尺度水平细节系数标准差\", "
                           "\"第5分析尺度水平对角系数标准差\", \"第5分析尺度水平细节系数标准差\", "
                           "\"双线缝\", \"图像灰度标准差\", \"图像熵\", \"小波能量\", \"文件\") "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    Jitter j(31337u);
    int n = 0;
    for (const DemoSeam& s : Seams) {
        const SeamFeatures f = StandardSeamFeatures(s.doubleSeam, s.grade);
        const QString file = QStringLiteral("线缝%1.jpg").arg(++n, 2, 10, QLatin1Char('0'));
        bindAll(seam,
                {roundTo(j.around(f.detail4, 0.02), 3), roundTo(j.around(f.diagonal5, 0.02), 3),
                 roundTo(j.around(f.detail5, 0.02), 3), s.doubleSeam,
                 roundTo(j.around(f.greyStd, 0.02), 3), roundTo(j.around(f.entropy, 0.005), 4),
                 roundTo(j.around(f.energy, 0.02), 3), file});
        exec(seam);

        DemoImage picture;
        picture.kind = DemoImage::Kind::Seam;
        picture.fileName = file;
        picture.pucker = (5.0 - s.grade) / 4.0;
        picture.doubleSeam = s.doubleSeam;
        images.push_back(picture);
    }

    tx.commit();
    return images;
}
