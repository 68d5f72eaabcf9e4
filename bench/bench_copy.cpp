// `orlevan-admin copy` between a file and a local PostgreSQL server of its own
// (tests/support/pgserver.sh), both ways, against the same work written in lean C as a
// whole process of its own. Prints its figures.
//
//   bench_copy [rows] [--rounds R]    (defaults 100000 and 5)
//
// The file holds the reference tables, `rows` rows of tbl织物性能 and rows / 10 fabrics of
// the catalogue.
// 1. file → server: the tool against a C program that makes the same layout (the
//    statements pg_dump writes for the tool's own layout) and, in one transaction, reads
//    every table through SQLite's C interface (no mutex, one call per value) and sends its
//    rows in one COPY FROM STDIN per table, then sets the auto numbers going on.
// 2. server → file: the tool against a C program that makes a file with the same layout
//    (the statements of the tool's own file) and, in one transaction, reads every table by
//    COPY TO STDOUT and writes its rows through one prepared INSERT per table.
// Each round starts from a new target (made outside the timing); rounds interleave the
// floor and the tool. Peak memory of each is the process's own (/usr/bin/time).

#include "benchsupport.h"
#include "data/copydatabase.h"
#include "data/schema.h"
#include "support/pgtest.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <libpq-fe.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// These two values of argv[1] turn this same program into one of the C floors. The bench starts
// itself again with one of them, so that a floor's time and peak memory belong to a process of its
// own.
const char* const ToServerOption = "--floor-to-server";
const char* const ToFileOption = "--floor-to-file";

// The message is read from the connection, which keeps the text of its latest failed operation.
// Call this before anything else is sent on c. Clearing a result first does no harm, because the
// text belongs to the connection and not to the result.
[[noreturn]] void PgFail(PGconn* c, const char* what) {
    throw std::runtime_error(std::string(what) + ": " + PQerrorMessage(c));
}

// PQexec gives back the result of the last statement when sql holds several, and stops at the
// first one that fails, so a whole layout script can go through here in one call. Starting a COPY
// is no plain success: it answers PGRES_COPY_IN or PGRES_COPY_OUT, which the caller must name as
// expected.
void PgRun(PGconn* c, const char* sql, ExecStatusType expected = PGRES_COMMAND_OK) {
    PGresult* r = PQexec(c, sql);
    const bool ok = PQresultStatus(r) == expected;
    PQclear(r);
    if (!ok)
        PgFail(c, std::string(sql).substr(0, 60).c_str());
}

PGconn* PgConnect(const char* location) {
    // libpq hands back a connection object even when connecting fails, which is why the status has
    // to be tested and why PgFail can still read the reason from it.
    PGconn* c = PQconnectdb(location);
    if (PQstatus(c) != CONNECTION_OK)
        PgFail(c, "connect");
    return c;
}

// Doubles any quote inside the name, so a"b becomes "a""b". SQLite and PostgreSQL both read this
// form, and the table and column names here need it: they hold hyphens, capitals and Chinese
// characters, and unquoted capitals would be folded to lower case by the server.
std::string Quoted(const std::string& name) {
    std::string out = "\"";
    for (char ch : name) {
        if (ch == '"')
            out += '"';
        out += ch;
    }
    return out + '"';
}

