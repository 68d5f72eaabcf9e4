// Benchmark of the fabric classification.
//
//   bench_classify N M [--dir DIR] [--rounds R]
//                                    N standard rows × M fabrics: the compute stages,
//                                    peak memory, and `orlevan-admin classify` on a
//                                    generated database against the same work written
//                                    in bare SQLite C (R interleaved rounds, default 5)
//   bench_classify --linkage N [--dir DIR] [--rounds R]
//                                    single linkage alone on N points in 8 dimensions, on
//                                    one thread, two and every core
//
// The data and this program's results are written to DIR as .npy files, so that
// bench/compare_scipy.py can run SciPy and scikit-learn on the same data and compare.

#include "analysis/classify.h"
#include "analysis/lda.h"
#include "analysis/linkage.h"

#include "benchsupport.h"
#include "data/schema.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace {

using bench::PeakMiB;

// A .npy file (version 1.0, C order) that numpy.load reads.
void WriteNpy(const QString& path, const char* descr, const void* data, std::size_t itemSize,
              long long rows, long long cols) {
    // A cols of 0 marks a one-dimensional array. Three rows with 13 columns give the shape (3,
    // 13), while three rows with cols 0 give (3,), whose comma Python needs to read it as a tuple.
    QByteArray header = QByteArrayLiteral("{'descr': '") + descr +
                        QByteArrayLiteral("', 'fortran_order': False, 'shape': (") +
                        QByteArray::number(rows) +
                        (cols > 0 ? ", " + QByteArray::number(cols) + ")" : QByteArray(",)")) +
                        QByteArrayLiteral(", }");
    // The 10 stands for the magic, the version and the two length bytes, the 1 for the closing
    // newline. Spaces bring the sum to a multiple of 64: a header of 60 bytes makes 71, so 57
    // spaces are added and the data starts at byte 128. The outer remainder yields 0 when the sum
    // already fits.
    const int total = 10 + int(header.size()) + 1;
    header.append(QByteArray((64 - total % 64) % 64, ' '));
    header.append('\n');
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw DbError(QStringLiteral("cannot write %1").arg(path));
    // The length is given outright because the last byte is a zero, which a write that stops at
    // the terminator would drop.
    f.write("\x93NUMPY\x01\x00", 8);
    // Taken after the padding and newline were appended, since the stored length has to cover
    // both. It goes out in the host's byte order, as the data does, so the file agrees with its
    // '<' marks on a little-endian machine.
    const quint16 len = quint16(header.size());
    f.write(reinterpret_cast<const char*>(&len), 2);
    f.write(header);
    // A vector comes with cols 0, and the maximum turns that into 1 so that its rows are still
    // written.
    f.write(static_cast<const char*>(data), qint64(itemSize) * rows * std::max<long long>(cols, 1));
}

// Eigen stores a MatrixXd column by column, but the header promises C order, so the matrix is
// first copied into row-major storage. The copy holds as much memory again until the function
// returns.
void WriteMatrix(const QString& path, const Eigen::MatrixXd& m) {
    const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> r = m;
    WriteNpy(path, "<f8", r.data(), sizeof(double), r.rows(), r.cols());
}

// The labels are copied to a type of fixed width so that the item size agrees with "<i4" whatever
// the size of int.
void WriteLabels(const QString& path, const std::vector<int>& v) {
    std::vector<qint32> w(v.begin(), v.end());
    WriteNpy(path, "<i4", w.data(), sizeof(qint32), (long long)w.size(), 0);
}

// Seven groups of fabrics: centres spread over the measurement ranges, rows scattered
// around them.
struct Generator {
    // The fixed seed gives the same data in each run. All draws share this one stream, so the
    // centres, then X, then F depend on being drawn in that order, and a second call of rows()
    // continues the stream instead of repeating the first rows.
    std::mt19937_64 rng{20240611};
    Eigen::MatrixXd centres;
    Eigen::RowVectorXd spread;

    Generator() {
        std::uniform_real_distribution<double> u(0.0, 100.0);
        centres.resize(7, 13);
        for (int g = 0; g < 7; ++g)
            for (int j = 0; j < 13; ++j)
                centres(g, j) = u(rng);
        // The scatter grows with the column, from 0.5 in the first to 1.7 in the thirteenth, so
        // the columns differ in scale.
        spread.resize(13);
        for (int j = 0; j < 13; ++j)
            spread[j] = 0.5 + 0.1 * j;
    }
    // Row i belongs to group i % 7, so group sizes differ by one row at most: 9 rows put two in
    // groups 0 and 1 and one in each other group.
    Eigen::MatrixXd rows(long long n) {
        std::normal_distribution<double> noise;
        Eigen::MatrixXd m(n, 13);
        for (long long i = 0; i < n; ++i) {
            const int g = int(i % 7);
            for (int j = 0; j < 13; ++j)
                m(i, j) = centres(g, j) + spread[j] * noise(rng);
        }
        return m;
    }
};

