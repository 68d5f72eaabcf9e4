// Importing 100,000 performance rows into tbl织物性能: the whole import (the CSV file read,
// every cell checked, the rows written in one transaction), the import of rows already
// read, and the program's bulk insert of the same values unchecked, against the floor: the same
// rows written by SQLite's C interface alone (a connection without SQLite's mutex, one prepared
// insert, values bound as doubles and one text), in one transaction. Each run starts from a copy of
// the same database (the copy is not timed); rounds interleave the candidates.
//
//   bench_import [--rows N] [--rounds R]

#include "benchsupport.h"

#include "data/bulktable.h"
#include "data/tableimport.h"
#include "data/transaction.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <charconv>
#include <cstdio>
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

void Floor(const QString& path, const Rows& rows) {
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
    for (std::size_t i = 0; i < rows.names.size(); ++i) {
        sqlite3_bind_text(s, 1, rows.names[i].c_str(), int(rows.names[i].size()), SQLITE_STATIC);
        for (int j = 0; j < 16; ++j)
            sqlite3_bind_double(s, j + 2, rows.values[i * 16 + std::size_t(j)]);
        if (sqlite3_step(s) != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_close(db);
}

// The import on a Qt connection of its own, as orlevan-admin makes one.
void Import(const QString& path, const SheetData* read, const QString& csv) {
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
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

// Every row arrived, the last value bit for bit.
void Verify(const QString& path, const Rows& rows) {
    bench::Sqlite db(path);
    sqlite3_stmt* s = db.prepare("SELECT COUNT(*), (SELECT \"W\" FROM \"tbl织物性能\" ORDER BY "
                                 "\"ID\" DESC LIMIT 1) FROM \"tbl织物性能\"");
    if (sqlite3_step(s) != SQLITE_ROW || sqlite3_column_int64(s, 0) != qint64(rows.names.size()) ||
        sqlite3_column_double(s, 1) != rows.values.back())
        throw std::runtime_error("the rows did not arrive whole");
    sqlite3_finalize(s);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    const int rounds = bench::TakeRounds(args, 5);
    const int at = int(args.indexOf(QStringLiteral("--rows")));
    const int n = at > 0 && at + 1 < args.size() ? args[at + 1].toInt() : 100000;

    QTemporaryDir dir;
    const QString base = bench::NewCatalogueDb(dir, n, n); // every row's fabric is listed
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
    auto fresh = [&] {
        QFile::remove(run);
        if (!QFile::copy(base, run))
            throw std::runtime_error("cannot copy the database");
    };

    const std::vector<std::function<void()>> candidates = {
        [&] { Floor(run, rows); },
        [&] { BulkInsert(run, rows, names); },
        [&] { Import(run, &read, {}); },
        [&] { Import(run, nullptr, csv); },
    };
    std::vector<bench::Runs> runs(candidates.size());
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            fresh();
            runs[i].seconds.push_back(bench::Seconds(candidates[i]));
            Verify(run, rows);
        }

    std::printf("import of %d rows (名称 and 16 measurements) into tbl织物性能, %d rounds:\n", n,
                rounds);
    bench::PrintRuns("floor: SQLite C insert of the same rows", runs[0]);
    bench::PrintRuns("BulkTable insert of the same values", runs[1], &runs[0]);
    bench::PrintRuns("import of the rows read (check + write)", runs[2], &runs[0]);
    bench::PrintRuns("import of the CSV file (read + check + write)", runs[3], &runs[0]);
    std::printf("  peak memory: %.1f MiB\n", bench::PeakMiB());
    return 0;
}
