#include "data/pgreader.h"

#include "data/dberrortext.h"
#include "data/serverdb.h"
#include "platform/dberror.h"
#include "platform/progress.h"

#include <QSqlError>
#include <QStringDecoder>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <poll.h>

namespace {

// Type oids of the server's built-in types (pg_type.h).
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    NameOid = 19,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    TextOid = 25,
    Float4Oid = 700,
    Float8Oid = 701,
    BpcharOid = 1042,
    VarcharOid = 1043,
};

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// A parameter in libpq's text form (bytes in binary form); false for a kind of value
// this reader does not bind.
struct Param {
    QByteArray data;
    bool null = false;
    bool binary = false;
};

bool ToParam(const QVariant& v, Param* out) {
    if (v.isNull()) {
        out->null = true;
        return true;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        out->data = v.toBool() ? "true" : "false";
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        out->data = QByteArray::number(v.toLongLong());
        return true;
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (std::isnan(d)) {
            out->data = "NaN";
        } else if (std::isinf(d)) {
            out->data = d > 0 ? "Infinity" : "-Infinity";
        } else {
            // The shortest text that reads back as the same double, whatever the locale.
            std::array<char, 32> buf{};
            const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d);
            out->data = QByteArray(buf.data(), r.ptr - buf.data());
        }
        return true;
    }
    case QMetaType::QString:
        out->data = v.toString().toUtf8();
        return true;
    case QMetaType::QByteArray:
        out->data = v.toByteArray();
        out->binary = true;
        return true;
    default:
        return false;
    }
}

[[noreturn]] void Fail(PGconn* conn, const PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QString text =
        QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)).trimmed();
    const bool lost = PQstatus(conn) != CONNECTION_OK;
    throw DbError(DbErrorText(
        QSqlError(QString(), text, lost ? QSqlError::ConnectionError : QSqlError::StatementError,
                  state ? QString::fromLatin1(state) : QString())));
}

// Binary results are in network byte order.
template <class T> T Big(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (sizeof(T) == 2)
        return T(__builtin_bswap16(v));
    else if constexpr (sizeof(T) == 4)
        return T(__builtin_bswap32(v));
    else
        return T(__builtin_bswap64(v));
}

bool Decodes(Oid type) {
    switch (type) {
    case BoolOid:
    case ByteaOid:
    case NameOid:
    case Int8Oid:
    case Int2Oid:
    case Int4Oid:
    case TextOid:
    case Float4Oid:
    case Float8Oid:
    case BpcharOid:
    case VarcharOid:
        return true;
    default:
        return false;
    }
}

QMetaType NullType(Oid type) {
    switch (type) {
    case BoolOid:
        return QMetaType::fromType<bool>();
    case ByteaOid:
        return QMetaType::fromType<QByteArray>();
    case Int8Oid:
        return QMetaType::fromType<qlonglong>();
    case Int2Oid:
    case Int4Oid:
        return QMetaType::fromType<int>();
    case Float4Oid:
    case Float8Oid:
        return QMetaType::fromType<double>();
    default:
        return QMetaType::fromType<QString>();
    }
}

// How a result's columns are decoded: checked once, on the first result.
struct Columns {
    std::vector<Oid> types;
    int first = 0;
    QStringDecoder utf8{QStringDecoder::Utf8};
    std::vector<QChar> text;
};

// Checks the result's columns and names them in out; false for a kind this reader does
// not decode.
bool Describe(const PGresult* res, bool firstIsKey, Columns& c, SqliteRows& out) {
    const int fields = PQnfields(res);
    c.first = firstIsKey ? 1 : 0;
    if (fields < c.first)
        return false;
    c.types.resize(static_cast<std::size_t>(fields));
    for (int j = 0; j < fields; ++j) {
        c.types[std::size_t(j)] = PQftype(res, j);
        if (!Decodes(c.types[std::size_t(j)]))
            return false;
    }
    if (firstIsKey && c.types[0] != Int4Oid && c.types[0] != Int8Oid && c.types[0] != Int2Oid)
        return false;
    for (int j = c.first; j < fields; ++j)
        out.names.append(QString::fromUtf8(PQfname(res, j)));
    out.cells = CellStore(fields - c.first);
    return true;
}