// Returns the shortest of the runs in seconds, the one least disturbed by other load. What f
// assigns to captured variables is overwritten by each run, so the caller is left with the last
// run's result.
template <class F> double Best(int repeats, F&& f) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e9);
    }
    return best;
}

// Index 0 is the standard set and 1 the fabrics to classify. CFloor indexes its rowids and classes
// the same way.
const char* const Tables[2] = {"xls标准面料性能", "tbl织物性能"};
// The position in this list is the matrix column. Fill and CFloor both build their SQL from it, so
// a value comes back in the column it was written from; there must be thirteen names to match the
// loops.
const char* const Measurements =
    "\"B-1\", \"B-2\", \"C-1\", \"C-2\", \"E100-1\", \"E100-2\", \"E20-1\", \"E20-2\", "
    "\"E5-1\", \"E5-2\", \"EB5\", \"G\", \"ST\"";

// For statements that return no rows: anything but SQLITE_DONE counts as failure. The reset makes
// the statement ready for the next set of bindings.
void Step(bench::Sqlite& db, sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE)
        db.fail();
    sqlite3_reset(s);
}

// Every row: 名称, F-1, F-2, the thirteen measurements, W, an empty 类别.
void Fill(bench::Sqlite& db, const char* table, const Eigen::MatrixXd& m) {
    // Parameter 1 is the name and 2 to 14 are the measurements, hence 2 + j below. No transaction
    // is opened here; the caller must hold one, or each row would be committed on its own.
    sqlite3_stmt* s = db.prepare(std::string("INSERT INTO \"") + table +
                                 "\" (\"名称\", \"F-1\", \"F-2\", " + Measurements +
                                 ", \"W\", \"类别\") VALUES (?1, 1.0, 2.0, ?2, ?3, ?4, ?5, ?6, "
                                 "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 3.0, '')");
    for (Eigen::Index r = 0; r < m.rows(); ++r) {
        const std::string name = "面料" + std::to_string(r + 1);
        // SQLITE_TRANSIENT makes SQLite take its own copy, and the length is counted in bytes, not
        // characters.
        sqlite3_bind_text(s, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
        for (int j = 0; j < 13; ++j)
            sqlite3_bind_double(s, 2 + j, m(r, j));
        Step(db, s);
    }
    sqlite3_finalize(s);
}

// The writes of the floor with history (see CFloorOf).
void WriteWithHistory(bench::Sqlite& db, const std::vector<sqlite3_int64> (&rowids)[2],
                      const std::vector<int> (&classes)[2]) {
    constexpr std::size_t Block = 4096;
    const auto values = [](std::size_t rows) {
        std::string list;
        for (std::size_t i = 0; i < rows; ++i)
            list += i ? ",(?,?)" : "(?,?)";
        return list;
    };
    char time[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(time, sizeof time, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&now));
    for (int t = 0; t < 2; ++t) {
        sqlite3_stmt* record = nullptr;
        sqlite3_stmt* update = nullptr;
        std::size_t prepared = 0;
        for (std::size_t from = 0; from < rowids[t].size(); from += Block) {
            const std::size_t rows = std::min(Block, rowids[t].size() - from);
            if (rows != prepared) {
                sqlite3_finalize(record);
                sqlite3_finalize(update);
                record = db.prepare(
                    "INSERT INTO \"tbl历史记录\" (\"时间\", \"用户\", \"动作\", \"表名\", "
                    "\"记录键\", \"记录名称\", \"字段\", \"原值\", \"原值类型\", \"新值\", "
                    "\"新值类型\") SELECT ?, ?, '类别判定', ?, t.rowid, trim(t.\"名称\"), '类别', "
                    "t.\"类别\", nullif(typeof(t.\"类别\"), 'null'), n.column2, 'text' FROM "
                    "(VALUES " +
                    values(rows) + ") AS n CROSS JOIN \"" + Tables[t] +
                    "\" AS t ON t.rowid = n.column1 WHERE t.\"类别\" IS NOT n.column2");
                update =
                    db.prepare(std::string("UPDATE \"") + Tables[t] +
                               "\" AS t SET \"类别\" = n.column2 FROM (VALUES " + values(rows) +
                               ") AS n WHERE t.rowid = n.column1 AND t.\"类别\" IS NOT "
                               "n.column2");
                sqlite3_bind_text(record, 1, time, -1, SQLITE_STATIC);
                sqlite3_bind_text(record, 2, "orlevan-admin(root)", -1, SQLITE_STATIC);
                sqlite3_bind_text(record, 3, Tables[t], -1, SQLITE_STATIC);
                prepared = rows;
            }
            for (std::size_t i = 0; i < rows; ++i) {
                static const char digits[] = "0123456789";
                const char* text = digits + classes[t][from + i];
                const int at = int(2 * i);
                sqlite3_bind_int64(record, 4 + at, rowids[t][from + i]);
                sqlite3_bind_text(record, 5 + at, text, 1, SQLITE_STATIC);
                sqlite3_bind_int64(update, 1 + at, rowids[t][from + i]);
                sqlite3_bind_text(update, 2 + at, text, 1, SQLITE_STATIC);
            }
            Step(db, record);
            Step(db, update);
        }
        sqlite3_finalize(record);
        sqlite3_finalize(update);
    }
}

// The least the classification must do with the database, in bare C: read the thirteen
// measurements of both tables in rowid order, then write every 类别 in one transaction.
// The same engine stages run on what was read, so that the difference to orlevan-admin
// is what our layers (and starting a process) cost. Both write the same classes, so both
// find the same pages to change.
// With history, each block of rows is written as the least a program can do to keep
// it: one INSERT … SELECT of the block's entries (the old value from the row, the fixed
// parts bound once) and one UPDATE … FROM of its values, both over the block's keys and
// classes bound as a VALUES list, only where the class changes.
void CFloorOf(const QString& path, bool history) {
    bench::Sqlite db(path);
    auto select = [&](int t) {
        return db.prepare(std::string("SELECT rowid, ") + Measurements + " FROM \"" + Tables[t] +
                          "\" ORDER BY rowid");
    };
    std::vector<sqlite3_int64> rowids[2];
    std::vector<int> classes[2];

    // The standard set, read whole and clustered.
    Eigen::MatrixXd X;
    {
        std::vector<double> values;
        sqlite3_stmt* s = select(0);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            rowids[0].push_back(sqlite3_column_int64(s, 0));
            for (int j = 0; j < 13; ++j)
                values.push_back(sqlite3_column_double(s, 1 + j));
        }
        if (rc != SQLITE_DONE)
            db.fail();
        sqlite3_finalize(s);
        using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
        X = Eigen::Map<const RowMajor>(values.data(), Eigen::Index(rowids[0].size()), 13);
        classes[0] = SingleLinkageClusters(PrincipalProjection(X), MaxFabricClasses);
    }
    // The fabrics, classified in blocks as they are read.
    {
        const LinearDiscriminant lda(X, classes[0]);
        constexpr Eigen::Index Block = 4096;
        Eigen::MatrixXd block(Block, 13);
        Eigen::Index filled = 0;
        auto flush = [&] {
            const std::size_t at = classes[1].size();
            classes[1].resize(at + std::size_t(filled));
            lda.classify(block.topRows(filled), classes[1].data() + at);
            filled = 0;
        };
        sqlite3_stmt* s = select(1);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            rowids[1].push_back(sqlite3_column_int64(s, 0));
            for (int j = 0; j < 13; ++j)
                block(filled, j) = sqlite3_column_double(s, 1 + j);
            if (++filled == Block)
                flush();
        }
        if (rc != SQLITE_DONE)
            db.fail();
        sqlite3_finalize(s);
        flush();
    }
    db.exec("BEGIN");
    if (history) {
        WriteWithHistory(db, rowids, classes);
        db.exec("COMMIT");
        return;
    }
    for (int t = 0; t < 2; ++t) {
        sqlite3_stmt* u = db.prepare(std::string("UPDATE \"") + Tables[t] +
                                     "\" SET \"类别\" = ?1 WHERE rowid = ?2");
        for (std::size_t i = 0; i < rowids[t].size(); ++i) {
            const char text = char('0' + classes[t][i]);
            sqlite3_bind_text(u, 1, &text, 1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(u, 2, rowids[t][i]);
            Step(db, u);
        }
        sqlite3_finalize(u);
    }
    db.exec("COMMIT");
}

