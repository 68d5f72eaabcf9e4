#include "data/copydatabase.h"

#include "data/backend.h"
#include "data/bulktable.h"
#include "data/dbconnection.h"
#include "data/dberrortext.h"
#include "data/history.h"
#include "data/schema.h"
#include "data/sqlitereader.h"
#include "data/transaction.h"
#include "data/valuetypes.h"
#include "platform/dberror.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <cstring>
#include <future>
#include <optional>
#include <span>

namespace {

// A connection of its own to an existing database, removed with the object.
class Connection {
public:
    explicit Connection(const QString& location) : m_conn(location) {
        const DbOpenResult& r = m_conn.result();
        switch (r.outcome) {
        case DbOpenResult::Outcome::Opened:
            return;
        case DbOpenResult::Outcome::Missing:
        case DbOpenResult::Outcome::Refused:
            throw DbError(r.message);
        case DbOpenResult::Outcome::Locked:
            // A database all the same, held by another program right now.
            throw DbError(QStringLiteral("无法打开“%1”:%2").arg(location, r.message));
        case DbOpenResult::Outcome::OpenFailed:
        case DbOpenResult::Outcome::NotDatabase:
            break;
        }
        throw DbError(QStringLiteral("“%1”不是可以打开的数据库:%2").arg(location, r.message));
    }
    QSqlDatabase db() const { return m_conn.db(); }

private:
    DbConnection m_conn;
};

QSqlQuery run(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw DbError(DbErrorText(db, q.lastError()));
    return q;
}

// The columns of a table that rows carry (a server's hidden key is not one of them).
QStringList columnsOf(QSqlDatabase& db, const QString& table) {
    const DbTable t = DbBackend::Of(db).describe(db, table);
    if (t.kind != DbTable::Kind::Table || t.columns.isEmpty())
        throw DbError(QStringLiteral("数据库中缺少数据表“%1”").arg(table));
    QStringList names;
    for (const DbColumn& c : t.columns)
        names << c.name;
    return names;
}

// The rows of a table in row order, read a page at a time (one statement for each, after
// the last row identity of the one before) straight into cells by the back end's own
// reader, or through Qt where it has none for them: a large table never lies in memory
// whole. While the caller writes one page the next is read on a thread of its own, so
// that the source's work and the target's overlap; nothing else uses the source's
// connection meanwhile.
class PagedRows {
public:
    static constexpr int PageRows = 4096;

    PagedRows(QSqlDatabase& db, const QString& table, const QStringList& columns)
        : m_db(db), m_backend(DbBackend::Of(db)), m_identity(RowIdentity(db, table)) {
        QStringList names;
        for (const QString& c : columns)
            names << m_backend.quote(c);
        const QString from = names.join(u',') + QStringLiteral(" FROM ") + m_backend.quote(table);
        if (m_identity.isEmpty()) { // no identity to go on from: the rows in one read
            m_first = QStringLiteral("SELECT ") + from;
            return;
        }
        const QString select = QStringLiteral("SELECT %1, %2").arg(m_identity, from);
        const QString page = QStringLiteral(" ORDER BY %1 LIMIT %2").arg(m_identity).arg(PageRows);
        m_first = select + page;
        m_next = select + QStringLiteral(" WHERE %1 > ?").arg(m_identity) + page;
    }
    ~PagedRows() {
        if (m_pending.valid())
            m_pending.wait(); // the connection is the caller's again only after the read
    }
    PagedRows(const PagedRows&) = delete;
    PagedRows& operator=(const PagedRows&) = delete;

