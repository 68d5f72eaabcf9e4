// Benchmark of the class map: how long the window is blocked when 类别分布图 opens over
// N standard fabrics and M measured ones, stage by stage, against the floor of reading
// the same columns in bare SQLite C and projecting them.
//
//   bench_classmap N M [--rounds R]     (default 20000 1000000, 3 rounds)
//
// Runs headless (QT_QPA_PLATFORM=offscreen unless set). The stages: reading both tables
// and projecting them (ReadClassMapPoints), thinning and building the chart
// (ClassMapView), and the first paint of a 960 × 640 view. For scale, the same chart
// unthinned is painted for a smaller set, and 相似面料 and the data sheet's read of one
// fabric (面料报告) over the same tables are timed.

#include "analysis/fabricfigures.h"
#include "analysis/fabricsheetdata.h"
#include "analysis/performancedata.h"
#include "benchsupport.h"
#include "data/currentdb.h"
#include "data/schema.h"
#include "reports/classmapview.h"

#include <QApplication>
#include <QChart>
#include <QScatterSeries>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <random>

namespace {

const char* const Measurements =
    "\"B-1\", \"B-2\", \"C-1\", \"C-2\", \"E100-1\", \"E100-2\", \"E20-1\", \"E20-2\", "
    "\"E5-1\", \"E5-2\", \"EB5\", \"G\", \"ST\"";

// Seven groups around centres of their own; row i is in group i % 7, its 类别 says so.
void Fill(bench::Sqlite& db, const char* table, long long rows, std::mt19937_64& rng) {
    std::normal_distribution<double> noise;
    std::uniform_real_distribution<double> centre(1.0, 20.0);
    double centres[7][13];
    std::mt19937_64 fixed(7);
    for (auto& c : centres)
        for (double& v : c)
            v = centre(fixed);
    sqlite3_stmt* s = db.prepare(std::string("INSERT INTO \"") + table +
                                 "\" (\"名称\", \"F-1\", \"F-2\", " + Measurements +
                                 ", \"W\", \"类别\") VALUES (?1, 1.0, 2.0, ?2, ?3, ?4, ?5, ?6, "
                                 "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 3.0, ?15)");
    for (long long r = 0; r < rows; ++r) {
        const int g = int(r % 7);
        const std::string name = "面料" + std::to_string(r + 1);
        sqlite3_bind_text(s, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        for (int j = 0; j < 13; ++j)
            sqlite3_bind_double(s, 2 + j, centres[g][j] * (1.0 + 0.08 * noise(rng)));
        const std::string cls = std::to_string(g + 1);
        sqlite3_bind_text(s, 15, cls.c_str(), int(cls.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_DONE)
            db.fail();
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}

// The floor: the rowid, 类别 and thirteen measurements of both tables in bare C, the
// standard set's plane, every row scaled and projected.
long long BareMap(const QString& path) {
    bench::Sqlite db(path);
    auto read = [&](const char* table, std::vector<double>& values, std::vector<int>& classes) {
        sqlite3_stmt* s = db.prepare(std::string("SELECT rowid, \"类别\", ") + Measurements +
                                     " FROM \"" + table + "\" ORDER BY rowid");
        while (sqlite3_step(s) == SQLITE_ROW) {
            classes.push_back(sqlite3_column_int(s, 1));
            for (int j = 0; j < 13; ++j)
                values.push_back(sqlite3_column_double(s, 2 + j));
        }
        sqlite3_finalize(s);
    };
    std::vector<double> standard, fabrics;
    std::vector<int> standardClasses, fabricClasses;
    read("xls标准面料性能", standard, standardClasses);
    read("tbl织物性能", fabrics, fabricClasses);
    using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::Map<const RowMajor> x(standard.data(), Eigen::Index(standard.size() / 13), 13);
    const Eigen::Map<const RowMajor> f(fabrics.data(), Eigen::Index(fabrics.size() / 13), 13);
    const ClassMapAxes axes = ClassMapPlane(x);
    // Scaled as the map draws them: centred on the standard set, in its deviations.
    const Eigen::MatrixXd xy =
        ((f.rowwise() - axes.mean).array().rowwise() / axes.deviation.array()).matrix() *
        axes.coefficients;
    return xy.rows() + x.rows();
}

void PaintUnthinned(int points) {
    std::mt19937_64 rng(3);
    std::normal_distribution<double> noise;
    QChart* chart = new QChart;
    auto* series = new QScatterSeries(chart);
    QList<QPointF> values;
    for (int i = 0; i < points; ++i)
        values << QPointF(noise(rng), noise(rng));
    series->replace(values);
    series->setMarkerSize(7);
    chart->addSeries(series);
    chart->createDefaultAxes();
    QChartView view(chart);
    view.resize(960, 640);
    const double s = bench::Seconds([&] { view.grab(); });
    std::printf("  %-44s %8.3f s\n",
                qPrintable(QStringLiteral("paint %1 points unthinned").arg(points)), s);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const long long n = args.size() > 1 ? args[1].toLongLong() : 20000;
    const long long m = args.size() > 2 ? args[2].toLongLong() : 1000000;
    const int ri = int(args.indexOf(QStringLiteral("--rounds")));
    const int rounds = ri > 0 && ri + 1 < args.size() ? args[ri + 1].toInt() : 3;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Data.db"));
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("make"));
        db.setDatabaseName(path);
        db.open();
        CreateSchema(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("make"));
    {
        bench::Sqlite db(path);
        std::mt19937_64 rng(1);
        db.exec("BEGIN");
        Fill(db, "xls标准面料性能", n, rng);
        Fill(db, "tbl织物性能", m, rng);
        db.exec("COMMIT");
    }
    std::printf("class map over N = %lld standard fabrics, M = %lld fabrics, %d rounds\n", n, m,
                rounds);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
    db.setDatabaseName(path);
    if (!db.open())
        return 1;

    clsCurrentDb names(path); // where the map's hover texts read a point's name
    bench::Runs floor, read, build, paint, blocked;
    int drawn = 0;
    for (int r = 0; r < rounds; ++r) {
        floor.seconds.push_back(bench::Seconds([&] { BareMap(path); }));
        ClassMapPoints points;
        const double a = bench::Seconds([&] { points = ReadClassMapPoints(db); });
        std::unique_ptr<ClassMapView> view;
        const double b = bench::Seconds([&] {
            view = std::make_unique<ClassMapView>(names, std::move(points), std::nullopt);
            view->resize(960, 640);
        });
        const double c = bench::Seconds([&] { view->grab(); });
        drawn = view->drawnCount();
        read.seconds.push_back(a);
        build.seconds.push_back(b);
        paint.seconds.push_back(c);
        blocked.seconds.push_back(a + b + c);
    }
    bench::PrintRuns("floor: bare SQLite read + projection", floor);
    bench::PrintRuns("read and project (ReadClassMapPoints)", read, &floor);
    bench::PrintRuns("thin and build the chart (ClassMapView)", build);
    bench::PrintRuns("first paint, 960 x 640", paint);
    bench::PrintRuns("window blocked in all", blocked, &floor);
    std::printf("  points %lld, drawn after thinning %d (grid %d x %d per kind and class)\n", n + m,
                drawn, ClassMapView::GridColumns, ClassMapView::GridRows);
    std::printf("  peak memory %.0f MiB\n", bench::PeakMiB());
    // 相似面料 over the same tables: the nearest ten to the first fabric.
    bench::Runs similar;
    for (int r = 0; r < rounds; ++r)
        similar.seconds.push_back(bench::Seconds([&] { FindSimilarFabrics(db, 1, 10); }));
    bench::PrintRuns("similar fabrics, ten nearest (FindSimilarFabrics)", similar);
    // 面料报告 of one measured fabric: what its data sheet reads (the PDF's layout apart).
    bench::Runs sheet;
    for (int r = 0; r < rounds; ++r)
        sheet.seconds.push_back(bench::Seconds([&] {
            const FabricSheet s = ReadFabricSheet(names, QStringLiteral("面料%1").arg(m / 2));
            if (!s.measured)
                throw std::runtime_error("the data sheet found no measured row");
        }));
    bench::PrintRuns("data sheet of one fabric (ReadFabricSheet)", sheet);
    PaintUnthinned(5000);
    PaintUnthinned(20000);
    return 0;
}