void CFloor(const QString& path) {
    CFloorOf(path, false);
}
void CFloorWithHistory(const QString& path) {
    CFloorOf(path, true);
}
const char* const HistoryFloorOption = "--floor-with-history";

void RunHistoryFloorProcess(const QString& path) {
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {QString::fromLatin1(HistoryFloorOption), path});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("the C floor with history failed: " +
                                 p.readAllStandardError().toStdString());
}

// What keeping the history costs: orlevan-admin classify on the same data with the history
// table and without it (a database of the earlier layout at this version, which nothing
// upgrades), every class changing in every round: each round starts from empty classes
// and an empty history (the file vacuumed, as if the history had never held rows), set up
// outside the timing. The C floor writes every class
// without a history.
void CompareHistoryCost(const QString& dbPath, int rounds) {
    const QString plainPath = dbPath + QStringLiteral(".nohistory");
    QFile::remove(plainPath);
    if (!QFile::copy(dbPath, plainPath))
        throw DbError(QStringLiteral("cannot copy %1").arg(dbPath));
    bench::Sqlite(plainPath).exec("DROP TABLE \"tbl历史记录\"");
    const auto reset = [](const QString& path, bool history) {
        bench::Sqlite db(path);
        db.exec("BEGIN");
        db.exec("UPDATE \"xls标准面料性能\" SET \"类别\" = ''");
        db.exec("UPDATE \"tbl织物性能\" SET \"类别\" = ''");
        if (history)
            db.exec("DELETE FROM \"tbl历史记录\"");
        db.exec("COMMIT");
        // A history only grows: its new pages go at the end of the file, which needs no
        // journal. Pages the reset freed would be taken again and journaled first.
        db.exec("VACUUM");
    };
    bench::Runs floor, floorWith, with, without;
    for (int r = 0; r < rounds; ++r) {
        reset(dbPath, true);
        floor.seconds.push_back(bench::Seconds([&] { bench::RunFloorProcess(dbPath); }));
        reset(dbPath, true);
        floorWith.seconds.push_back(bench::Seconds([&] { RunHistoryFloorProcess(dbPath); }));
        reset(dbPath, true);
        with.seconds.push_back(bench::Seconds([&] {
            bench::RunAdmin({QStringLiteral("classify"), dbPath});
        }));
        reset(plainPath, false);
        without.seconds.push_back(bench::Seconds([&] {
            bench::RunAdmin({QStringLiteral("classify"), plainPath});
        }));
    }
    qint64 entries = 0;
    {
        bench::Sqlite db(dbPath);
        sqlite3_stmt* s = db.prepare("SELECT count(*) FROM \"tbl历史记录\"");
        if (sqlite3_step(s) == SQLITE_ROW)
            entries = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    std::printf("the history's cost, every class changing, %d interleaved rounds "
                "(%lld history entries a run):\n",
                rounds, (long long)entries);
    bench::PrintRuns("C floor: every 类别, no history", floor);
    bench::PrintRuns("orlevan-admin classify, no history table", without, &floor);
    bench::PrintRuns("C floor: every 类别 with its history", floorWith, &floor);
    bench::PrintRuns("orlevan-admin classify, with its history", with, &floor);
    std::printf("  with history / without: %.2fx (the C floor's: %.2fx); with history / its C "
                "floor: %.2fx\n",
                with.median() / without.median(), floorWith.median() / floor.median(),
                with.median() / floorWith.median());
    QFile::remove(plainPath);
}

int RunFull(long long n, long long m, const QString& dir, int rounds) {
    Generator gen;
    const Eigen::MatrixXd X = gen.rows(n);
    const Eigen::MatrixXd F = gen.rows(m);
    WriteMatrix(dir + QStringLiteral("/X.npy"), X);
    WriteMatrix(dir + QStringLiteral("/F.npy"), F);
    const double baseMiB = PeakMiB();

    std::printf("data: N = %lld standard rows, M = %lld fabrics, 13 measurements\n", n, m);
    Eigen::MatrixXd Z;
    std::vector<int> T, cls;
    const double tPca = Best(3, [&] { Z = PrincipalProjection(X); });
    const double tLink = Best(3, [&] { T = SingleLinkageClusters(Z, MaxFabricClasses); });
    const double tLda = Best(3, [&] {
        const LinearDiscriminant lda(X, T);
        cls = lda.classify(F);
    });
    const double peak = PeakMiB();
    WriteLabels(dir + QStringLiteral("/cpp_T.npy"), T);
    WriteLabels(dir + QStringLiteral("/cpp_class.npy"), cls);
    int k = *std::max_element(T.begin(), T.end());
    std::printf("clusters: %d\n", k);
    std::printf("compute (best of 3):\n");
    std::printf("  standardise + PCA   %9.4f s\n", tPca);
    std::printf("  single linkage      %9.4f s\n", tLink);
    std::printf("  LDA (fit+classify)  %9.4f s\n", tLda);
    std::printf("  total               %9.4f s\n", tPca + tLink + tLda);
    std::printf("peak memory (ru_maxrss): %.1f MiB (%.1f MiB after generating the data)\n", peak,
                baseMiB);

    // End to end on a database.
    const QString dbPath = dir + QStringLiteral("/bench.db");
    QFile::remove(dbPath);
    {
        QElapsedTimer t;
        t.start();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "schema");
            db.setDatabaseName(dbPath);
            if (!db.open())
                throw DbError(db.lastError().text());
            CreateSchema(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("schema"));
        bench::Sqlite db(dbPath);
        db.exec("BEGIN");
        Fill(db, Tables[0], X);
        Fill(db, Tables[1], F);
        db.exec("COMMIT");
        std::printf("database written in %.2f s: %s\n", t.nsecsElapsed() / 1e9, qPrintable(dbPath));
    }
    if (!QFileInfo::exists(bench::AdminPath())) {
        std::printf("orlevan-admin not found at %s: end-to-end skipped\n",
                    qPrintable(bench::AdminPath()));
        return 0;
    }
    bench::CompareWithAdmin(QStringLiteral("classify"), dbPath,
                            "C floor: read, compute, write every 类别", rounds);
    CompareHistoryCost(dbPath, rounds);
    return 0;
}