    // Reads the next page; false when there is none.
    bool next() {
        if (m_done)
            return false;
        const bool keyed = !m_identity.isEmpty();
        std::optional<SqliteRows> read;
        if (m_pending.valid()) {
            read = m_pending.get(); // a failure of the read comes out here
        } else {
            read = readPage(m_started, m_last);
            if (!read)
                read = throughQt(keyed);
        }
        const bool ownReader = m_started ? m_ownReader : !!read;
        m_started = true;
        m_ownReader = ownReader;
        m_rows = std::move(*read);
        const qint64 n = m_rows.cells.rows();
        m_done = !keyed || n < PageRows;
        if (keyed && n > 0)
            m_last = m_rows.keys.back();
        if (!m_done && m_ownReader)
            m_pending = std::async(std::launch::async,
                                   [this, after = m_last] { return readPage(true, after); });
        return n > 0;
    }
    const CellStore& cells() const { return m_rows.cells; }

private:
    std::optional<SqliteRows> readPage(bool after, qint64 last) const {
        return m_backend.readRows(m_db, after ? m_next : m_first,
                                  after ? QVariantList{QVariant(qlonglong(last))} : QVariantList{},
                                  !m_identity.isEmpty());
    }

    SqliteRows throughQt(bool keyed) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(m_started ? m_next : m_first))
            throw DbError(DbErrorText(m_db, q.lastError()));
        if (m_started)
            q.addBindValue(qlonglong(m_last));
        if (!q.exec())
            throw DbError(DbErrorText(m_db, q.lastError()));
        const int first = keyed ? 1 : 0;
        const int n = q.record().count() - first;
        SqliteRows out{{}, CellStore(n), {}};
        while (q.next()) {
            const qint64 row = out.cells.appendRow();
            if (keyed)
                out.keys.push_back(q.value(0).toLongLong());
            for (int j = 0; j < n; ++j)
                out.cells.set(row, j, q.value(j + first));
        }
        if (q.lastError().isValid())
            throw DbError(DbErrorText(m_db, q.lastError()));
        return out;
    }

    QSqlDatabase& m_db;
    const DbBackend& m_backend;
    QString m_identity;
    QString m_first, m_next;
    SqliteRows m_rows;
    std::future<std::optional<SqliteRows>> m_pending;
    qint64 m_last = 0;
    bool m_started = false;
    bool m_ownReader = false; // whether the back end's reader takes these rows
    bool m_done = false;
};

qint64 countRows(QSqlDatabase& db, const QString& table) {
    QSqlQuery count =
        run(db, QStringLiteral("SELECT count(*) FROM ") + DbBackend::Of(db).quote(table));
    return count.next() ? count.value(0).toLongLong() : -1;
}