// Every row of res into out.
void AppendRows(const PGresult* res, Columns& c, SqliteRows& out) {
    const int fields = int(c.types.size());
    const int first = c.first;
    const std::vector<Oid>& types = c.types;
    QStringDecoder& utf8 = c.utf8;
    std::vector<QChar>& text = c.text;
    const int rows = PQntuples(res);
    for (int i = 0; i < rows; ++i) {
        const qint64 row = out.cells.appendRow();
        for (int j = 0; j < fields; ++j) {
            const Oid type = types[std::size_t(j)];
            const bool null = PQgetisnull(res, i, j);
            const char* p = PQgetvalue(res, i, j);
            const int len = PQgetlength(res, i, j);
            if (j < first) {
                out.keys.push_back(null              ? 0
                                   : type == Int8Oid ? Big<qint64>(p)
                                   : type == Int4Oid ? Big<qint32>(p)
                                                     : Big<qint16>(p));
                continue;
            }
            const int col = j - first;
            if (null) {
                out.cells.setNull(row, col, NullType(type));
                continue;
            }
            switch (type) {
            case BoolOid:
                out.cells.setInteger(row, col, p[0] ? 1 : 0);
                break;
            case Int2Oid:
                out.cells.set(row, col, QVariant(int(Big<qint16>(p))));
                break;
            case Int4Oid:
                out.cells.set(row, col, QVariant(int(Big<qint32>(p))));
                break;
            case Int8Oid:
                out.cells.setInteger(row, col, Big<qint64>(p));
                break;
            case Float4Oid: {
                // Qt reads a real from its shortest text: the double of that decimal, not
                // of the float's own bits.
                const quint32 bits = Big<quint32>(p);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                double d = double(f);
                if (std::isfinite(f)) {
                    std::array<char, 32> buf{};
                    const auto w = std::to_chars(buf.data(), buf.data() + buf.size(), f);
                    std::from_chars(buf.data(), w.ptr, d);
                }
                out.cells.setReal(row, col, d);
                break;
            }
            case Float8Oid: {
                const quint64 bits = Big<quint64>(p);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                out.cells.setReal(row, col, d);
                break;
            }
            case ByteaOid:
                out.cells.setBytes(row, col, p, len);
                break;
            default: {
                // The server's UTF-8 kept as it is; bytes that are none (a database of
                // another encoding) decoded as Qt decodes them.
                if (QByteArrayView(p, len).isValidUtf8()) {
                    out.cells.setUtf8Text(row, col, p, len);
                    break;
                }
                text.resize(std::size_t(len) + 1);
                utf8.resetState();
                const QChar* end = utf8.appendToBuffer(text.data(), QByteArrayView(p, len));
                out.cells.setText(row, col, reinterpret_cast<const char16_t*>(text.data()),
                                  qsizetype(end - text.data()));
                break;
            }
            }
        }
    }
}

// Asks the server to stop the statement running on conn and discards what it sent
// meanwhile, so that the connection serves the next statement at once.
void CancelAndDiscard(PGconn* conn) {
    if (PGcancel* cancel = PQgetCancel(conn)) {
        char error[256];
        PQcancel(cancel, error, int(sizeof error));
        PQfreeCancel(cancel);
    }
    while (PGresult* r = PQgetResult(conn))
        PQclear(r);
}

