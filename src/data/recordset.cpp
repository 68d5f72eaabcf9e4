#include "data/recordset.h"

#include "data/backend.h"
#include "data/cellstore.h"
#include "data/dberrortext.h"
#include "data/history.h"
#include "data/serverdb.h"
#include "data/serverwatch.h"
#include "data/transaction.h"
#include "data/valuetypes.h"
#include "platform/dberror.h"
#include "platform/progress.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace {

const QString TooManyRowsText = QStringLiteral("记录集容纳不下这么多行");

// ---------------------------------------------------------------------------------------
// Statement shape. Only a table name or "select * from <table> [where ...]" can be written
// back: the recordset then reads rowid beside the columns. Everything else is read-only.

struct Shape {
    enum Kind { TableName, SelectStar, Other } kind = Other;
    QString table;
    QString where; // the text after WHERE, markers included
};

bool isBareChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') ||
           c.unicode() > 0x7f;
}

// Reads one identifier at pos ("quoted", [bracketed], `ticked` or bare). Moves pos past it.
std::optional<QString> readIdent(const QString& s, qsizetype& pos) {
    if (pos >= s.size())
        return std::nullopt;
    const QChar open = s[pos];
    QChar close;
    if (open == QLatin1Char('"'))
        close = QLatin1Char('"');
    else if (open == QLatin1Char('`'))
        close = QLatin1Char('`');
    else if (open == QLatin1Char('['))
        close = QLatin1Char(']');
    if (!close.isNull()) {
        QString name;
        qsizetype i = pos + 1;
        while (i < s.size()) {
            if (s[i] == close) {
                if (close != QLatin1Char(']') && i + 1 < s.size() && s[i + 1] == close) {
                    name += close;
                    i += 2;
                    continue;
                }
                pos = i + 1;
                return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
            }
            name += s[i++];
        }
        return std::nullopt;
    }
    qsizetype i = pos;
    while (i < s.size() && isBareChar(s[i]))
        ++i;
    if (i == pos || s[pos].isDigit())
        return std::nullopt;
    QString name = s.mid(pos, i - pos);
    pos = i;
    return name;
}