// Copies the rows of table through the target's bulk insert (on a server one COPY, on a
// file one prepared statement), each value as the source holds it: a real the same
// double, a text the same text, a whole number the same number. What the target could
// not keep as it is stops the copy, named with its row and column.
qint64 copyTable(QSqlDatabase& from, QSqlDatabase& to, BulkTable& bulk, const QString& table) {
    const DbBackend& target = DbBackend::Of(to);
    const QStringList columns = columnsOf(from, table);
    const QStringList targetColumns = columnsOf(to, table);
    const QSqlRecord targetRecord = to.record(table);
    std::vector<bool> flags;    // yes/no columns of the target
    std::vector<bool> integers; // integer columns of a target that would round a fraction
    std::vector<bool> texts;    // text columns of a server, which takes a number as Qt writes it
    const bool rounds = !target.keepsFractionsInIntegers();
    for (const QString& c : columns) {
        if (!targetColumns.contains(c))
            throw DbError(QStringLiteral("目标数据库的数据表“%1”没有字段“%2”").arg(table, c));
        const int type = targetRecord.field(c).metaType().id();
        flags.push_back(type == QMetaType::Bool);
        integers.push_back(rounds && IsNumberType(type) && type != QMetaType::Double &&
                           type != QMetaType::Float);
        texts.push_back(!target.isFile() && type == QMetaType::QString);
    }
    const bool nulInText = target.storesNulInText();
    const qint64 rows = countRows(from, table);
    PagedRows read(from, table, columns);
    qint64 pageStart = 0;
    qint64 filled = -1; // the row last handed to the target
    bool ours = false;  // whether a failure is the copy's own, already named
    std::vector<QByteArray> held(std::size_t(columns.size())); // bytes given by view
    // A value the target cannot keep as it is stops the copy, named.
    const auto refuse = [&](int column, const QVariant& v, const QString& why) {
        ours = true;
        return DbError(QStringLiteral("复制数据表“%1”的第 %2 行时出错:字段“%3”的值“%4”%5,"
                                      "无法原样复制")
                           .arg(table)
                           .arg(filled + 1)
                           .arg(columns[column], v.toString(), why));
    };
    const auto refuseNul = [&](int column) {
        ours = true;
        return DbError(QStringLiteral("数据表“%1”第 %2 行的字段“%3”含有空字符(NUL),"
                                      "目标数据库不能存放这样的文字,复制没有进行。")
                           .arg(table)
                           .arg(filled + 1)
                           .arg(columns[column]));
    };
    const auto yesNo = [&](int column, const QVariant& v, InsertValue& out) {
        // SQLite keeps yes/no as 0 and 1, another program perhaps as a word.
        switch (ReadYesNo(v)) {
        case YesNo::Yes:
            out.kind = InsertValue::Integer;
            out.integer = 1;
            return;
        case YesNo::No:
            out.kind = InsertValue::Integer;
            out.integer = 0;
            return;
        case YesNo::Null:
            return;
        case YesNo::Unreadable:
            break;
        }
        throw refuse(column, v, QStringLiteral("既不是是也不是否"));
    };
    const auto fill = [&](qint64 r, std::span<InsertValue> values) {
        filled = r;
        try {
            while (r - pageStart >= read.cells().rows()) {
                pageStart += read.cells().rows();
                if (!read.next()) {
                    ours = true;
                    throw DbError(QStringLiteral("数据表“%1”读出的行数少于它的行数(%2 行)")
                                      .arg(table)
                                      .arg(rows));
                }
            }
        } catch (...) {
            ours = true; // the source's failure, in its own words
            throw;
        }
        const CellStore& cells = read.cells();
        const qint64 row = r - pageStart;
        for (int j = 0; j < int(values.size()); ++j) {
            InsertValue& out = values[std::size_t(j)];
            const std::size_t at = std::size_t(j);
            // The usual cells without a QVariant: a real, a whole number, a UTF-8 text.
            const CellStore::Kept cell = cells.kept(row, j);
            if (cell.kind == CellStore::Kept::Nothing)
                continue;
            if (!flags[at]) {
                if (cell.kind == CellStore::Kept::Real && !integers[at] && !texts[at]) {
                    out.kind = InsertValue::Real;
                    out.real = cell.real;
                    continue;
                }
                if (cell.kind == CellStore::Kept::Integer) {
                    out.kind = InsertValue::Integer;
                    out.integer = cell.integer;
                    continue;
                }
                if (cell.kind == CellStore::Kept::Utf8) {
                    if (!nulInText &&
                        std::memchr(cell.utf8.data(), 0, std::size_t(cell.utf8.size())))
                        throw refuseNul(j);
                    out.kind = InsertValue::Utf8;
                    out.bytes = cell.utf8;
                    continue;
                }
            }
            const QVariant v = cells.get(row, j);
            if (v.isNull())
                continue;
            if (flags[at]) {
                yesNo(j, v, out);
                continue;
            }
            switch (v.typeId()) {
            case QMetaType::Double:
            case QMetaType::Float: {
                const double d = v.toDouble();
                if (integers[at]) {
                    const std::optional<qint64> whole = ExactInteger(d);
                    if (!whole)
                        throw refuse(j, v, QStringLiteral("不是整数,目标的整数字段存不下"));
                    out.kind = InsertValue::Integer;
                    out.integer = *whole;
                } else if (texts[at]) {
                    out.kind = InsertValue::Text;
                    out.text = v.toString();
                } else {
                    out.kind = InsertValue::Real;
                    out.real = d;
                }
                break;
            }
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Bool:
                out.kind = InsertValue::Integer;
                out.integer = v.toLongLong();
                break;
            case QMetaType::QByteArray:
                held[at] = v.toByteArray();
                out.kind = InsertValue::Bytes;
                out.bytes = held[at];
                break;
            default: // a text, or what a server gives as one
                out.kind = InsertValue::Text;
                out.text = v.toString();
                if (!nulInText && out.text.contains(QChar(0)))
                    throw refuseNul(j);
            }
        }
    };
    try {
        if (rows > 0)
            bulk.insert(table, columns, rows, fill, {}, std::nullopt);
    } catch (const DbError& e) {
        if (ours)
            throw;
        // The target refused a row: a file says which at once, a server names its line.
        if (target.isFile())
            throw DbError(QStringLiteral("复制数据表“%1”的第 %2 行时出错:%3")
                              .arg(table)
                              .arg(filled + 1)
                              .arg(e.text()));
        throw DbError(QStringLiteral("复制数据表“%1”时出错:%2").arg(table, e.text()));
    }
    // Auto numbers go on after the copied ones.
    if (rows > 0)
        target.continueAutoNumbers(to, table, columns);
    const qint64 stored = countRows(to, table);
    if (stored != rows)
        throw DbError(QStringLiteral("数据表“%1”复制后行数不符(读出 %2 行,写入后有 %3 行)")
                          .arg(table)
                          .arg(rows)
                          .arg(stored));
    return rows;
}

} // namespace

