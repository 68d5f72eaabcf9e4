// Opening a recordset of 100,000 rows against a bare SQLite C read of the same rows,
// and the cost of moves. Prints its figures; usage: bench_recordset [rows]
#include "benchsupport.h"
#include "data/recordset.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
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

// The floor: the same rows read in bare SQLite C, every value looked at.
double bareRead(QSqlDatabase db) {
    // Opened before the clock starts, so connecting isn't timed.
    bench::Sqlite c(db.databaseName());
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* s = c.prepare("SELECT rowid, * FROM \"tbl织物性能\" ORDER BY rowid");
    const int n = sqlite3_column_count(s);
    // Counts the values that aren't NULL or empty text. Testing it after the loop keeps the reads
    // from being optimised away, and sqlite3_column_bytes16 makes SQLite convert text to UTF-16,
    // the encoding QString uses.
    qint64 seen = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
        for (int i = 0; i < n; ++i)
            seen += sqlite3_column_type(s, i) == SQLITE_TEXT
                        ? sqlite3_column_bytes16(s, i) > 0
                        : sqlite3_column_type(s, i) != SQLITE_NULL;
    sqlite3_finalize(s);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (seen == 0)
        std::printf("(no values)\n");
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
    db.setDatabaseName(dir.filePath("bench.db"));
    if (!db.open())
        return 1;
    fill(db, rows);

    bareRead(db); // warm the page cache
    // Starts above any real time, so the first round always replaces it.
    double bare = 1e300, open = 1e300;
    std::unique_ptr<Recordset> rs;
    for (int round = 0; round < 5; ++round) {
        bare = std::min(bare, bareRead(db));
        // Frees the previous rows before the clock starts, so their release isn't charged to the
        // next opening.
        rs.reset();
        QElapsedTimer t;
        t.start();
        rs = std::make_unique<Recordset>(db, QStringLiteral("select * from tbl织物性能"));
        open = std::min(open, double(t.nsecsElapsed()) / 1e6);
    }

    QElapsedTimer t;
    t.start();
    int visited = 0;
    for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
        visited += rs->value(4).isNull() ? 0 : 1;
    const double walk = double(t.nsecsElapsed()) / 1e6;

    std::vector<qint64> marks;
    // Bookmarks are gathered in a pass of their own, before the clock restarts, so the jumps are
    // timed alone.
    for (rs->MoveFirst(); !rs->isEOF(); rs->MoveNext())
        marks.push_back(rs->Bookmark());
    std::shuffle(marks.begin(), marks.end(), std::mt19937(3));
    t.restart();
    for (qint64 m : marks)
        rs->setBookmark(m);
    const double jumps = double(t.nsecsElapsed()) / 1e6;

    // Deletes in the middle, each followed by its move.
    t.restart();
    rs->setAbsolutePosition(rows / 2);
    // Capped at half the rows so the deletes don't run past the end: 10 rows give 5 deletes,
    // starting from position 5.
    const int deletes = std::min(200, rows / 2);
    for (int i = 0; i < deletes; ++i) {
        rs->Delete();
        rs->MoveNext();
    }
    const double del = double(t.nsecsElapsed()) / 1e6;

    QTextStream out(stdout);
    out << "rows: " << rows << " (" << rs->fieldCount() << " fields)\n";
    out << "bare SQLite C read (best of 5): " << bare << " ms\n";
    out << "Recordset open (best of 5): " << open << " ms  ratio " << open / bare << "\n";
    // Milliseconds times 1e6 are nanoseconds: 50 ms over 100000 rows is 500 ns per move.
    out << "MoveNext through every row with a field read: " << walk << " ms ("
        << walk * 1e6 / std::max(1, visited) << " ns per move)\n";
    out << "setBookmark to every row in random order: " << jumps << " ms ("
        << jumps * 1e6 / double(marks.size()) << " ns per jump)\n";
    out << "Delete + MoveNext in the middle: " << del / deletes << " ms each\n";
    return 0;
}