// The read row by row (libpq's single-row mode), telling progress how many rows have come,
// also while the server is still working on the first, at least every tenth of a second.
// When progress stops it (WorkCancelled) or it ends early, the server is sent a cancel
// request instead of the rest being read.
std::optional<SqliteRows> ReadInSteps(PGconn* conn, const QByteArray& statement,
                                      const std::vector<const char*>& values,
                                      const std::vector<int>& lengths,
                                      const std::vector<int>& formats, bool firstIsKey,
                                      WorkProgress* progress) {
    if (!PQsendQueryParams(conn, statement.constData(), int(values.size()), nullptr, values.data(),
                           lengths.data(), formats.data(), 1))
        Fail(conn, nullptr);
    PQsetSingleRowMode(conn); // else the rows come in one result, which reads as well
    const ProgressReport report(progress);
    SqliteRows out;
    Columns columns;
    bool described = false;
    qint64 rows = 0;
    using Clock = std::chrono::steady_clock;
    Clock::time_point told = Clock::now();
    try {
        report.stage(WorkStage::Reading);
        while (true) {
            while (PQisBusy(conn)) {
                pollfd wait{PQsocket(conn), POLLIN, 0};
                poll(&wait, 1, 100);
                if (!PQconsumeInput(conn))
                    break; // the connection is lost: the next result says so
                if (Clock::now() - told >= std::chrono::milliseconds(100)) {
                    report.advance(rows);
                    told = Clock::now();
                }
            }
            Result r(PQgetResult(conn));
            if (!r)
                break;
            const ExecStatusType status = PQresultStatus(r.get());
            if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
                while (PGresult* rest = PQgetResult(conn))
                    PQclear(rest);
                Fail(conn, r.get());
            }
            if (!described) {
                if (!Describe(r.get(), firstIsKey, columns, out)) {
                    CancelAndDiscard(conn);
                    return std::nullopt;
                }
                described = true;
            }
            AppendRows(r.get(), columns, out);
            const int n = PQntuples(r.get());
            rows += n;
            if (n > 0 && rows % 1024 == 0) {
                report.advance(rows);
                told = Clock::now();
            }
        }
    } catch (...) {
        if (PQtransactionStatus(conn) == PQTRANS_ACTIVE) // still running: stopped, not read
            CancelAndDiscard(conn);
        throw;
    }
    report.advance(rows);
    return out;
}

} // namespace

QByteArray NumberedPlaceholders(const QString& sql, int* count) {
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    int n = 0;
    char quote = 0; // the quote character of the literal or identifier we are in
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0; // a doubled quote closes and reopens: the same in effect
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '-' && i + 1 < in.size() && in[i + 1] == '-') {
            const qsizetype end = in.indexOf('\n', i);
            const qsizetype stop = end < 0 ? in.size() : end;
            out += in.mid(i, stop - i);
            i = stop - 1;
        } else if (c == '?') {
            out += '$';
            out += QByteArray::number(++n);
        } else {
            out += c;
        }
    }
    *count = n;
    return out;
}

std::optional<SqliteRows> ReadPgRows(const QSqlDatabase& db, const QString& sql,
                                     const QVariantList& params, bool firstIsKey,
                                     WorkProgress* progress) {
    PGconn* conn = ServerHandle(db);
    if (!conn)
        return std::nullopt;
    int placeholders = 0;
    const QByteArray statement = NumberedPlaceholders(sql, &placeholders);
    if (placeholders != params.size())
        return std::nullopt;
    std::vector<Param> bound(std::size_t(params.size()));
    std::vector<const char*> values(bound.size());
    std::vector<int> lengths(bound.size()), formats(bound.size());
    for (std::size_t i = 0; i < bound.size(); ++i) {
        if (!ToParam(params[qsizetype(i)], &bound[i]))
            return std::nullopt;
        values[i] = bound[i].null ? nullptr : bound[i].data.constData();
        lengths[i] = int(bound[i].data.size());
        formats[i] = bound[i].binary ? 1 : 0;
    }

    if (progress)
        return ReadInSteps(conn, statement, values, lengths, formats, firstIsKey, progress);
    Result r(PQexecParams(conn, statement.constData(), int(bound.size()), nullptr, values.data(),
                          lengths.data(), formats.data(), 1));
    if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK)
        Fail(conn, r.get());
    SqliteRows out;
    Columns columns;
    if (!Describe(r.get(), firstIsKey, columns, out))
        return std::nullopt;
    if (firstIsKey)
        out.keys.reserve(std::size_t(PQntuples(r.get())));
    AppendRows(r.get(), columns, out);
    return out;
}