// True when the WHERE text has, outside literals and parentheses, a clause that would
// clash with the ORDER BY the recordset appends.
bool whereHasTrailingClause(const QString& w) {
    static const QRegularExpression kw(
        QStringLiteral("^(order|group|limit|union|intersect|except|having|window)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    int depth = 0;
    for (qsizetype i = 0; i < w.size(); ++i) {
        const QChar c = w[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`') ||
            c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            ++i;
            while (i < w.size() && w[i] != close)
                ++i;
            continue;
        }
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && c.isLetter() && (i == 0 || !isBareChar(w[i - 1])) &&
                 kw.match(QStringView(w).mid(i)).hasMatch())
            return true;
    }
    return false;
}

Shape parseStatement(const QString& statement) {
    Shape shape;
    const QString s = statement.trimmed();
    qsizetype pos = 0;
    if (auto name = readIdent(s, pos); name && pos == s.size()) {
        shape.kind = Shape::TableName;
        shape.table = *name;
        return shape;
    }
    static const QRegularExpression head(QStringLiteral("^select\\s+\\*\\s+from\\s+"),
                                         QRegularExpression::CaseInsensitiveOption);
    const auto m = head.match(s);
    if (!m.hasMatch())
        return shape;
    pos = m.capturedEnd();
    const auto name = readIdent(s, pos);
    if (!name)
        return shape;
    const QString rest = s.mid(pos).trimmed();
    if (rest.isEmpty()) {
        shape.kind = Shape::SelectStar;
        shape.table = *name;
        return shape;
    }
    static const QRegularExpression where(QStringLiteral("^where(?=[\\s(])"),
                                          QRegularExpression::CaseInsensitiveOption);
    const auto wm = where.match(rest);
    if (!wm.hasMatch())
        return shape;
    const QString clause = rest.mid(wm.capturedEnd()).trimmed();
    if (clause.isEmpty() || whereHasTrailingClause(clause))
        return shape;
    shape.kind = Shape::SelectStar;
    shape.table = *name;
    shape.where = clause;
    return shape;
}

// ---------------------------------------------------------------------------------------
// Column kinds from the declared types, for the check on assignment.

enum class Kind { Any, Text, Integer, IntegerKey, Real, Numeric, Boolean };

Kind kindOf(const QString& declared) {
    const QString t = declared.toUpper();
    if (t.contains(QLatin1String("BOOL")) || t == QLatin1String("BIT") ||
        t.contains(QLatin1String("YESNO")))
        return Kind::Boolean;
    if (t.contains(QLatin1String("INT")))
        return Kind::Integer;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) ||
        t.contains(QLatin1String("TEXT")))
        return Kind::Text;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("SINGLE")))
        return Kind::Real;
    // Only types that name a number are checked: SQLite gives "MEMO" or "DATE" numeric
    // affinity too, yet such columns hold text happily.
    for (const char* n : {"NUMERIC", "DECIMAL", "NUMBER", "CURRENCY", "MONEY"})
        if (t.contains(QLatin1String(n)))
            return Kind::Numeric;
    return Kind::Any;
}

// A number read from a value: qlonglong or double; nullopt when it is not a number.
std::optional<QVariant> parseNumber(const QVariant& v) {
    const int t = v.typeId();
    if (t == QMetaType::Bool)
        return QVariant(qlonglong(v.toBool() ? 1 : 0));
    if (t == QMetaType::Double || t == QMetaType::Float) {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return QVariant(d);
    }
    if (t == QMetaType::ULongLong || t == QMetaType::ULong) {
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<qlonglong>::max()))
            return QVariant(double(u));
    }
    if (IsNumberType(t))
        return QVariant(v.toLongLong());
    const QString s = v.toString().trimmed();
    bool ok = false;
    const qlonglong i = s.toLongLong(&ok, 10);
    if (ok)
        return QVariant(i);
    const double d = s.toDouble(&ok); // C locale: '.' decimal point, exponent allowed
    if (ok && std::isfinite(d))
        return QVariant(d);
    return std::nullopt;
}

// Whether text is a number written right whose value lies beyond what a double holds
// (1e999, 1e-999): a number all the same, only out of range.
bool isOutOfRangeNumber(const QVariant& v) {
    if (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::QByteArray)
        return false;
    QByteArray s = v.toString().trimmed().toLatin1();
    if (s.startsWith('+'))
        s.remove(0, 1);
    double d = 0;
    const auto [end, ec] = std::from_chars(s.constData(), s.constData() + s.size(), d);
    return ec == std::errc::result_out_of_range && end == s.constData() + s.size();
}

bool isBlankText(const QVariant& v) {
    const int t = v.typeId();
    return (t == QMetaType::QString || t == QMetaType::QByteArray) &&
           v.toString().trimmed().isEmpty();
}

// The value to store for an assignment to a column of this kind; throws when the column
// cannot hold it. Where the back end's integer columns hold whole numbers only (a server
// would round a fraction silently), a fraction is refused; a SQLite file keeps it as typed.
QVariant convertForColumn(const QVariant& v, Kind kind, const QString& column, bool wholeIntegers) {
    if (v.isNull())
        return QVariant();
    switch (kind) {
    case Kind::Any:
    case Kind::Text:
        return v;
    case Kind::Boolean:
        switch (ReadYesNo(v)) {
        case YesNo::Null:
            return QVariant();
        case YesNo::Yes:
            return QVariant(qlonglong(1));
        case YesNo::No:
            return QVariant(qlonglong(0));
        case YesNo::Unreadable:
            break;
        }
        throw DbError(QStringLiteral("字段“%1”只能输入是或否(True/False)").arg(column));
    case Kind::Integer:
    case Kind::IntegerKey:
    case Kind::Real:
    case Kind::Numeric: {
        if (isBlankText(v))
            return QVariant(); // an emptied number field holds no value
        auto n = parseNumber(v);
        if (!n && isOutOfRangeNumber(v))
            throw DbError(
                QStringLiteral("字段“%1”的数值超出可以存放的范围,请输入一个较小的数").arg(column));
        if (!n)
            throw DbError(QStringLiteral("字段“%1”只能输入数字").arg(column));
        // A whole number beyond 64 bits would be kept as an approximate real.
        if ((kind == Kind::Integer || kind == Kind::IntegerKey) &&
            n->typeId() == QMetaType::Double && std::fabs(n->toDouble()) >= 0x1p63)
            throw DbError(QStringLiteral("字段“%1”的数值超出整数的范围(-9223372036854775808 到 "
                                         "9223372036854775807)")
                              .arg(column));
        if (kind == Kind::IntegerKey || (kind == Kind::Integer && wholeIntegers)) {
            const double d = n->toDouble();
            if (n->typeId() == QMetaType::Double && (d != std::trunc(d) || std::fabs(d) >= 9.0e15))
                throw DbError(QStringLiteral("字段“%1”只能输入整数").arg(column));
        }
        if (kind == Kind::Real)
            return QVariant(n->toDouble());
        if (n->typeId() == QMetaType::Double) {
            // Whole numbers are stored as integers, as SQLite's affinity would.
            const double d = n->toDouble();
            if (d == std::trunc(d) && std::fabs(d) < 9.0e15)
                return QVariant(qlonglong(d));
        }
        return *n;
    }
    }
    return v;
}

void bindAll(QSqlQuery& q, const QVariantList& params) {
    for (qsizetype i = 0; i < params.size(); ++i)
        q.bindValue(int(i), params[i]);
}

} // namespace

// ---------------------------------------------------------------------------------------

struct Recordset::Impl {
    // One row: its bookmark and where its values as read stand in the cell store; its
    // identity stands at the same index in rowids. Eight bytes, since a window may hold
    // millions. Pending values live beside the rows: only the current row can hold them
    // (moves save on leave).
    struct Row {
        quint32 slot : 30 = 0; // the row's values in cells
        quint32 isNew : 1 = 0; // added, not yet written
        // An add whose answer from the server was lost: it may be stored, so it is not
        // sent again (that could store it twice) until the rows are read anew.
        quint32 unsure : 1 = 0;
        quint32 bookmark = 0;
    };
    static constexpr qint64 MaxSlots = qint64(1) << 30;
    static constexpr qint64 MaxBookmark = std::numeric_limits<quint32>::max();
    // The rows read at once, with their values; rowids beside rows when they have one.
    struct Read {
        std::vector<Row> rows;
        std::vector<qint64> rowids;
        CellStore cells;
    };
    // Where the recordset stands. Deleted: on a row just deleted, which is no longer in
    // rows; index is where the following row now stands.
    enum class At { Begin, Row, End, Deleted };
    struct Position {
        At at = At::Begin;
        int index = -1;
    };

    Recordset* q = nullptr;
    QSqlDatabase db;
    QString statement;
    QVariantList params;

    bool updatable = false;
    QString table;                            // as written in writes (quoted when used)
    QString rowidName;                        // the row identity (DbTable::rowIdentity)
    const DbBackend* backend = nullptr;       // the connection's
    QString selectList = QStringLiteral("*"); // the fields read beside the identity
    QStringList columnNames;                  // the table's, as described, in its order
    QString readSql;
    QStringList names;
    std::vector<Kind> kinds;         // per field
    QHash<QString, Kind> kindByName; // declared kinds by lower-case column name
    QString aliasName;               // the INTEGER PRIMARY KEY column, if any
    int aliasIndex = -1;

    std::vector<Row> rows;
    std::vector<qint64> rowids; // of rows, index for index; empty when read-only
    CellStore cells;
    Position pos;
    Position beforeAdd; // restored by CancelUpdate of a new row
    EditMode mode = EditMode::None;
    std::vector<QVariant> pending;
    std::vector<char> pendingSet;
    int pendingCount = 0;
    // Pending values that the history records under another action than 新增/修改.
    QHash<int, ChangeAction> pendingActions;
    qint64 nextBookmark = 1;
    bool bookmarksSorted = true; // rows stand in ascending bookmark order
    // When they do not (a requery after a key changed), an index built on demand.
    mutable QHash<qint64, int> byBookmark;
    mutable bool byBookmarkValid = false;

    void prepareShape();
    // A value as the layers above see it: a server's yes/no reads as 1 or 0, as on SQLite.
    static QVariant stored(const QVariant& v) {
        if (v.typeId() == QMetaType::Bool && !v.isNull())
            return QVariant(qlonglong(v.toBool() ? 1 : 0));
        return v;
    }
    // The value bound for a column: a yes/no as the back end takes it.
    QVariant bound(const QVariant& v, size_t column) const {
        return kinds[column] == Kind::Boolean ? backend->flagValue(v) : v;
    }
    void reconnectIfLost() {
        if (!backend->reconnect(db))
            throw DbError(ServerLostText);
    }
    Read readAll(QStringList* fieldNames);
    // The row's values as stored now, into its slot; false when it cannot be read.
    bool readOne(qint64 rowid, qint64 slot);

    bool onRow() const { return pos.at == At::Row; }
    Row& current() { return rows[size_t(pos.index)]; }
    qint64& currentRowid() { return rowids[size_t(pos.index)]; }
    int count() const { return int(rows.size()); }
    qint64 newBookmark() {
        if (nextBookmark > MaxBookmark)
            throw DbError(TooManyRowsText);
        return nextBookmark++;
    }
    // The slot of a row just appended to the cells.
    static quint32 slotOf(qint64 slot) {
        if (slot >= MaxSlots)
            throw DbError(TooManyRowsText);
        return quint32(slot);
    }

    void requireCurrent() const {
        if (pos.at != At::Row)
            throw DbError(NoCurrentRecordText);
    }
    void requireUpdatable() const {
        if (!updatable)
            throw DbError(ReadOnlyText);
    }
    int checkedIndex(int index) const {
        if (index < 0 || index >= names.size())
            throw DbError(QStringLiteral("找不到序号为 %1 的字段").arg(index));
        return index;
    }
    int checkedIndex(const QString& name) const {
        const int i = q->fieldIndex(name);
        if (i < 0)
            throw DbError(QStringLiteral("找不到字段“%1”").arg(name));
        return i;
    }

    void clearPending() {
        std::fill(pending.begin(), pending.end(), QVariant());
        std::fill(pendingSet.begin(), pendingSet.end(), 0);
        pendingCount = 0;
        pendingActions.clear();
    }
    void write();
    // Removes a row; the position becomes after before views hear of it, so that nothing
    // they ask meanwhile reaches a row that is gone.
    void removeRowAt(int index, Position after) {
        emit q->rowAboutToBeRemoved(index);
        rows.erase(rows.begin() + index);
        if (!rowids.empty())
            rowids.erase(rowids.begin() + index);
        byBookmarkValid = false;
        pos = after;
        emit q->rowRemoved(index);
    }
    void leaveRow();
    void arrive(Position p) {
        pos = p;
        emit q->MoveComplete();
    }
    int indexOfBookmark(qint64 bookmark) const;
};

// A table whose rows have an identity can be written back by it; a view, a table
// without one or any other statement opens read-only.
void Recordset::Impl::prepareShape() {
    const Shape shape = parseStatement(statement);
    readSql = statement;
    if (shape.kind == Shape::Other)
        return;
    const DbTable t = backend->describe(db, shape.table);
    // The history is only ever added to, by the writes that it records.
    if (t.name.compare(HistoryTable, Qt::CaseInsensitive) == 0) {
        if (shape.kind == Shape::TableName)
            readSql = QStringLiteral("SELECT * FROM ") + backend->quote(t.name);
        return;
    }
    const QString quoted = backend->quote(t.name);
    if (t.kind != DbTable::Kind::Table || t.rowIdentity.isEmpty() || t.columns.isEmpty()) {
        if (shape.kind == Shape::TableName)
            readSql = QStringLiteral("SELECT * FROM ") + quoted;
        return;
    }
    QStringList list;
    for (const DbColumn& c : t.columns) {
        list << backend->quote(c.name);
        columnNames << c.name;
        kindByName.insert(c.name.toLower(), kindOf(c.type));
    }
    // The column that is the row identity holds whole numbers only: SQLite refuses
    // anything else with a bare "datatype mismatch", so the check on assignment names
    // the column instead; changing it moves the row.
    if (!t.identityColumn.isEmpty()) {
        aliasName = t.identityColumn;
        kindByName.insert(aliasName.toLower(), Kind::IntegerKey);
    }
    updatable = true;
    table = t.name;
    rowidName = t.rowIdentity;
    if (t.hidesColumns)
        selectList = list.join(QStringLiteral(", "));
    readSql = QStringLiteral("SELECT %1, %2 FROM %3").arg(rowidName, selectList, quoted);
    if (!shape.where.isEmpty())
        readSql += QStringLiteral(" WHERE ") + shape.where;
    readSql += QStringLiteral(" ORDER BY ") + rowidName;
}

namespace {

thread_local WorkProgress* t_readProgress = nullptr;

} // namespace

RecordsetReadProgress::RecordsetReadProgress(WorkProgress* progress) : m_outer(t_readProgress) {
    t_readProgress = progress;
}

RecordsetReadProgress::~RecordsetReadProgress() {
    t_readProgress = m_outer;
}

// Reads every row; a forward-only query keeps this close to the cost of a bare read.
Recordset::Impl::Read Recordset::Impl::readAll(QStringList* fieldNames) {
    reconnectIfLost();
    const ServerWait wait(db);
    const int first = updatable ? 1 : 0;
    WorkProgress* const progress = t_readProgress;
    // Where the back end has a reader of its own, the rows come straight into cells.
    {
        if (std::optional<SqliteRows> read =
                backend->readRows(db, readSql, params, first == 1, progress)) {
            if (fieldNames)
                *fieldNames = read->names;
            Read out;
            out.cells.swap(read->cells);
            if (out.cells.rows() > 0)
                slotOf(out.cells.rows() - 1);
            out.rows.resize(std::size_t(out.cells.rows()));
            for (std::size_t r = 0; r < out.rows.size(); ++r)
                out.rows[r].slot = quint32(r);
            if (first)
                out.rowids = std::move(read->keys);
            return out;
        }
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(readSql))
        throw DbError(DbErrorText(query.lastError()));
    bindAll(query, params);
    if (!query.exec())
        throw DbError(DbErrorText(query.lastError()));
    const QSqlRecord rec = query.record();
    const int n = rec.count() - first;
    if (fieldNames) {
        fieldNames->clear();
        for (int i = 0; i < n; ++i)
            fieldNames->append(rec.fieldName(i + first));
        // Qt's SQLite driver drops every '"' from the names it reports; a table's fields
        // are its columns, named as the table names them (unless some are not described,
        // as a file's generated columns are not).
        if (updatable && columnNames.size() == n)
            *fieldNames = columnNames;
    }
    Read out{{}, {}, CellStore(n)};
    const ProgressReport report(progress);
    report.stage(WorkStage::Reading);
    while (query.next()) {
        if (report && !out.rows.empty() && out.rows.size() % 1024 == 0)
            report.advance(qint64(out.rows.size()));
        Row row;
        if (updatable)
            out.rowids.push_back(query.value(0).toLongLong());
        row.slot = slotOf(out.cells.appendRow());
        for (int i = 0; i < n; ++i)
            out.cells.set(row.slot, i, stored(query.value(i + first)));
        out.rows.push_back(row);
    }
    if (query.lastError().isValid())
        throw DbError(DbErrorText(query.lastError()));
    return out;
}

bool Recordset::Impl::readOne(qint64 rowid, qint64 slot) {
    const QString sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 = ?")
                            .arg(rowidName, selectList, backend->quote(table));
    const ServerWait wait(db);
    // The back end's own reader where it has one: it keeps what the first reading kept.
    if (std::optional<SqliteRows> read = backend->readRows(db, sql, {rowid}, true)) {
        if (read->cells.rows() != 1 || read->cells.columns() != names.size())
            return false;
        for (int i = 0; i < int(names.size()); ++i)
            cells.copyCell(slot, i, read->cells, 0, i);
        return true;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(sql);
    query.addBindValue(rowid);
    if (!query.exec() || !query.next())
        return false;
    const int n = query.record().count() - 1;
    if (n != names.size())
        return false;
    for (int i = 0; i < n; ++i)
        cells.set(slot, i, stored(query.value(i + 1)));
    return true;
}

// Writes the current row's pending values (INSERT for a new row, UPDATE with the
// optimistic check otherwise). Nothing in the recordset changes unless the write succeeds.
void Recordset::Impl::write() {
    Row& row = current();
    if (row.unsure)
        throw DbError(ServerUnknownOutcomeText);
    emit q->WillChangeRecord();
    reconnectIfLost();
    const ServerWait wait(db);
    // The row and its history go in together: in the caller's transaction or in one of
    // their own.
    ChangeLog log(db);
    QSqlQuery query(db); // let go of after a rollback, never inside an aborted transaction
    std::optional<Transaction> tx;
    if (log.enabled() && !backend->inTransaction(db))
        tx.emplace(db);
    const QString returning = QStringLiteral(" RETURNING ") + rowidName;
    qint64 rowid = currentRowid();
    if (row.isNew) {
        QStringList cols;
        QVariantList values;
        for (int i = 0; i < names.size(); ++i) {
            if (!pendingSet[size_t(i)])
                continue;
            cols << names[i];
            values << bound(pending[size_t(i)], size_t(i));
        }
        try {
            rowid = backend->insertRow(db, table, cols, values, rowidName);
        } catch (const UnknownWriteOutcome&) {
            row.unsure = true;
            throw;
        }
    } else {
        QStringList sets, checks;
        QVariantList values, originals;
        for (int i = 0; i < names.size(); ++i) {
            if (!pendingSet[size_t(i)])
                continue;
            sets << backend->quote(names[i]) + QStringLiteral(" = ?");
            values << bound(pending[size_t(i)], size_t(i));
            // The optimistic check: the column still holds what was read (null-safe), byte
            // for byte where the stored text is no valid UTF-8 and so read as another.
            if (const std::optional<QByteArray> bytes = cells.storedBytes(row.slot, i)) {
                checks << backend->storedBytesEqual(backend->quote(names[i]));
                originals << QVariant(*bytes);
            } else {
                checks << backend->nullSafeEquals(backend->quote(names[i]));
                originals << bound(cells.get(row.slot, i), size_t(i));
            }
        }
        QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                          .arg(backend->quote(table), sets.join(QStringLiteral(", ")), rowidName);
        for (const QString& c : checks)
            sql += QStringLiteral(" AND ") + c;
        sql += returning;
        if (!query.prepare(sql))
            throw DbError(DbErrorText(query.lastError()));
        bindAll(query, values + QVariantList{currentRowid()} + originals);
        if (!query.exec())
            throw DbError(FailedWriteText(db, query.lastError()));
        if (!query.next())
            throw DbError(ConflictText);
        rowid = query.value(0).toLongLong(); // a changed key moves the row
    }
    // The row read back as stored: the database's auto number, defaults and stored forms
    // (a file's RETURNING would give a whole real as an integer).
    query = QSqlQuery(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                           .arg(selectList, backend->quote(table), rowidName)))
        throw DbError(DbErrorText(query.lastError()));
    query.addBindValue(rowid);
    if (!query.exec() || !query.next())
        throw DbError(DbErrorText(query.lastError()));
    QVariantList after;
    after.reserve(names.size());
    for (int i = 0; i < names.size(); ++i)
        after << stored(query.value(i));
    // Gone before the history is written: a server's connection is busy while a result
    // is held, and tells no transaction meanwhile.
    query = QSqlQuery();

    if (log.enabled()) {
        const QString name = RecordName(table, names, after);
        for (int i = 0; i < names.size(); ++i) {
            // A new row: every value it was given, auto number and defaults included.
            if (!pendingSet[size_t(i)] && !row.isNew)
                continue;
            // The changed columns held what was read (the optimistic check saw to it).
            const QVariant before = row.isNew ? QVariant() : cells.get(row.slot, i);
            if (ToHistoryValue(before) == ToHistoryValue(after[i]))
                continue;
            const ChangeAction action =
                pendingActions.value(i, row.isNew ? ChangeAction::Added : ChangeAction::Edited);
            log.value(action, table, rowid, name, names[i], before, after[i]);
        }
    }
    if (tx)
        tx->commit();

    // The cells as the back end's reader keeps them (stored bytes included).
    if (!readOne(rowid, row.slot))
        for (int i = 0; i < names.size(); ++i)
            cells.set(row.slot, i, after[i]);
    currentRowid() = rowid;
    row.isNew = false;
    clearPending();
    mode = EditMode::None;
    emit q->rowChanged(pos.index);
}

// Before a move away from the current row: saves pending values (throws on failure, so
// the move does not happen); a new row left without any value is dropped.
void Recordset::Impl::leaveRow() {
    if (pos.at != At::Row)
        return;
    if (pendingCount > 0) {
        write();
        return;
    }
    if (mode == EditMode::Adding && current().isNew) {
        mode = EditMode::None;
        removeRowAt(pos.index, {At::Deleted, pos.index});
    }
    mode = EditMode::None;
}

int Recordset::Impl::indexOfBookmark(qint64 bookmark) const {
    if (bookmarksSorted) {
        auto it = std::lower_bound(rows.begin(), rows.end(), bookmark,
                                   [](const Row& r, qint64 b) { return r.bookmark < b; });
        if (it != rows.end() && it->bookmark == bookmark)
            return int(it - rows.begin());
        return -1;
    }
    if (!byBookmarkValid) {
        byBookmark.clear();
        byBookmark.reserve(qsizetype(rows.size()));
        for (size_t i = 0; i < rows.size(); ++i)
            byBookmark.insert(rows[i].bookmark, int(i));
        byBookmarkValid = true;
    }
    return byBookmark.value(bookmark, -1);
}

// ---------------------------------------------------------------------------------------

Recordset::Recordset(QSqlDatabase db, const QString& statement, const QVariantList& params,
                     QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>()) {
    d->q = this;
    d->db = std::move(db);
    d->backend = &DbBackend::Of(d->db);
    d->statement = statement;
    d->params = params;
    const ServerWait wait(d->db); // the table's shape is asked for too
    d->prepareShape();
    Impl::Read read = d->readAll(&d->names);
    d->rows = std::move(read.rows);
    d->rowids = std::move(read.rowids);
    d->cells.swap(read.cells);
    d->kinds.assign(size_t(d->names.size()), Kind::Any);
    if (d->updatable) {
        for (int i = 0; i < d->names.size(); ++i)
            d->kinds[size_t(i)] = d->kindByName.value(d->names[i].toLower(), Kind::Any);
        if (!d->aliasName.isEmpty())
            d->aliasIndex = int(d->names.indexOf(d->aliasName));
    }
    for (auto& row : d->rows)
        row.bookmark = quint32(d->newBookmark());
    d->pending.resize(size_t(d->names.size()));
    d->pendingSet.resize(size_t(d->names.size()));
    d->pos = d->rows.empty() ? Impl::Position{} : Impl::Position{Impl::At::Row, 0};
}

Recordset::~Recordset() = default;

int Recordset::fieldCount() const {
    return int(d->names.size());
}

QString Recordset::fieldName(int index) const {
    return d->names.value(index);
}

QStringList Recordset::fieldNames() const {
    return d->names;
}

int Recordset::fieldIndex(const QString& name) const {
    const int exact = int(d->names.indexOf(name));
    if (exact >= 0)
        return exact;
    for (int i = 0; i < d->names.size(); ++i)
        if (d->names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool Recordset::isUpdatable() const {
    return d->updatable;
}

QString Recordset::tableName() const {
    return d->table;
}

QSqlDatabase Recordset::database() const {
    return d->db;
}

int Recordset::RecordCount() const {
    return d->count();
}

int Recordset::AbsolutePosition() const {
    switch (d->pos.at) {
    case Impl::At::Row:
        return d->pos.index + 1;
    case Impl::At::Begin:
        return d->rows.empty() ? PosUnknown : PosBOF;
    case Impl::At::End:
        return d->rows.empty() ? PosUnknown : PosEOF;
    case Impl::At::Deleted:
        return PosUnknown;
    }
    return PosUnknown;
}

void Recordset::setAbsolutePosition(int position) {
    if (position < 1 || position > d->count())
        throw DbError(QStringLiteral("记录位置 %1 超出范围").arg(position));
    moveToRow(position - 1);
}

bool Recordset::isBOF() const {
    return d->pos.at == Impl::At::Begin || (d->rows.empty() && d->pos.at != Impl::At::Deleted);
}

bool Recordset::isEOF() const {
    return d->pos.at == Impl::At::End || (d->rows.empty() && d->pos.at != Impl::At::Deleted);
}

bool Recordset::hasCurrent() const {
    return d->onRow();
}

void Recordset::MoveFirst() {
    if (d->rows.empty())
        throw DbError(NoCurrentRecordText);
    d->leaveRow();
    if (d->rows.empty()) // the only row was a new one left empty
        d->arrive({Impl::At::End, 0});
    else
        d->arrive({Impl::At::Row, 0});
}

void Recordset::MoveLast() {
    if (d->rows.empty())
        throw DbError(NoCurrentRecordText);
    d->leaveRow();
    if (d->rows.empty())
        d->arrive({Impl::At::End, 0});
    else
        d->arrive({Impl::At::Row, d->count() - 1});
}

void Recordset::MoveNext() {
    if (isEOF())
        throw DbError(NoCurrentRecordText);
    int next = 0;
    switch (d->pos.at) {
    case Impl::At::Begin:
        next = 0;
        break;
    case Impl::At::Deleted:
        next = d->pos.index; // the following row moved into the deleted one's place
        break;
    default:
        d->leaveRow();
        next = d->pos.index + 1;
        break;
    }
    if (next < d->count())
        d->arrive({Impl::At::Row, next});
    else
        d->arrive({Impl::At::End, d->count()});
}

void Recordset::MovePrevious() {
    if (isBOF())
        throw DbError(NoCurrentRecordText);
    int prev = 0;
    switch (d->pos.at) {
    case Impl::At::End:
        prev = d->count() - 1;
        break;
    case Impl::At::Deleted:
        prev = d->pos.index - 1;
        break;
    default:
        d->leaveRow();
        prev = d->pos.index - 1;
        break;
    }
    if (prev >= 0 && prev < d->count())
        d->arrive({Impl::At::Row, prev});
    else
        d->arrive({Impl::At::Begin, -1});
}

qint64 Recordset::Bookmark() const {
    d->requireCurrent();
    return d->rows[size_t(d->pos.index)].bookmark;
}

void Recordset::setBookmark(qint64 bookmark) {
    const int index = d->indexOfBookmark(bookmark);
    if (index < 0)
        throw DbError(QStringLiteral("书签无效:它所指的记录已不在记录集中"));
    moveToRow(index);
}

QVariant Recordset::value(int index) const {
    d->requireCurrent();
    const size_t i = size_t(d->checkedIndex(index));
    if (d->pendingSet[i])
        return d->pending[i];
    return d->cells.get(d->rows[size_t(d->pos.index)].slot, int(i));
}

QVariant Recordset::value(const QString& name) const {
    d->requireCurrent();
    return value(d->checkedIndex(name));
}

void Recordset::setValue(int index, const QVariant& v) {
    d->requireCurrent();
    d->requireUpdatable();
    const size_t i = size_t(d->checkedIndex(index));
    const QVariant stored =
        convertForColumn(v, d->kinds[i], d->names[int(i)], !d->backend->keepsFractionsInIntegers());
    if (d->pendingCount == 0)
        emit WillChangeRecord(); // first change of this row
    if (!d->pendingSet[i]) {
        d->pendingSet[i] = 1;
        ++d->pendingCount;
    }
    d->pending[i] = stored;
    if (d->mode == EditMode::None)
        d->mode = EditMode::Editing;
    emit rowChanged(d->pos.index);
}

void Recordset::setValue(const QString& name, const QVariant& v) {
    d->requireCurrent();
    setValue(d->checkedIndex(name), v);
}

void Recordset::setChangeAction(const QString& name, ChangeAction action) {
    const int i = d->checkedIndex(name);
    if (d->pendingSet[size_t(i)])
        d->pendingActions.insert(i, action);
}

qint64 Recordset::RowKey() const {
    d->requireCurrent();
    return d->current().isNew || d->rowids.empty() ? 0 : d->currentRowid();
}

Recordset::EditMode Recordset::editMode() const {
    return d->mode;
}

bool Recordset::hasPendingChanges() const {
    return d->pendingCount > 0;
}

void Recordset::AddNew() {
    d->requireUpdatable();
    // A new row left without values is dropped; the row current before it stays the one
    // that CancelUpdate returns to.
    const bool replacesEmptyNew =
        d->mode == EditMode::Adding && d->onRow() && d->current().isNew && d->pendingCount == 0;
    d->leaveRow();
    Impl::Position before = replacesEmptyNew ? d->beforeAdd : d->pos;
    if (before.at == Impl::At::End)
        before.index = d->count();
    Impl::Row row;
    row.isNew = true;
    row.bookmark = quint32(d->newBookmark());
    row.slot = Impl::slotOf(d->cells.rows());
    d->cells.appendRow();
    const int index = d->count();
    emit rowAboutToBeInserted(index);
    d->rows.push_back(row);
    d->rowids.push_back(0);
    d->byBookmarkValid = false;
    emit rowInserted(index);
    d->beforeAdd = before;
    d->clearPending();
    d->mode = EditMode::Adding;
    d->arrive({Impl::At::Row, index});
}

void Recordset::Update() {
    if (!d->onRow())
        return;
    if (d->pendingCount > 0 || (d->mode == EditMode::Adding && d->current().isNew))
        d->write();
    else
        d->mode = EditMode::None;
}

// Only the current row can hold pending values (leaving a row saves it), so a batch
// update is the update of the current row.
void Recordset::UpdateBatch() {
    Update();
}

void Recordset::CancelUpdate() {
    if (d->mode == EditMode::Adding && d->onRow() && d->current().isNew) {
        d->clearPending();
        d->mode = EditMode::None;
        const int index = d->pos.index;
        Impl::Position back = d->beforeAdd;
        if (back.at == Impl::At::End || (back.at == Impl::At::Row && back.index >= index))
            back = {Impl::At::End, index};
        d->removeRowAt(index, back);
        d->arrive(back);
        return;
    }
    const bool had = d->pendingCount > 0;
    d->clearPending();
    d->mode = EditMode::None;
    if (had && d->onRow())
        emit rowChanged(d->pos.index);
}

void Recordset::Delete() {
    d->requireCurrent();
    d->requireUpdatable();
    Impl::Row& row = d->current();
    emit WillChangeRecord();
    if (!row.isNew) {
        d->reconnectIfLost();
        const ServerWait wait(d->db);
        ChangeLog log(d->db);
        QSqlQuery query(d->db); // let go of after a rollback
        std::optional<Transaction> tx;
        if (log.enabled() && !d->backend->inTransaction(d->db))
            tx.emplace(d->db);
        // The row as it was when it went: its history keeps every value.
        query.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ? RETURNING %3")
                          .arg(d->backend->quote(d->table), d->rowidName, d->selectList));
        const qint64 rowid = d->currentRowid();
        query.addBindValue(rowid);
        if (!query.exec())
            throw DbError(FailedWriteText(d->db, query.lastError()));
        if (!query.next())
            throw DbError(ConflictText);
        QVariantList values;
        for (int i = 0; i < d->names.size(); ++i)
            values << Impl::stored(query.value(i));
        query = QSqlQuery(); // the connection free for the history
        log.deleted(ChangeAction::Deleted, d->table, rowid, d->names, values);
        if (tx)
            tx->commit();
    }
    d->clearPending();
    d->mode = EditMode::None;
    const int index = d->pos.index;
    d->removeRowAt(index, {Impl::At::Deleted, index});
}

void Recordset::Requery() {
    // An add whose outcome is unknown is not sent again: reading the rows anew shows
    // whether the server stored it.
    if (d->onRow() && d->current().isNew && d->current().unsure)
        CancelUpdate();
    d->leaveRow();
    Impl::Read read = d->readAll(nullptr);
    std::vector<Impl::Row>& fresh = read.rows;
    // A row read again keeps its bookmark; rows new to this recordset get new ones.
    if (d->updatable) {
        QHash<qint64, quint32> byRowid;
        byRowid.reserve(qsizetype(d->rows.size()));
        for (size_t i = 0; i < d->rows.size(); ++i)
            if (!d->rows[i].isNew)
                byRowid.insert(d->rowids[i], d->rows[i].bookmark);
        for (size_t i = 0; i < fresh.size(); ++i) {
            auto it = byRowid.constFind(read.rowids[i]);
            fresh[i].bookmark = it != byRowid.constEnd() ? *it : quint32(d->newBookmark());
        }
    } else {
        for (auto& r : fresh)
            r.bookmark = quint32(d->newBookmark());
    }
    emit aboutToReset();
    d->rows = std::move(fresh);
    d->rowids = std::move(read.rowids);
    d->cells.swap(read.cells);
    d->byBookmarkValid = false;
    d->bookmarksSorted =
        std::is_sorted(d->rows.begin(), d->rows.end(), [](const Impl::Row& a, const Impl::Row& b) {
            return a.bookmark < b.bookmark;
        });
    d->clearPending();
    d->mode = EditMode::None;
    d->pos = d->rows.empty() ? Impl::Position{} : Impl::Position{Impl::At::Row, 0};
    emit rowsReset();
    emit MoveComplete();
}

int Recordset::visibleRow() const {
    return d->onRow() ? d->pos.index : -1;
}

QVariant Recordset::valueAt(int row, int column) const {
    if (row < 0 || row >= d->count() || column < 0 || column >= d->names.size())
        return QVariant();
    if (d->onRow() && row == d->pos.index && d->pendingSet[size_t(column)])
        return d->pending[size_t(column)];
    return d->cells.get(d->rows[size_t(row)].slot, column);
}

std::optional<QByteArrayView> Recordset::storedUtf8At(int row, int column) const {
    if (row < 0 || row >= d->count() || column < 0 || column >= d->names.size())
        return std::nullopt;
    if (d->onRow() && row == d->pos.index && d->pendingSet[size_t(column)])
        return std::nullopt;
    return d->cells.utf8(d->rows[size_t(row)].slot, column);
}

CellStore::Kept Recordset::keptAt(int row, int column) const {
    if (row < 0 || row >= d->count() || column < 0 || column >= d->names.size() ||
        (d->onRow() && row == d->pos.index && d->pendingSet[size_t(column)]))
        return {};
    return d->cells.kept(d->rows[size_t(row)].slot, column);
}

void Recordset::moveToRow(int row) {
    if (row < 0 || row >= d->count())
        throw DbError(QStringLiteral("记录位置 %1 超出范围").arg(row + 1));
    if (d->onRow() && d->pos.index == row) {
        d->arrive(d->pos);
        return;
    }
    // The target stands before any new row, so leaving (which may drop it) keeps it valid.
    d->leaveRow();
    d->arrive({Impl::At::Row, row});
}