std::string FileText(const char* path) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error(std::string("cannot read ") + path);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// One table name a line, blank lines dropped. The order of the lines is the order in which both
// floors copy the tables.
std::vector<std::string> Lines(const char* path) {
    std::vector<std::string> out;
    std::istringstream in(FileText(path));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

// COPY's text form of bytes: backslash escapes for the four that need them.
void AppendEscaped(std::string& line, const char* p, std::size_t n) {
    // Plain bytes are gathered into runs and appended together instead of one at a time. For a,
    // tab, b the loop appends the run "a", then the two characters \t, and sets run to the byte
    // after the tab; the append after the loop adds "b". A text without special bytes costs a
    // single append.
    const char* run = p;
    const char* end = p + n;
    for (const char* q = p; q < end; ++q) {
        const char c = *q;
        const char* escape = c == '\\'   ? "\\\\"
                             : c == '\n' ? "\\n"
                             : c == '\r' ? "\\r"
                             : c == '\t' ? "\\t"
                                         : nullptr;
        if (!escape)
            continue;
        line.append(run, std::size_t(q - run));
        line.append(escape, 2);
        run = q + 1;
    }
    line.append(run, std::size_t(end - run));
}

// 1. The floor of file → server: SOURCE-FILE TARGET-LOCATION LAYOUT-SQL TABLES.
void FloorToServer(char** argv) {
    // argv[1] is the option, so the four arguments named above sit at argv[2] to argv[5].
    const std::vector<std::string> tables = Lines(argv[5]);
    sqlite3* in = nullptr;
    if (sqlite3_open_v2(argv[2], &in, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(in));
    PGconn* out = PgConnect(argv[3]);
    // The read transaction spans all the SELECTs below, so the tables are read from one state of
    // the file.
    sqlite3_exec(in, "BEGIN", nullptr, nullptr, nullptr);
    // The layout is made inside the transaction too, since PostgreSQL can roll back CREATE TABLE:
    // a failure before COMMIT leaves the target as empty as it was.
    PgRun(out, "BEGIN");
    PgRun(out, FileText(argv[4]).c_str());
    // A pg_dump script empties search_path for its session and writes qualified names. Without
    // this line the bare table names in the COPY statements below would not be found.
    PgRun(out, "SET search_path TO public");
    std::string line;
    // Room for the longest number written here: 20 characters for the smallest 64-bit integer with
    // its sign, 24 for a double in its shortest exact form.
    char number[40];
    for (const std::string& table : tables) {
        sqlite3_stmt* s = nullptr;
        const std::string select = "SELECT * FROM " + Quoted(table) + " ORDER BY rowid";
        if (sqlite3_prepare_v2(in, select.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(in));
        const int n = sqlite3_column_count(s);
        // The columns are named in the file's order, so the fields of a row match whatever order
        // the server's table has.
        std::string copy = "COPY " + Quoted(table) + " (";
        for (int j = 0; j < n; ++j)
            copy += (j ? "," : "") + Quoted(sqlite3_column_name(s, j));
        copy += ") FROM STDIN";
        PgRun(out, copy.c_str(), PGRES_COPY_IN);
        // The previous table's last rows were sent but are still in the buffer. Without this they
        // would be sent again, into the wrong table. clear() keeps the capacity, so the buffer
        // seldom has to grow again.
        line.clear();
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int j = 0; j < n; ++j) {
                if (j)
                    line += '\t';
                sqlite3_value* v = sqlite3_column_value(s, j);
                // The kind is asked of each value and not of the column, because SQLite lets the
                // rows of one column hold different kinds.
                switch (sqlite3_value_type(v)) {
                case SQLITE_INTEGER: {
                    const auto r =
                        std::to_chars(number, number + sizeof number, sqlite3_value_int64(v));
                    line.append(number, std::size_t(r.ptr - number));
                    break;
                }
                case SQLITE_FLOAT: {
                    const double d = sqlite3_value_double(v);
                    // to_chars would write inf; this is the server's own spelling. Finite values
                    // take the shortest text that reads back as the same double, so nothing is
                    // lost on the way.
                    if (std::isinf(d)) {
                        line += d > 0 ? "Infinity" : "-Infinity";
                    } else {
                        const auto r = std::to_chars(number, number + sizeof number, d);
                        line.append(number, std::size_t(r.ptr - number));
                    }
                    break;
                }
                case SQLITE_TEXT:
                    AppendEscaped(line, reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                  std::size_t(sqlite3_value_bytes(v)));
                    break;
                case SQLITE_BLOB: {
                    static const char hex[] = "0123456789abcdef";
                    const auto* b = static_cast<const unsigned char*>(sqlite3_value_blob(v));
                    // The literal stands for two backslashes and an x. COPY takes one backslash
                    // away as an escape, which leaves \x, the start of bytea's hex form. Two
                    // digits follow for each byte, high half first: the byte 171 becomes ab.
                    line += "\\\\x";
                    for (int k = 0; k < sqlite3_value_bytes(v); ++k) {
                        line += hex[b[k] >> 4];
                        line += hex[b[k] & 15];
                    }
                    break;
                }
                default:
                    // NULL is an unescaped \N. A text that really holds those two characters goes
                    // through AppendEscaped and arrives as \\N, so the two can't be confused.
                    line += "\\N";
                }
            }
            line += '\n';
            // Rows are sent in batches of a little over 64 KiB, not one call a row. The size is
            // tested after a whole row, so one long row may make a batch much larger. The server
            // doesn't need messages to end at row boundaries.
            if (line.size() > (1u << 16)) {
                if (PQputCopyData(out, line.data(), int(line.size())) != 1)
                    PgFail(out, "COPY");
                line.clear();
            }
        }
        sqlite3_finalize(s);
        // Sends what is left below the batch size, then ends the COPY. An empty table skips the
        // first call but still needs the second, or the connection would stay in COPY mode.
        if ((!line.empty() && PQputCopyData(out, line.data(), int(line.size())) != 1) ||
            PQputCopyEnd(out, nullptr) != 1)
            PgFail(out, "COPY");
        // Sending the data proves little: the server reports a bad value or a broken constraint in
        // the result that follows the end of the COPY.
        PGresult* r = PQgetResult(out);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        // libpq takes no new command until PQgetResult has returned null, so the rest is drained
        // before the next table. The outcome was saved in ok beforehand because r is reused here.
        while ((r = PQgetResult(out)))
            PQclear(r);
        if (!ok)
            PgFail(out, "COPY");
    }
    // New rows go on after the copied auto numbers.
    PgRun(out, "DO $$ DECLARE r record; BEGIN FOR r IN SELECT c.relname, a.attname, "
               "pg_get_serial_sequence(quote_ident(c.relname), a.attname) AS s FROM pg_class c "
               "JOIN pg_attribute a ON a.attrelid = c.oid WHERE a.attidentity <> '' AND "
               "c.relnamespace = 'public'::regnamespace LOOP EXECUTE format('SELECT setval(%L, "
               "(SELECT max(%I) FROM %I))', r.s, r.attname, r.relname); END LOOP; END $$");
    PgRun(out, "COMMIT");
    PQfinish(out);
    sqlite3_exec(in, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(in);
}

// Reads a COPY text field in place (unescaped into buf when it holds a backslash).
const char* Unescape(const char* p, std::size_t n, std::string& buf, std::size_t* length) {
    // Most fields can be used where they lie, without a copy. The pointer returned is then into
    // the caller's row; otherwise it is into buf and holds until the next call with the same buf.
    if (!std::memchr(p, '\\', n)) {
        *length = n;
        return p;
    }
    buf.clear();
    for (std::size_t i = 0; i < n; ++i) {
        char c = p[i];
        if (c == '\\' && i + 1 < n) {
            c = p[++i];
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
        buf += c;
    }
    *length = buf.size();
    return buf.data();
}

// 2. The floor of server → file: SOURCE-LOCATION TARGET-FILE LAYOUT-SQL TABLES.
void FloorToFile(char** argv) {
    const std::vector<std::string> tables = Lines(argv[5]);
    PGconn* in = PgConnect(argv[2]);
    sqlite3* out = nullptr;
    if (sqlite3_open_v2(argv[3], &out,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(out));
    const auto exec = [&](const std::string& sql) {
        if (sqlite3_exec(out, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(out));
    };
    // The layout has to exist before the loop, which asks the file itself for the columns of each
    // table.
    exec(FileText(argv[4]));
    // At this level all statements of the transaction see one snapshot. Under the default level
    // each COPY would see the rows committed by the time it started, and the tables might not
    // agree with each other.
    PgRun(in, "BEGIN ISOLATION LEVEL REPEATABLE READ");
    exec("BEGIN");
    std::vector<std::string> fields;
    std::string buf;
    for (const std::string& table : tables) {
        // The file's columns, in its order; the server's types and key.
        sqlite3_stmt* probe = nullptr;
        // Preparing the statement is enough to learn the column names, so it is never stepped.
        const std::string none = "SELECT * FROM " + Quoted(table) + " LIMIT 0";
        if (sqlite3_prepare_v2(out, none.c_str(), -1, &probe, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(out));
        const int n = sqlite3_column_count(probe);
        // names goes into both the server's SELECT and the INSERT, which is what makes field j of
        // a COPY row belong to parameter j + 1. For three columns marks is "?,?,?".
        std::string names, marks;
        for (int j = 0; j < n; ++j) {
            names += (j ? "," : "") + Quoted(sqlite3_column_name(probe, j));
            marks += j ? ",?" : "?";
        }
        sqlite3_finalize(probe);
        // Finds the first column of the table's primary key, to sort the rows by. A table without
        // a primary key gives no row here and stops the copy.
        const std::string keySql = "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON "
                                   "a.attrelid = i.indrelid AND a.attnum = i.indkey[0] WHERE "
                                   "i.indisprimary AND i.indrelid = '" +
                                   Quoted(table) + "'::regclass";
        PGresult* k = PQexec(in, keySql.c_str());
        if (PQresultStatus(k) != PGRES_TUPLES_OK || PQntuples(k) != 1)
            PgFail(in, keySql.c_str());
        const std::string key = Quoted(PQgetvalue(k, 0, 0));
        PQclear(k);
        const std::string select = "SELECT " + names + " FROM " + Quoted(table);
        // COPY's text form carries no types, so an empty result of the same SELECT is asked for
        // them. They decide below how each field is bound.
        PGresult* t = PQexec(in, (select + " LIMIT 0").c_str());
        if (PQresultStatus(t) != PGRES_TUPLES_OK)
            PgFail(in, "types");
        std::vector<Oid> oids(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j)
            oids[std::size_t(j)] = PQftype(t, j);
        PQclear(t);
        sqlite3_stmt* s = nullptr;
        const std::string insert =
            "INSERT INTO " + Quoted(table) + " (" + names + ") VALUES (" + marks + ")";
        if (sqlite3_prepare_v2(out, insert.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(out));
        // COPY of a bare table takes no ORDER BY, so the query form is used.
        PgRun(in, ("COPY (" + select + " ORDER BY " + key + ") TO STDOUT").c_str(), PGRES_COPY_OUT);
        char* line = nullptr;
        int length = 0;
        // With 0 as its last argument PQgetCopyData waits for a row and returns its length. It
        // gives one whole row a call, in a buffer that PQfreemem must release; a negative length
        // ends the loop.
        while ((length = PQgetCopyData(in, &line, 0)) > 0) {
            const char* p = line;
            const char* end = line + length - 1; // without the newline
            for (int j = 0; j < n; ++j) {
                // A tab inside a value arrives escaped, so a bare tab can only be a separator. The
                // last field has none after it and runs to end.
                const char* tab =
                    static_cast<const char*>(std::memchr(p, '\t', std::size_t(end - p)));
                const char* stop = tab ? tab : end;
                const std::size_t len = std::size_t(stop - p);
                // Tested on the raw field, before unescaping: a text made of a backslash and N
                // arrives as three bytes and so isn't taken for NULL.
                if (len == 2 && p[0] == '\\' && p[1] == 'N') {
                    sqlite3_bind_null(s, j + 1);
                } else {
                    switch (oids[std::size_t(j)]) {
                    case 16: // boolean
                        sqlite3_bind_int(s, j + 1, p[0] == 't' ? 1 : 0);
                        break;
                    case 20: // bigint, smallint, integer
                    case 21:
                    case 23: {
                        sqlite3_int64 v = 0;
                        std::from_chars(p, stop, v);
                        sqlite3_bind_int64(s, j + 1, v);
                        break;
                    }
                    case 700: // real, double precision
                    case 701: {
                        double d = 0;
                        // from_chars needs no terminator and reads the field in place. If it
                        // doesn't use up the whole field, strtod reads a terminated copy.
                        if (std::from_chars(p, stop, d).ptr != stop)
                            d = std::strtod(std::string(p, len).c_str(), nullptr);
                        sqlite3_bind_double(s, j + 1, d);
                        break;
                    }
                    default: {
                        std::size_t bytes = 0;
                        const char* text = Unescape(p, len, buf, &bytes);
                        // SQLite must take its own copy here: text may point into buf, which the
                        // next escaped field of the same row overwrites before the statement is
                        // stepped.
                        sqlite3_bind_text(s, j + 1, text, int(bytes), SQLITE_TRANSIENT);
                    }
                    }
                }
                p = tab ? tab + 1 : end;
            }
            if (sqlite3_step(s) != SQLITE_DONE)
                throw std::runtime_error(sqlite3_errmsg(out));
            // A statement has to be reset before it can be bound again. Old bindings survive the
            // reset, but each pass of the field loop binds its parameter anew, NULL included, so
            // nothing carries over from the row before.
            sqlite3_reset(s);
            PQfreemem(line);
        }
        PGresult* r = PQgetResult(in);
        // A length of -1 is the normal end of the data and -2 a failure, so both the length and
        // the final result have to be good.
        const bool ok = length == -1 && PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        while ((r = PQgetResult(in)))
            PQclear(r);
        if (!ok)
            PgFail(in, "COPY");
        sqlite3_finalize(s);
    }
    exec("COMMIT");
    sqlite3_close(out);
    PgRun(in, "COMMIT");
    PQfinish(in);
}

// The bench's rows: tbl织物性能 as measured (two-decimal values), a catalogue.
void FillPerformance(const QString& path, int rows) {
    bench::FillPerformanceRows(path, rows,
                               [](int i, int c) { return 0.5 + (i * 17 + c * 31) % 1000 / 100.0; });
}

void WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// The statements that make the layout in a file, as the file holds them.
QByteArray FileLayout(const QString& path) {
    bench::Sqlite db(path);
    // Indexes that SQLite makes by itself for a key have no SQL text, and names starting with
    // sqlite are its own and can't be created by hand. Going by rowid gives the statements in the
    // order they are stored. They are stored without a semicolon, hence the one added below.
    sqlite3_stmt* s = db.prepare(
        "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite%' "
        "ORDER BY rowid");
    QByteArray out;
    while (sqlite3_step(s) == SQLITE_ROW)
        out += QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) + ";\n";
    sqlite3_finalize(s);
    return out;
}

QString DatabaseOf(const QString& location) {
    return location.section(u'/', 3).section(u'?', 0, 0);
}

void RunProcess(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // -1 waits without a time limit, and the wait also fails when the program can't be started. A
    // floor that fails writes its reason to stderr and exits with 1, which comes out here as an
    // exception with that text.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(program.toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString());
}

// Rows and a digest of every value of tbl织物性能 in row order (each real by its exact text,
// which the server gives in full), to see that both sides wrote the same.
QString Fingerprint(const QString& location) {
    PGconn* c = PgConnect(location.toUtf8().constData());
    PGresult* r = PQexec(c, "SELECT count(*), md5(string_agg(concat_ws(',', \"名称\", \"F-1\", "
                            "\"F-2\", \"B-1\", \"W\", \"类别\"), ';' ORDER BY \"ID\")) FROM "
                            "\"tbl织物性能\"");
    // The values are copied into the string before PQclear frees them. A failed query gives a text
    // instead of an exception, so it spoils this one line of the figures and not the run.
    const QString out =
        PQresultStatus(r) == PGRES_TUPLES_OK
            ? QStringLiteral("%1 rows, digest %2").arg(PQgetvalue(r, 0, 0), PQgetvalue(r, 0, 1))
            : QStringLiteral("(no answer)");
    PQclear(r);
    PQfinish(c);
    return out;
}

// The same for a file: an FNV-1a digest of each value's kind and bytes in row order.
QString FileFingerprint(const QString& path) {
    bench::Sqlite db(path);
    sqlite3_stmt* s = db.prepare("SELECT \"名称\", \"F-1\", \"F-2\", \"B-1\", \"W\", "
                                 "\"类别\" FROM \"tbl织物性能\" ORDER BY \"ID\"");
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&](const void* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
    };
    long long rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        ++rows;
        for (int j = 0; j < 6; ++j) {
            sqlite3_value* v = sqlite3_column_value(s, j);
            const int type = sqlite3_value_type(v);
            // The kind goes in before the bytes, so a whole number 1 and a real 1.0 give different
            // digests. For NULL the kind is all that is mixed in.
            mix(&type, sizeof type);
            if (type == SQLITE_FLOAT) {
                const double d = sqlite3_value_double(v);
                mix(&d, sizeof d);
            } else if (type == SQLITE_INTEGER) {
                const sqlite3_int64 i = sqlite3_value_int64(v);
                mix(&i, sizeof i);
            } else if (type == SQLITE_TEXT) {
                mix(sqlite3_value_text(v), std::size_t(sqlite3_value_bytes(v)));
            }
        }
    }
    sqlite3_finalize(s);
    // Padded to 16 hex digits. This digest is made differently from the server's md5, so compare
    // it with that of another file and not with one from Fingerprint.
    return QStringLiteral("%1 rows, digest %2").arg(rows).arg(h, 16, 16, QLatin1Char('0'));
}

void Report(const char* title, const bench::Runs& floor, const bench::Runs& tool, double floorPeak,
            double toolPeak) {
    std::printf("%s\n", title);
    bench::PrintRuns("C floor (a whole process)", floor);
    bench::PrintRuns("orlevan-admin copy", tool, &floor);
    std::printf("  peak memory: the C floor %.1f MiB, orlevan-admin copy %.1f MiB (%.2fx)\n",
                floorPeak, toolPeak, toolPeak / floorPeak);
}

} // namespace

int main(int argc, char** argv) {
    // Handled before QCoreApplication exists, so a floor's figures don't include setting up Qt's
    // application object. Six arguments are the program, the option and the four that the floor
    // takes.
    if (argc == 6 &&
        (std::strcmp(argv[1], ToServerOption) == 0 || std::strcmp(argv[1], ToFileOption) == 0)) {
        try {
            if (std::strcmp(argv[1], ToServerOption) == 0)
                FloorToServer(argv);
            else
                FloorToFile(argv);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        return 0;
    }
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const int rounds = bench::TakeRounds(args, 5);
    const int rows = args.isEmpty() ? 100000 : args.first().toInt();
    const QString self = QCoreApplication::applicationFilePath();
    try {
        PgServer server;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("source.db"));
        CreateDatabase(file, {});
        FillPerformance(file, rows);
        // At least one fabric, even for fewer than ten rows: 5 / 10 is 0 in whole numbers and
        // becomes 1.
        bench::FillCatalogue(file, std::max(1, rows / 10), 50);

        // What the floors make: the tool's own layout on each side, and its tables.
        const QString tables = dir.filePath(QStringLiteral("tables.txt"));
        WriteText(tables, SchemaTableNames().join(u'\n').toUtf8() + '\n');
        const QString fileLayout = dir.filePath(QStringLiteral("file-layout.sql"));
        {
            const QString empty = dir.filePath(QStringLiteral("layout.db"));
            // Just the statements are wanted from this database, so the reference rows are left
            // out.
            DatabaseOptions none;
            none.referenceData = false;
            CreateDatabase(empty, none);
            WriteText(fileLayout, FileLayout(empty));
        }
        const QString serverLayout = dir.filePath(QStringLiteral("server-layout.sql"));
        {
            const QString layout = server.createDatabase();
            DatabaseOptions none;
            none.referenceData = false;
            CreateDatabase(layout, none);
            QProcess dump;
            // Without owners and privileges the script names no roles, so it can be run in any of
            // the databases made below.
            dump.start(QStringLiteral("pg_dump"),
                       {QStringLiteral("--schema-only"), QStringLiteral("--no-owner"),
                        QStringLiteral("--no-privileges"), QStringLiteral("-h"),
                        server.socketFolder(), QStringLiteral("-U"), QStringLiteral("postgres"),
                        DatabaseOf(layout)});
            if (!dump.waitForFinished(-1) || dump.exitCode() != 0)
                throw std::runtime_error("pg_dump failed: " +
                                         dump.readAllStandardError().toStdString());
            // Without psql's own commands (such as restrict): the floor sends the SQL alone.
            QByteArray sql;
            for (const QByteArray& line : dump.readAllStandardOutput().split('\n'))
                if (!line.startsWith('\\'))
                    sql += line + '\n';
            WriteText(serverLayout, sql);
        }
        std::printf("orlevan-admin copy, %d rows of tbl织物性能, %d fabrics, the reference "
                    "tables; local PostgreSQL over a Unix socket; %d interleaved rounds\n",
                    rows, std::max(1, rows / 10), rounds);

        // 1. file → server.
        bench::Runs floorUp, toolUp;
        QString floorPrint, toolPrint;
        // The order must match what FloorToServer reads from argv. Only the target changes from
        // run to run.
        const auto floorToServer = [&](const QString& target) {
            return QStringList{QString::fromLatin1(ToServerOption), file, target, serverLayout,
                               tables};
        };
        for (int r = 0; r < rounds; ++r) {
            const QString a = server.createDatabase();
            floorUp.seconds.push_back(bench::Seconds([&] { RunProcess(self, floorToServer(a)); }));
            const QString b = server.createDatabase();
            toolUp.seconds.push_back(bench::Seconds([&] {
                bench::RunAdmin({QStringLiteral("copy"), file, b});
            }));
            // Every round writes the same rows, so the first is enough for the digests, which are
            // taken outside the clock.
            if (r == 0) {
                floorPrint = Fingerprint(a);
                toolPrint = Fingerprint(b);
            }
            // Dropping both keeps data from piling up on the server over the rounds. PostgreSQL
            // refuses to drop a database in use, so Fingerprint has to have closed its connection
            // by now.
            for (const QString& done : {a, b})
                server.admin(QStringLiteral("DROP DATABASE \"%1\"").arg(DatabaseOf(done)));
        }
        double floorPeak = 0, toolPeak = 0;
        {
            // Peak memory comes from extra runs, each into a new database, so that measuring it
            // doesn't touch the timings.
            const QString a = server.createDatabase();
            floorPeak = bench::PeakMiBOf(self, floorToServer(a));
            const QString b = server.createDatabase();
            toolPeak = bench::AdminPeakMiB({QStringLiteral("copy"), file, b});
        }
        std::printf("  tbl织物性能 written: by the floor %s; by the tool %s\n",
                    qPrintable(floorPrint), qPrintable(toolPrint));
        Report("file -> server:", floorUp, toolUp, floorPeak, toolPeak);

        // 2. server → file, from a server database the tool copied there.
        const QString source = server.createDatabase();
        CopyDatabase(file, source);
        bench::Runs floorDown, toolDown;
        const QString floorFile = dir.filePath(QStringLiteral("floor.db"));
        const QString toolFile = dir.filePath(QStringLiteral("tool.db"));
        const QStringList floorToFile{QString::fromLatin1(ToFileOption), source, floorFile,
                                      fileLayout, tables};
        for (int r = 0; r < rounds; ++r) {
            // The floor opens an existing file as it is and runs the CREATE statements on it,
            // which would fail on the tables of the round before. Both removals stay outside the
            // clock.
            QFile::remove(floorFile);
            floorDown.seconds.push_back(bench::Seconds([&] { RunProcess(self, floorToFile); }));
            QFile::remove(toolFile);
            toolDown.seconds.push_back(bench::Seconds([&] {
                bench::RunAdmin({QStringLiteral("copy"), source, toolFile});
            }));
        }
        // The files of the last round are still there and are read here, before the removal below
        // clears the way for the memory runs.
        std::printf("  tbl织物性能 written: by the floor %s; by the tool %s\n",
                    qPrintable(FileFingerprint(floorFile)), qPrintable(FileFingerprint(toolFile)));
        QFile::remove(floorFile);
        QFile::remove(toolFile);
        floorPeak = bench::PeakMiBOf(self, floorToFile);
        toolPeak = bench::AdminPeakMiB({QStringLiteral("copy"), source, toolFile});
        Report("server -> file:", floorDown, toolDown, floorPeak, toolPeak);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
