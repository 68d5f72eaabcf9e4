// Opening a recordset of 100,000 rows against a bare SQLite C read of the same rows,
// and the cost of moves: medians and ranges of interleaved rounds, peak memory.
// usage: bench_recordset [rows] [--rounds R]
#include "benchsupport.h"
#include "data/recordset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// Fills a temporary SQLite file with repeatable rows, then times a Recordset over them against a
// bare C read. The table must be committed before the reads, because the bare read opens its own
// connection to the file. The Recordset from the last opening round is reused for the walk, the
// random jumps and finally the deletes, which come last because they change its rows. Opening
// figures are the best of five rounds, while the walk, jumps and deletes are timed once.
void fill(QSqlDatabase db, int rows) {
    QSqlQuery q(db);
    q.exec(R"(CREATE TABLE "tbl织物性能" ("ID" INTEGER PRIMARY KEY, "名称" TEXT,
        "F-1" DOUBLE, "F-2" DOUBLE, "B-1" DOUBLE, "B-2" DOUBLE, "C-1" DOUBLE, "C-2" DOUBLE,
        "E100-1" DOUBLE, "E100-2" DOUBLE, "E20-1" DOUBLE, "E20-2" DOUBLE, "E5-1" DOUBLE,
        "E5-2" DOUBLE, "EB5" DOUBLE, "G" DOUBLE, "ST" DOUBLE, "W" DOUBLE, "类别" TEXT))");
    // One transaction for all rows, since a commit per row would make SQLite sync the file each
    // time.
    db.transaction();
    // NULL for the integer primary key lets SQLite number the rows. The 18 placeholders are the
    // name at 0, sixteen measurements at 1 to 16 and the class at 17.
    q.prepare(R"(INSERT INTO "tbl织物性能" VALUES (NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,
        ?, ?, ?, ?, ?))");
    // A fixed seed gives the same values on every run.
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> dist(0, 100);
    for (int r = 0; r < rows; ++r) {
        q.bindValue(0, QStringLiteral("面料%1").arg(r));
        for (int c = 1; c <= 16; ++c)
            q.bindValue(c, dist(gen));
        // Classes cycle from 1 to 7: row 6 gets 7 and row 7 gets 1 again.
        q.bindValue(17, QString::number(r % 7 + 1));
        if (!q.exec()) {
            std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
            return;
        }
    }
    db.commit();
}

// The floor: the same rows read in the leanest C, every value looked at.
double bareRead(QSqlDatabase db) {
    qint64 cells = 0;
    return bench::LeanRead(db.databaseName(), "SELECT rowid, * FROM \"tbl织物性能\" ORDER BY rowid",
                           nullptr, &cells);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const int rounds = bench::TakeRounds(args, 5);
    const int rows = args.size() > 1 ? std::max(1, args[1].toInt()) : 100000;
    QTemporaryDir dir;
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
    db.setDatabaseName(dir.filePath("bench.db"));
    if (!db.open())
        return 1;
    fill(db, rows);

    bareRead(db); // warm the page cache
    const double beforeMiB = bench::PeakMiB();
    std::unique_ptr<Recordset> rs;
    // The floor and the open alternate, so that drift of the machine reaches both alike.
    const std::vector<bench::Runs> opens =
        bench::Interleaved(rounds, {[&] { bareRead(db); },
                                    [&] {
                                        rs.reset();
                                        rs = std::make_unique<Recordset>(
                                            db, QStringLiteral("select * from tbl织物性能"));
                                    }});
    const double openMiB = bench::PeakMiB();

    // Each move measured over every row, rounds times.
    bench::Runs walk, jumps, del;
    int visited = 0;
    std::vector<qint64> marks;
    for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
        marks.push_back(rs->Bookmark());
    std::shuffle(marks.begin(), marks.end(), std::mt19937(3));
    for (int round = 0; round < rounds; ++round) {
        walk.seconds.push_back(bench::Seconds([&] {
            for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
                visited += rs->value(4).isNull() ? 0 : 1;
        }));
        jumps.seconds.push_back(bench::Seconds([&] {
            for (qint64 m : marks)
                rs->setBookmark(m);
        }));
    }
    // Deletes in the middle, each followed by its move; every round on a fresh recordset
    // (the rows it deleted are gone from the table).
    const int deletes = std::min(200, rows / 2);
    for (int round = 0; round < rounds && deletes > 0; ++round) {
        auto fresh = std::make_unique<Recordset>(db, QStringLiteral("select * from tbl织物性能"));
        fresh->setAbsolutePosition(rows / 2);
        del.seconds.push_back(bench::Seconds([&] {
            for (int i = 0; i < deletes; ++i) {
                fresh->Delete();
                fresh->MoveNext();
            }
        }));
    }

    std::printf("rows: %d (%d fields), %d interleaved rounds, medians and ranges:\n", rows,
                rs->fieldCount(), rounds);
    bench::PrintRuns("bare SQLite C read (the floor)", opens[0]);
    bench::PrintRuns("Recordset open", opens[1], &opens[0]);
    bench::PrintRuns("MoveNext through every row, a field read", walk);
    std::printf("    %.1f ns per move\n",
                walk.median() * 1e9 / std::max(1, visited / std::max(1, rounds)));
    bench::PrintRuns("setBookmark to every row, random order", jumps);
    std::printf("    %.1f ns per jump\n",
                jumps.median() * 1e9 / double(std::max<size_t>(1, marks.size())));
    if (!del.seconds.empty()) {
        bench::PrintRuns("Delete + MoveNext in the middle", del);
        std::printf("    %.3f ms each\n", del.median() * 1e3 / deletes);
    }
    std::printf("peak memory (ru_maxrss): %.1f MiB (%.1f MiB before the first open)\n", openMiB,
                beforeMiB);
    return 0;
}
