// Importing 100,000 performance rows into tbl织物性能: the whole import (the CSV file read,
// every cell checked, the rows and their history written in one transaction), the import of
// rows already read, and the program's bulk insert of the same values unchecked, against the
// floor: the same rows, and their history entries (one per value, as the program records an
// imported row), written by SQLite's C interface alone (a connection without SQLite's mutex,
// prepared inserts, values bound as doubles and texts) in one transaction. The same without
// the history table shows what the checks cost on their own. Each run starts from a copy of
// the same database (the copy is not timed); rounds interleave the candidates.
//
// On a PostgreSQL server of its own (tests/support/pgserver.sh), the import of the rows read
// against libpq alone: the rows by COPY, and their history by one INSERT … SELECT over them.
// Each run starts from emptied tables (not timed).
//
//   bench_import [--rows N] [--rounds R] [--no-server] [--only K]
//
// --only K runs the K-th file candidate alone (from 0, in the order printed), for a profiler.

#include "benchsupport.h"

#include "data/backend.h"
#include "data/bulktable.h"
#include "data/history.h"
#include "data/tableimport.h"
#include "data/transaction.h"
#include "support/pgtest.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <charconv>
#include <cstdio>
#include <libpq-fe.h>
#include <random>

namespace {

const char* Columns[] = {"F-1",   "F-2",   "B-1",  "B-2",  "C-1", "C-2", "E100-1", "E100-2",
                         "E20-1", "E20-2", "E5-1", "E5-2", "EB5", "G",   "ST",     "W"};

struct Rows {
    std::vector<std::string> names;
    std::vector<double> values; // 16 per row
};

Rows MakeRows(int n) {
    Rows rows;
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> value(0.0, 100.0);
    for (int i = 0; i < n; ++i) {
        rows.names.push_back("面料" + std::to_string(i));
        for (int j = 0; j < 16; ++j)
            rows.values.push_back(value(random));
    }
    return rows;
}

// The rows as a spreadsheet program saves them: a header, then shortest round-trip numbers.
QByteArray Csv(const Rows& rows) {
    QByteArray out = "名称";
    for (const char* c : Columns)
        out += QByteArray(",") + c;
    out += "\r\n";
    char number[32];
    for (std::size_t i = 0; i < rows.names.size(); ++i) {
        out += rows.names[i].c_str();
        for (int j = 0; j < 16; ++j) {
            const auto [end, ec] =
                std::to_chars(number, number + sizeof number, rows.values[i * 16 + std::size_t(j)]);
            out += ',';
            out.append(number, end - number);
        }
        out += "\r\n";
    }
    return out;
}

// The rows by SQLite's C interface; with history, each row's entries after it (the fixed
// parts bound once, the key, name, column and value per entry).
void Floor(const QString& path, const Rows& rows, bool history) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    std::string sql = "INSERT INTO \"tbl织物性能\" (\"名称\"";
    for (const char* c : Columns)
        sql += std::string(", \"") + c + "\"";
    sql += ") VALUES (?1";
    for (int j = 0; j < 16; ++j)
        sql += ", ?" + std::to_string(j + 2);
    sql += ")";
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_stmt* h = nullptr;
    const std::string time = NewChangeStamp().time.toStdString();
    if (history) {
        if (sqlite3_prepare_v2(
                db,
                "INSERT INTO \"tbl历史记录\" (\"时间\", \"用户\", \"动作\", "
                "\"表名\", \"记录键\", \"记录名称\", \"字段\", \"新值\", "
                "\"新值类型\") VALUES (?1, '', '导入', 'tbl织物性能', ?2, ?3, ?4, ?5, ?6)",
                -1, &h, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_bind_text(h, 1, time.c_str(), int(time.size()), SQLITE_STATIC);
    }
    auto entry = [&](const char* column, const char* text, int n, const char* kind) {
        sqlite3_bind_text(h, 4, column, -1, SQLITE_STATIC);
        sqlite3_bind_text(h, 5, text, n, SQLITE_STATIC);
        sqlite3_bind_text(h, 6, kind, -1, SQLITE_STATIC);
        if (sqlite3_step(h) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(h);
    };
    char number[32];
    for (std::size_t i = 0; i < rows.names.size(); ++i) {
        const std::string& name = rows.names[i];
        sqlite3_bind_text(s, 1, name.c_str(), int(name.size()), SQLITE_STATIC);
        for (int j = 0; j < 16; ++j)
            sqlite3_bind_double(s, j + 2, rows.values[i * 16 + std::size_t(j)]);
        if (sqlite3_step(s) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(s);
        if (!history)
            continue;
        sqlite3_bind_int64(h, 2, sqlite3_last_insert_rowid(db));
        sqlite3_bind_text(h, 3, name.c_str(), int(name.size()), SQLITE_STATIC);
        entry("名称", name.c_str(), int(name.size()), "text");
        for (int j = 0; j < 16; ++j) {
            const auto end =
                std::to_chars(number, number + sizeof number, rows.values[i * 16 + std::size_t(j)])
                    .ptr;
            entry(Columns[j], number, int(end - number), "real");
        }
    }
    sqlite3_finalize(s);
    sqlite3_finalize(h);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_close(db);
}

// The import on a Qt connection of its own, as orlevan-admin makes one.
void Import(const QString& location, const SheetData* read, const QString& csv) {
    const QString name = QUuid::createUuid().toString();
    {
        const DbOpenResult opened = DbBackend::ForLocation(location).open(name, location);
        if (!opened.opened())
            throw std::runtime_error(opened.message.toStdString());
        QSqlDatabase db = QSqlDatabase::database(name, false);
        const SheetData fromFile = read ? SheetData() : ReadCsvFile(csv);
        const SheetData& data = read ? *read : fromFile;
        const ImportTable table = *ImportTableNamed(QStringLiteral("tbl织物性能"));
        TableImport(table, data, true, MapColumns(table, data, true)).write(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// The same values through the program's own bulk insert (BulkTable), with nothing read
// or checked: what the import's checks cost beside its write.
void BulkInsert(const QString& path, const Rows& rows, const std::vector<QString>& names) {
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        QStringList columns{QStringLiteral("名称")};
        for (const char* c : Columns)
            columns << QString::fromUtf8(c);
        Transaction transaction(db);
        BulkTable::For(db)->insert(QStringLiteral("tbl织物性能"), columns,
                                   qint64(rows.names.size()),
                                   [&](qint64 i, std::span<InsertValue> values) {
                                       values[0].kind = InsertValue::Text;
                                       values[0].text = names[std::size_t(i)];
                                       for (int j = 0; j < 16; ++j) {
                                           values[std::size_t(j) + 1].kind = InsertValue::Real;
                                           values[std::size_t(j) + 1].real =
                                               rows.values[std::size_t(i) * 16 + std::size_t(j)];
                                       }
                                   });
        transaction.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Every row arrived, the last value bit for bit, and each value's entry where the history is.
void Verify(const QString& path, const Rows& rows, bool history) {
    bench::Sqlite db(path);
    sqlite3_stmt* s = db.prepare("SELECT COUNT(*), (SELECT \"W\" FROM \"tbl织物性能\" ORDER BY "
                                 "\"ID\" DESC LIMIT 1) FROM \"tbl织物性能\"");
    if (sqlite3_step(s) != SQLITE_ROW || sqlite3_column_int64(s, 0) != qint64(rows.names.size()) ||
        sqlite3_column_double(s, 1) != rows.values.back())
        throw std::runtime_error("the rows did not arrive whole");
    sqlite3_finalize(s);
    if (!history)
        return;
    s = db.prepare("SELECT COUNT(*), (SELECT \"新值\" FROM \"tbl历史记录\" ORDER BY \"ID\" DESC "
                   "LIMIT 1) FROM \"tbl历史记录\"");
    char last[32];
    const auto end = std::to_chars(last, last + sizeof last, rows.values.back()).ptr;
    if (sqlite3_step(s) != SQLITE_ROW ||
        sqlite3_column_int64(s, 0) != qint64(rows.names.size()) * 17 ||
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))) !=
            std::string(last, end))
        throw std::runtime_error("the history did not arrive whole");
    sqlite3_finalize(s);
}

// --- the server

PGconn* Connect(const QString& location) {
    PGconn* c = PQconnectdb(location.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(c));
    return c;
}

void Run(PGconn* c, const std::string& sql, ExecStatusType expected = PGRES_COMMAND_OK) {
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == expected;
    const std::string error = PQresultErrorMessage(r);
    PQclear(r);
    if (!ok)
        throw std::runtime_error(error);
}

std::string PgScalar(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) {
        const std::string error = PQresultErrorMessage(r);
        PQclear(r);
        throw std::runtime_error(error);
    }
    std::string out = PQgetvalue(r, 0, 0);
    PQclear(r);
    return out;
}

// The floor on a server: the rows by COPY in text form, then one entry per value by one
// INSERT … SELECT over the rows the table did not hold before.
void PgFloor(PGconn* c, const Rows& rows) {
    Run(c, "BEGIN");
    const std::string before = PgScalar(c, "SELECT COALESCE(MAX(\"ID\"), 0) FROM \"tbl织物性能\"");
    std::string columns = "\"名称\"";
    for (const char* col : Columns)
        columns += std::string(", \"") + col + "\"";
    Run(c, "COPY \"tbl织物性能\" (" + columns + ") FROM STDIN", PGRES_COPY_IN);
    std::string line;
    char number[32];
    for (std::size_t i = 0; i < rows.names.size(); ++i) {
        line += rows.names[i];
        for (int j = 0; j < 16; ++j) {
            const auto end =
                std::to_chars(number, number + sizeof number, rows.values[i * 16 + std::size_t(j)])
                    .ptr;
            line += '\t';
            line.append(number, end);
        }
        line += '\n';
        if (line.size() > 1 << 16) {
            PQputCopyData(c, line.data(), int(line.size()));
            line.clear();
        }
    }
    PQputCopyData(c, line.data(), int(line.size()));
    PQputCopyEnd(c, nullptr);
    PGresult* r = PQgetResult(c);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    while ((r = PQgetResult(c)))
        PQclear(r);
    if (!ok)
        throw std::runtime_error(PQerrorMessage(c));
    std::string values = "('名称', t.\"名称\", 'text')";
    for (const char* col : Columns)
        values += std::string(", ('") + col + "', CAST(t.\"" + col + "\" AS text), 'real')";
    Run(c, "INSERT INTO \"tbl历史记录\" (\"时间\", \"用户\", \"动作\", \"表名\", \"记录键\", "
           "\"记录名称\", \"字段\", \"新值\", \"新值类型\") SELECT '" +
               NewChangeStamp().time.toStdString() +
               "', '', '导入', 'tbl织物性能', t.\"ID\", t.\"名称\", e.col, e.val, e.kind FROM "
               "\"tbl织物性能\" AS t CROSS JOIN LATERAL (VALUES " +
               values + ") AS e(col, val, kind) WHERE t.\"ID\" > " + before +
               " AND e.val IS NOT NULL");
    Run(c, "COMMIT");
}

void PgVerify(PGconn* c, const Rows& rows) {
    const std::string last =
        PgScalar(c, "SELECT \"W\" FROM \"tbl织物性能\" ORDER BY \"ID\" DESC LIMIT 1");
    double w = 0.0;
    std::from_chars(last.data(), last.data() + last.size(), w);
    if (PgScalar(c, "SELECT COUNT(*) FROM \"tbl织物性能\"") != std::to_string(rows.names.size()) ||
        PgScalar(c, "SELECT COUNT(*) FROM \"tbl历史记录\"") !=
            std::to_string(rows.names.size() * 17) ||
        w != rows.values.back())
        throw std::runtime_error("the rows did not arrive whole on the server");
}

void Server(const Rows& rows, const SheetData& read, int rounds) {
    PgServer server;
    const QString location = server.createDatabase();
    DatabaseOptions options;
    options.referenceData = false;
    CreateDatabase(location, options);
    PGconn* c = Connect(location);
    Run(c, "INSERT INTO \"tblProduct\" (\"id\", \"编号\", \"名字\") SELECT i, 'B' || (100000 + i), "
           "'面料' || i FROM generate_series(0, " +
               std::to_string(rows.names.size() - 1) + ") AS i");
    auto fresh = [&] {
        Run(c, "TRUNCATE \"tbl织物性能\", \"tbl历史记录\"");
        Run(c, "VACUUM ANALYZE");
    };
    const std::vector<std::function<void()>> candidates = {
        [&] { PgFloor(c, rows); },
        [&] { Import(location, &read, {}); },
    };
    std::vector<bench::Runs> runs(candidates.size());
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            fresh();
            runs[i].seconds.push_back(bench::Seconds(candidates[i]));
            PgVerify(c, rows);
        }
    PQfinish(c);
    std::printf("the same on a local PostgreSQL server (Unix socket), %d rounds:\n", rounds);
    bench::PrintRuns("floor: libpq COPY + one history INSERT SELECT", runs[0]);
    bench::PrintRuns("import of the rows read (check + write)", runs[1], &runs[0]);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const int rounds = bench::TakeRounds(args, 5);
    const int at = int(args.indexOf(QStringLiteral("--rows")));
    const int n = at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : 100000;
    const bool server = !args.contains(QStringLiteral("--no-server"));
    const int onlyAt = int(args.indexOf(QStringLiteral("--only")));
    const int only = onlyAt > 0 && onlyAt + 1 < args.size() ? args[onlyAt + 1].toInt() : -1;

    QTemporaryDir dir;
    const QString base = bench::NewCatalogueDb(dir, n, n); // every row's fabric is listed
    // The same without the history table.
    const QString bare = dir.filePath(QStringLiteral("bare.db"));
    QFile::copy(base, bare);
    bench::Sqlite(bare).exec("DROP TABLE \"tbl历史记录\"");
    const Rows rows = MakeRows(n);
    const QString csv = dir.filePath(QStringLiteral("rows.csv"));
    {
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly) || f.write(Csv(rows)) < 0)
            throw std::runtime_error("cannot write the CSV file");
    }
    const SheetData read = ReadCsvFile(csv);
    std::vector<QString> names;
    for (const std::string& s : rows.names)
        names.push_back(QString::fromStdString(s));
    const QString run = dir.filePath(QStringLiteral("run.db"));

    struct Candidate {
        bool history;
        std::function<void()> work;
    };
    const std::vector<Candidate> candidates = {
        {true, [&] { Floor(run, rows, true); }},   {true, [&] { BulkInsert(run, rows, names); }},
        {true, [&] { Import(run, &read, {}); }},   {true, [&] { Import(run, nullptr, csv); }},
        {false, [&] { Floor(run, rows, false); }}, {false, [&] { BulkInsert(run, rows, names); }},
        {false, [&] { Import(run, &read, {}); }},
    };
    if (only >= 0) {
        for (int r = 0; r < rounds; ++r) {
            QFile::remove(run);
            QFile::copy(candidates.at(std::size_t(only)).history ? base : bare, run);
            std::printf("%.3f s\n", bench::Seconds(candidates.at(std::size_t(only)).work));
        }
        return 0;
    }
    std::vector<bench::Runs> runs(candidates.size());
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            QFile::remove(run);
            if (!QFile::copy(candidates[i].history ? base : bare, run))
                throw std::runtime_error("cannot copy the database");
            runs[i].seconds.push_back(bench::Seconds(candidates[i].work));
            Verify(run, rows, candidates[i].history);
        }

    std::printf("import of %d rows (名称 and 16 measurements) into tbl织物性能, %d rounds:\n", n,
                rounds);
    std::printf(" with the history (one entry per value, %d entries):\n", n * 17);
    bench::PrintRuns("floor: SQLite C insert of the rows and entries", runs[0]);
    bench::PrintRuns("BulkTable insert of the same values", runs[1], &runs[0]);
    bench::PrintRuns("import of the rows read (check + write)", runs[2], &runs[0]);
    bench::PrintRuns("import of the CSV file (read + check + write)", runs[3], &runs[0]);
    std::printf(" without the history table:\n");
    bench::PrintRuns("floor: SQLite C insert of the same rows", runs[4]);
    bench::PrintRuns("BulkTable insert of the same values", runs[5], &runs[4]);
    bench::PrintRuns("import of the rows read (check + write)", runs[6], &runs[4]);
    std::printf("  peak memory: %.1f MiB\n", bench::PeakMiB());
    if (server)
        Server(rows, read, rounds);
    return 0;
}
