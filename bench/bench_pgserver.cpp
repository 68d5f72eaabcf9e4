// The program on a local PostgreSQL server of its own (tests/support/pgserver.sh), against
// bare libpq doing the same work in the same run. Prints its figures.
//
//   bench_pgserver [rows] [standard]   (defaults 100000 and 1000; runs offscreen)
//
// 1. Opening the fabric performance window over `rows` rows, against one bare libpq
//    query that fetches the same rows and reads every value.
// 2. orlevan-admin classify with N = `standard` standard rows and M = `rows` fabrics,
//    against COPY of both tables, the same numeric engine, and one UPDATE per table
//    over arrays of keys and classes, written with libpq.
// 3. What keeping the history costs there: orlevan-admin classify with every class
//    changing, on a database with the history table and on one without it (interleaved;
//    each round starts from empty classes and an empty history, set up untimed), against
//    bare libpq doing the same reads and engine and sending the same block statements.

#include "analysis/classify.h"
#include "data/currentdb.h"
#include "data/ini.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "data/workspace.h"
#include "support/pgtest.h"
#include "tables/frmtblperformance.h"

#include <Eigen/Dense>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <utility>
#include <vector>

namespace {

// Times two ways of doing each job in alternating rounds on one server and prints the medians with
// their ratio. Each part of main creates its own database, fills it over a plain libpq connection,
// vacuums it, and only then starts the rounds. The performance window reaches its rows through the
// current database that main installs just before it opens, while the classification tool runs as
// a separate process given the location. The bare classification passes keys and measurements from
// copyOut to the engine and its classes on to updateAll, so row order must stay the same
// throughout. Failed steps end the program through qFatal.
const char* const Measurements[] = {"B-1",   "B-2",  "C-1",  "C-2", "E100-1", "E100-2", "E20-1",
                                    "E20-2", "E5-1", "E5-2", "EB5", "G",      "ST"};

double median(std::vector<double> v) {
    // Sorts its own copy, so the caller's samples keep their order. With five samples it returns
    // v[2], the third smallest; v must not be empty.
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

PGconn* connect(const QString& location) {
    PGconn* c = PQconnectdb(location.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK)
        qFatal("libpq: %s", PQerrorMessage(c));
    return c;
}

void run(PGconn* c, const QString& sql) {
    PGresult* r = PQexec(c, sql.toUtf8().constData());
    const ExecStatusType s = PQresultStatus(r);
    // PGRES_COPY_OUT counts as success because copyOut starts its COPY here and then drains the
    // rows from the same connection.
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK && s != PGRES_COPY_OUT)
        qFatal("libpq: %s", PQresultErrorMessage(r));
    PQclear(r);
}

// Rows of a performance table: seven groups around 10·(g+1) + j, the standard set
// first-class-sized, the fabrics spread across the groups.
void fill(PGconn* c, const char* table, int rows, int seed) {
    run(c,
        QStringLiteral(
            "INSERT INTO \"%1\" (\"名称\", \"F-1\", \"F-2\", \"B-1\", \"B-2\", \"C-1\", "
            "\"C-2\", \"E100-1\", \"E100-2\", \"E20-1\", \"E20-2\", \"E5-1\", \"E5-2\", \"EB5\", "
            "\"G\", \"ST\", \"W\", \"类别\") SELECT '面料' || i, 1, 2, %2 3, ''"
            " FROM generate_series(0, %3) AS i")
            .arg(QString::fromUtf8(table),
                 [&] {
                     QString cols;
                     for (int j = 0; j < 13; ++j)
                         cols += QStringLiteral("10 * ((i * %1) % 7 + 1) + %2 + "
                                                "((i::bigint * 7919 + %3) % 601) / 1000.0, ")
                                     .arg(seed)
                                     .arg(j)
                                     .arg(j * 37);
                     return cols;
                 }())
            .arg(rows - 1));
}

// --- 1. the performance window

double bareRead(PGconn* c, qint64* cells, qint64* bytesRead) {
    QElapsedTimer clock;
    clock.start();
    PGresult* r = PQexec(c, "SELECT * FROM \"tbl织物性能\" ORDER BY \"ID\"");
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        qFatal("libpq: %s", PQresultErrorMessage(r));
    const int rows = PQntuples(r), cols = PQnfields(r);
    // Sums the text length of the values plus one for each that isn't NULL, so a four-byte value
    // adds 5. The sum makes the loop look at every value and is handed back for the printout.
    qint64 bytes = 0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j)
            bytes += PQgetlength(r, i, j) + (PQgetisnull(r, i, j) ? 0 : 1);
    // Read before PQclear, so releasing the result isn't part of the time.
    const double ms = clock.nsecsElapsed() / 1e6;
    *cells = qint64(rows) * cols;
    *bytesRead = bytes;
    PQclear(r);
    return ms;
}