int RunLinkage(long long n, const QString& dir, int rounds) {
    std::mt19937_64 rng(77);
    std::normal_distribution<double> noise;
    Eigen::MatrixXd Z(n, 8);
    for (long long i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k)
            Z(i, k) = noise(rng) + 6.0 * double(i % 7 == k);
    WriteMatrix(dir + QStringLiteral("/Z.npy"), Z);
    const double baseMiB = PeakMiB();
    // One thread, two, and every core, interleaved round by round; all must find the same
    // clusters.
    const int cores = std::max(1, int(std::thread::hardware_concurrency()));
    std::vector<int> counts{1};
    if (cores >= 2)
        counts.push_back(2);
    if (cores > 2)
        counts.push_back(cores);
    std::vector<std::vector<int>> labels(counts.size());
    std::vector<std::function<void()>> runs;
    for (std::size_t i = 0; i < counts.size(); ++i)
        runs.push_back(
            [&, i] { labels[i] = SingleLinkageClusters(Z, MaxFabricClasses, {}, counts[i]); });
    const std::vector<bench::Runs> times = bench::Interleaved(rounds, runs);
    const double peak = PeakMiB();
    for (std::size_t i = 1; i < labels.size(); ++i)
        if (labels[i] != labels[0])
            throw std::runtime_error("the clusters differ between thread counts");
    WriteLabels(dir + QStringLiteral("/cpp_linkage_T.npy"), labels[0]);
    std::printf("single linkage, N = %lld points in 8 dimensions, %d rounds, %d cores:\n", n,
                rounds, cores);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const std::string label =
            std::to_string(counts[i]) + (counts[i] == 1 ? " thread" : " threads");
        bench::PrintRuns(label.c_str(), times[i]);
        if (i > 0)
            std::printf("  %-44s %.2fx the time of one thread\n", "",
                        times[i].median() / times[0].median());
    }
    std::printf("peak memory (ru_maxrss): %.1f MiB (%.1f MiB before the linkage; "
                "the process with Qt loaded)\n",
                peak, baseMiB);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> floorRun = bench::RunFloorIfAsked(argc, argv, CFloor))
        return *floorRun;
    if (argc == 3 && std::strcmp(argv[1], HistoryFloorOption) == 0) {
        try {
            CFloorWithHistory(QString::fromLocal8Bit(argv[2]));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    QString dir;
    const int at = int(args.indexOf(QStringLiteral("--dir")));
    if (at >= 0 && at + 1 < args.size()) {
        dir = args.at(at + 1);
        args.remove(at, 2);
    }
    const int rounds = bench::TakeRounds(args, 5);
    std::unique_ptr<QTemporaryDir> temp;
    if (dir.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>();
        temp->setAutoRemove(false);
        dir = temp->path();
    }
    QDir().mkpath(dir);
    std::printf("files in %s\n", qPrintable(dir));
    try {
        if (args.size() == 2 && args[0] == QLatin1String("--linkage"))
            return RunLinkage(args[1].toLongLong(), dir, rounds);
        if (args.size() == 2)
            return RunFull(args[0].toLongLong(), args[1].toLongLong(), dir, rounds);
    } catch (const DbError& e) {
        std::fprintf(stderr, "bench_classify: %s\n", qPrintable(e.text()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_classify: %s\n", e.what());
        return 1;
    }
    std::fputs("usage: bench_classify N M [--dir DIR] [--rounds R] | bench_classify --linkage N "
               "[--dir DIR] [--rounds R]\n",
               stderr);
    return 2;
}