QList<CopiedTable> CopyDatabase(const QString& source, const QString& target) {
    const DbBackend& sourceBackend = DbBackend::ForLocation(source);
    const DbBackend& targetBackend = DbBackend::ForLocation(target);
    const bool toFile = targetBackend.isFile();
    if (&sourceBackend == &targetBackend && sourceBackend.isFile() &&
        sourceBackend.canonical(source) == targetBackend.canonical(target))
        throw DbError(QStringLiteral("源数据库和目标数据库是同一个"));
    if (toFile && (QFileInfo::exists(target) || QFileInfo(target).isSymLink()))
        throw DbError(QStringLiteral("%1 已经存在,未作改动").arg(target));
    Connection from(source);
    QSqlDatabase in = from.db();
    // A source of an earlier layout has no history: its tables go over all the same.
    QStringList tables = SchemaTableNames();
    if (!HasHistory(in))
        tables.removeAll(HistoryTable);
    for (const QString& t : tables)
        columnsOf(in, t); // a source without the layout is refused before anything is made
    // Every table read in one snapshot, while others go on writing: a file's read
    // transaction holds its state, a server's repeatable read its snapshot.
    sourceBackend.beginSnapshot(in);
    struct EndRead {
        QSqlDatabase& db;
        ~EndRead() { db.rollback(); }
    } endRead{in};

    // A file is written under a name of its own beside the target and takes the target's
    // name only when it is whole, so that a copy stopped at any moment leaves no target.
    const QString written = !toFile
                                ? target
                                : targetBackend.canonical(target) + QStringLiteral(".copying-") +
                                      QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (toFile) {
        DatabaseOptions empty;
        empty.referenceData = false;
        CreateDatabase(written, empty);
    }
    QList<CopiedTable> copied;
    try {
        {
            Connection to(written);
            QSqlDatabase out = to.db();
            // In a server database the layout and the rows are one change: a copy that
            // fails or is stopped leaves the database without any of them.
            Transaction tx(out);
            if (!toFile) {
                targetBackend.requireNoLayout(out);
                CreateSchemaInTransaction(out);
            }
            const std::unique_ptr<BulkTable> bulk = BulkTable::For(out);
            for (const QString& t : tables)
                copied.append({t, copyTable(in, out, *bulk, t)});
            // The copy's history says where each table came from.
            ChangeLog log(out);
            for (const CopiedTable& t : copied)
                log.note(ChangeAction::Imported, t.name, QStringLiteral("复制自 %1").arg(source));
            tx.commit();
        }
        if (toFile && !QFile::rename(written, target))
            throw DbError(
                QStringLiteral("无法把复制好的数据库改名为 %1(该名字可能已被占用)").arg(target));
    } catch (...) {
        if (toFile)
            targetBackend.discard(written);
        throw;
    }
    return copied;
}