double openWindow(Workspace& workspace) {
    QElapsedTimer clock;
    clock.start();
    FrmTblPerformance window(workspace);
    window.resize(1100, 800);
    window.show();
    while (!(window.windowHandle() && window.windowHandle()->isExposed()))
        QApplication::processEvents();
    QApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

// --- 2. the classification

// COPY of the thirteen measurements (and the key) in key order.
std::vector<qint64> copyOut(PGconn* c, const char* table, std::vector<double>& values) {
    QString cols;
    for (const char* m : Measurements)
        cols += QStringLiteral(", \"%1\"").arg(QString::fromUtf8(m));
    run(c, QStringLiteral("COPY (SELECT \"ID\"%1 FROM \"%2\" ORDER BY \"ID\") TO STDOUT")
               .arg(cols, QString::fromUtf8(table)));
    std::vector<qint64> keys;
    char* line = nullptr;
    int n = 0;
    // Blocks until a whole row arrives; zero isn't returned in this mode and a negative value ends
    // the loop. Each row is a buffer allocated by libpq, to be freed with PQfreemem.
    while ((n = PQgetCopyData(c, &line, 0)) > 0) {
        const char* p = line;
        // COPY text rows end in a newline, which n includes, so end points at it and the last
        // number stops there.
        const char* end = line + n - 1;
        qint64 k = 0;
        // from_chars stops at the tab after the number and + 1 steps over it. This relies on every
        // field being a number, as fill writes them; a NULL would arrive as \N.
        p = std::from_chars(p, end, k).ptr + 1;
        keys.push_back(k);
        for (int j = 0; j < 13; ++j) {
            double d = 0;
            p = std::from_chars(p, end, d).ptr + 1;
            // Appends row after row, so values ends up with 13 entries per key and row r starts at
            // 13 * r.
            values.push_back(d);
        }
        PQfreemem(line);
    }
    // Collects the command's closing result once the rows have run out.
    PQclear(PQgetResult(c));
    return keys;
}

// Rows from..to of keys and classes as two array literals, as the program sends them.
std::pair<QByteArray, QByteArray> arrays(const std::vector<qint64>& keys,
                                         const std::vector<int>& classes, std::size_t from,
                                         std::size_t to) {
    QByteArray k = "{", v = "{";
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) {
            k += ',';
            v += ',';
        }
        k += QByteArray::number(keys[i]);
        v += QByteArray::number(classes[i]);
    }
    k += '}';
    v += '}';
    return {k, v};
}

