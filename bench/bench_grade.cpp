// Benchmark of the objective grading of every seam: `orlevan-admin grade` on a generated
// database against the same work in bare SQLite C in the same run (read the six features
// and the kind of every seam in rowid order, grade each with the same formula, write
// every 客观类别 in one transaction).
//
//   bench_grade [seams] [--rounds R]      (default 100000 seams, 5 interleaved rounds)

#include "analysis/grading.h"
#include "benchsupport.h"
#include "data/schema.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <random>
#include <string>

namespace {

// Fills a temporary database with generated seams, then has the bench helpers time the admin
// program's grading of it against CFloor. main first offers the command line to RunFloorIfAsked,
// and a result from there ends the process before any database is built. Fill and CFloor share
// this column list, so the order of the names here fixes both the bind positions and the order of
// the features handed to the grading formula.
const char* const Features = "\"图像灰度标准差\", \"图像熵\", \"小波能量\", "
                             "\"第5分析尺度水平细节系数标准差\", "
                             "\"第5分析尺度水平对角系数标准差\", "
                             "\"第4分析尺度水平细节系数标准差\"";

// The generator's seed is fixed, so the same seam count gives the same rows on each run.
// Everything goes in under one transaction, since otherwise SQLite would commit each insert
// separately.
void Fill(const QString& path, int seams) {
    bench::Sqlite db(path);
    db.exec("BEGIN");
    sqlite3_stmt* s = db.prepare(std::string("INSERT INTO \"tbl线缝\" (") + Features +
                                 ", \"双线缝\") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> u(0.0, 4.0);
    for (int i = 0; i < seams; ++i) {
        for (int j = 0; j < 6; ++j)
            sqlite3_bind_double(s, 1 + j, u(rng));
        // Every third seam is a double one, starting with the first: i = 0, 3, 6 bind 1 and the
        // rest bind 0.
        sqlite3_bind_int(s, 7, i % 3 == 0);
        if (sqlite3_step(s) != SQLITE_DONE)
            db.fail();
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    db.exec("COMMIT");
}

struct Kind {
    double a[6];
    long long n;
};

// The view's first six columns are taken by position, so they must stand in the order of Features
// for a[j] to pair with x[j]. An empty view throws, while an empty table just gives n = 0.
Kind ReadKind(bench::Sqlite& db, const char* view, const char* table) {
    Kind k{};
    sqlite3_stmt* v = db.prepare(std::string("SELECT * FROM \"") + view + "\"");
    if (sqlite3_step(v) != SQLITE_ROW)
        throw std::runtime_error("a view without rows");
    for (int i = 0; i < 6; ++i)
        k.a[i] = sqlite3_column_double(v, i);
    sqlite3_finalize(v);
    sqlite3_stmt* c = db.prepare(std::string("SELECT count(*) FROM \"") + table + "\"");
    sqlite3_step(c);
    k.n = sqlite3_column_int64(c, 0);
    sqlite3_finalize(c);
    return k;
}

void CFloor(const QString& path) {
    bench::Sqlite db(path);
    // Index 0 is the single seam and 1 the double, as the lookup by doubleSeam below expects.
    const Kind kinds[2] = {ReadKind(db, "viw单缝", "xls单线缝缝纫皱缩标样等级特征参数"),
                           ReadKind(db, "viw双缝", "xls双线缝缝纫皱缩标样等级特征参数")};
    // Column 0 is the rowid, 1 to 6 are the features and 7 is the kind.
    sqlite3_stmt* s = db.prepare(std::string("SELECT rowid, ") + Features +
                                 ", \"双线缝\" FROM \"tbl线缝\" ORDER BY rowid");
    // Results are held in memory so that the read is finalized before the writing transaction
    // begins; the three vectors run in parallel by index.
    std::vector<sqlite3_int64> rowids;
    std::vector<double> grades;
    std::vector<char> twin;
    while (sqlite3_step(s) == SQLITE_ROW) {
        double x[6];
        for (int j = 0; j < 6; ++j)
            x[j] = sqlite3_column_double(s, 1 + j);
        const bool doubleSeam = sqlite3_column_int(s, 7) != 0;
        const Kind& k = kinds[doubleSeam ? 1 : 0];
        rowids.push_back(sqlite3_column_int64(s, 0));
        grades.push_back(SeamPuckerGrade(doubleSeam, x, k.a, k.n));
        twin.push_back(doubleSeam);
    }
    sqlite3_finalize(s);
    db.exec("BEGIN");
    sqlite3_stmt* u = db.prepare("UPDATE \"tbl线缝\" SET \"客观类别\" = ?1 WHERE rowid = ?2");
    for (std::size_t i = 0; i < rowids.size(); ++i) {
        // Double seams keep a fractional grade, stored as a real; for single ones int() drops any
        // fraction and an integer is stored.
        if (twin[i])
            sqlite3_bind_double(u, 1, grades[i]);
        else
            sqlite3_bind_int(u, 1, int(grades[i]));
        sqlite3_bind_int64(u, 2, rowids[i]);
        if (sqlite3_step(u) != SQLITE_DONE)
            db.fail();
        sqlite3_reset(u);
    }
    sqlite3_finalize(u);
    db.exec("COMMIT");
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> floorRun = bench::RunFloorIfAsked(argc, argv, CFloor))
        return *floorRun;
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const int rounds = bench::TakeRounds(args, 5);
    // Text that is not a number gives 0 seams.
    const int seams = args.size() > 1 ? args[1].toInt() : 100000;
    try {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Data.db"));
        CreateDatabase(path, DatabaseOptions{});
        Fill(path, seams);
        if (!QFileInfo::exists(bench::AdminPath())) {
            std::printf("orlevan-admin not found at %s\n", qPrintable(bench::AdminPath()));
            return 1;
        }
        std::printf("seams: %d\n", seams);
        bench::CompareWithAdmin(QStringLiteral("grade"), path,
                                "C floor: read, grade, write every 客观类别", rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_grade: %s\n", e.what());
        return 1;
    }
    return 0;
}