void updateAll(PGconn* c, const char* table, const std::vector<qint64>& keys,
               const std::vector<int>& classes) {
    const auto [k, v] = arrays(keys, classes, 0, keys.size());
    const QByteArray sql = QStringLiteral("UPDATE \"%1\" AS t SET \"类别\" = v.c FROM "
                                          "unnest($1::bigint[], $2::text[]) AS v(k, c) "
                                          "WHERE t.\"ID\" = v.k")
                               .arg(QString::fromUtf8(table))
                               .toUtf8();
    const char* params[2] = {k.constData(), v.constData()};
    PGresult* r = PQexecParams(c, sql.constData(), 2, nullptr, params, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        qFatal("libpq: %s", PQresultErrorMessage(r));
    PQclear(r);
}

using WriteClasses = std::function<void(const char* table, const std::vector<qint64>& keys,
                                        const std::vector<int>& classes)>;

// The classification's least work in bare libpq, in one transaction: both tables read by
// COPY, the same engine, then each table's classes written by write; in milliseconds.
// indexLookups: the planner joins by the key's index, as the program's bulk path asks.
double timedBareClassify(PGconn* c, bool indexLookups, const WriteClasses& write) {
    QElapsedTimer clock;
    clock.start();
    run(c, QStringLiteral("BEGIN"));
    if (indexLookups) {
        run(c, QStringLiteral("SET LOCAL enable_hashjoin = off"));
        run(c, QStringLiteral("SET LOCAL enable_mergejoin = off"));
    }
    std::vector<double> xs, fs;
    const std::vector<qint64> standardKeys = copyOut(c, "xls标准面料性能", xs);
    const std::vector<qint64> fabricKeys = copyOut(c, "tbl织物性能", fs);
    using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::MatrixXd X =
        Eigen::Map<const RowMajor>(xs.data(), Eigen::Index(standardKeys.size()), 13);
    const Eigen::MatrixXd F =
        Eigen::Map<const RowMajor>(fs.data(), Eigen::Index(fabricKeys.size()), 13);
    const ClassificationResult result = ClassifyMatrices(X, F);
    write("xls标准面料性能", standardKeys, result.standardClass);
    write("tbl织物性能", fabricKeys, result.fabricClass);
    run(c, QStringLiteral("COMMIT"));
    return clock.nsecsElapsed() / 1e6;
}

double bareClassify(PGconn* c) {
    return timedBareClassify(
        c, false,
        [c](const char* table, const std::vector<qint64>& keys, const std::vector<int>& classes) {
            updateAll(c, table, keys, classes);
        });
}

// --- 3. the history

// The writes of a classification block by block, as the program's bulk path sends them
// (rows joined by their key's index): with the history, the block's entries in the same
// statement, from each row's old value locked until the commit; without, the values only.
void writeBlocks(PGconn* c, const char* table, const std::vector<qint64>& keys,
                 const std::vector<int>& classes, bool history) {
    const QString t = QString::fromUtf8(table);
    const QByteArray sql =
        (history ? QStringLiteral(
                       "WITH v AS (SELECT k, CAST(val AS text) AS val FROM unnest($1::bigint[], "
                       "$2::text[]) AS v(k, val)), c AS (SELECT t.ctid AS tid, t.\"ID\" AS k, "
                       "t.\"类别\" AS "
                       "old, v.val AS new, concat_ws(' ', NULLIF(btrim(t.\"名称\"), '')) AS name "
                       "FROM \"%1\" AS t JOIN v ON t.\"ID\" = v.k WHERE t.\"类别\" IS DISTINCT "
                       "FROM v.val FOR UPDATE OF t), u AS (UPDATE \"%1\" AS t SET \"类别\" = "
                       "c.new FROM c WHERE t.ctid = c.tid) INSERT INTO \"tbl历史记录\" "
                       "(\"时间\", \"用户\", \"动作\", \"表名\", \"记录键\", \"记录名称\", "
                       "\"字段\", \"原值\", \"原值类型\", \"新值\", \"新值类型\") SELECT $3, "
                       "$4, '类别判定', '%1', c.k, c.name, '类别', c.old, CASE WHEN c.old IS "
                       "NULL THEN NULL ELSE 'text' END, c.new, 'text' FROM c")
                 : QStringLiteral("UPDATE \"%1\" AS t SET \"类别\" = v.c FROM "
                                  "unnest($1::bigint[], $2::text[]) AS v(k, c) WHERE t.\"ID\" = "
                                  "v.k"))
            .arg(t)
            .toUtf8();
    const QByteArray time = QDateTime::currentDateTimeUtc()
                                .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                                .toUtf8();
    constexpr std::size_t Block = 4096;
    for (std::size_t from = 0; from < keys.size(); from += Block) {
        const auto [k, v] = arrays(keys, classes, from, std::min(keys.size(), from + Block));
        const char* params[4] = {k.constData(), v.constData(), time.constData(), "bench"};
        PGresult* r =
            PQexecParams(c, sql.constData(), history ? 4 : 2, nullptr, params, nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            qFatal("libpq: %s", PQresultErrorMessage(r));
        PQclear(r);
    }
}

// The classification's least work in bare libpq with its writes as writeBlocks sends them.
double bareClassifyInBlocks(PGconn* c, bool history) {
    return timedBareClassify(c, true,
                             [c, history](const char* table, const std::vector<qint64>& keys,
                                          const std::vector<int>& classes) {
                                 writeBlocks(c, table, keys, classes, history);
                             });
}

double adminClassify(const QString& location) {
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    // The clock covers the whole process, from start-up to exit. The path is relative to this
    // program's directory, and the wait is limited to ten minutes.
    p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/orlevan-admin"),
            {QStringLiteral("classify"), location});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        qFatal("orlevan-admin classify failed: %s", p.readAllStandardError().constData());
    return clock.nsecsElapsed() / 1e6;
}

// A new server database with the layout and no rows.
QString emptyDatabase(PgServer& server) {
    const QString location = server.createDatabase();
    DatabaseOptions options;
    options.referenceData = false;
    CreateDatabase(location, options);
    return location;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int standard = argc > 2 ? std::atoi(argv[2]) : 1000;
    constexpr int Rounds = 5;

    PgServer server;
    QTemporaryDir dir;
    SetAppDirForTesting(dir.path());
    std::printf("local PostgreSQL server over a Unix socket; %d rows, %d standard rows\n", rows,
                standard);

    // 1. The performance window.
    {
        const QString location = emptyDatabase(server);
        PGconn* c = connect(location);
        fill(c, "tbl织物性能", rows, 3);
        run(c, QStringLiteral("VACUUM ANALYZE"));
        std::vector<double> bare, window;
        qint64 cells = 0, bytes = 0;
        for (int i = 0; i < Rounds; ++i) {
            bare.push_back(bareRead(c, &cells, &bytes));
            Workspace workspace(std::make_unique<clsCurrentDb>(location));
            window.push_back(openWindow(workspace));
        }
        PQfinish(c);
        std::printf("performance window open, %d rows: %.1f ms; bare libpq read: %.1f ms "
                    "(%lld values, %lld bytes); ratio %.2f\n",
                    rows, median(window), median(bare), (long long)cells, (long long)bytes,
                    median(window) / median(bare));
    }

    // 2. The classification.
    {
        const QString location = emptyDatabase(server);
        PGconn* c = connect(location);
        fill(c, "xls标准面料性能", standard, 1);
        fill(c, "tbl织物性能", rows, 3);
        run(c, QStringLiteral("VACUUM ANALYZE"));
        std::vector<double> bare, admin;
        for (int i = 0; i < Rounds; ++i) {
            bare.push_back(bareClassify(c));
            admin.push_back(adminClassify(location));
        }
        PQfinish(c);
        std::printf("orlevan-admin classify, N = %d, M = %d: %.1f ms; bare COPY + engine + one "
                    "UPDATE per table: %.1f ms; ratio %.2f\n",
                    standard, rows, median(admin), median(bare), median(admin) / median(bare));
    }

    // 3. The history's cost.
    {
        const QString with = emptyDatabase(server);
        const QString without = emptyDatabase(server);
        PGconn* w = connect(with);
        PGconn* wo = connect(without);
        run(wo, QStringLiteral("DROP TABLE \"tbl历史记录\""));
        for (PGconn* c : {w, wo}) {
            fill(c, "xls标准面料性能", standard, 1);
            fill(c, "tbl织物性能", rows, 3);
        }
        const auto reset = [](PGconn* c, bool history) {
            run(c, QStringLiteral("UPDATE \"xls标准面料性能\" SET \"类别\" = ''"));
            run(c, QStringLiteral("UPDATE \"tbl织物性能\" SET \"类别\" = ''"));
            if (history)
                run(c, QStringLiteral("TRUNCATE \"tbl历史记录\""));
            run(c, QStringLiteral("VACUUM ANALYZE"));
        };
        std::vector<double> withTimes, withoutTimes, floorWith, floorWithout;
        for (int i = 0; i < Rounds; ++i) {
            reset(w, true);
            withTimes.push_back(adminClassify(with));
            reset(wo, false);
            withoutTimes.push_back(adminClassify(without));
            reset(w, true);
            floorWith.push_back(bareClassifyInBlocks(w, true));
            reset(wo, false);
            floorWithout.push_back(bareClassifyInBlocks(wo, false));
        }
        PGresult* r = PQexec(w, "SELECT count(*) FROM \"tbl历史记录\"");
        const long long entries =
            PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoll(PQgetvalue(r, 0, 0)) : -1;
        PQclear(r);
        PQfinish(w);
        PQfinish(wo);
        std::printf("the history's cost, every class changing (%lld entries a run): "
                    "orlevan-admin classify with its history %.1f ms, without the table %.1f ms; "
                    "ratio %.2f\n",
                    entries, median(withTimes), median(withoutTimes),
                    median(withTimes) / median(withoutTimes));
        std::printf("  bare libpq, COPY + engine + the same block statements: with the history "
                    "%.1f ms, without %.1f ms; ratio %.2f\n",
                    median(floorWith), median(floorWithout),
                    median(floorWith) / median(floorWithout));
        const auto range = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return std::pair{v.front(), v.back()};
        };
        std::printf("  ranges over %d rounds (ms): with %.0f..%.0f, without %.0f..%.0f, bare "
                    "with %.0f..%.0f, bare without %.0f..%.0f\n",
                    Rounds, range(withTimes).first, range(withTimes).second,
                    range(withoutTimes).first, range(withoutTimes).second, range(floorWith).first,
                    range(floorWith).second, range(floorWithout).first, range(floorWithout).second);
    }
    return 0;
}
