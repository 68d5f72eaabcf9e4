/*
 * Keeps a per-value audit trail beside the data: rows are inserted, updated or deleted, and what
 * they held before and after goes into the history table through the same connection. The recorded
 * operations collect the affected rows with RETURNING, release the result, then hand whole rows to
 * a ChangeLog, which splits them into one entry per value. Each value is stored as a pair of text
 * and kind, which the reading side turns back into the same pair. Callers open the transaction
 * first, since writing an entry outside one throws. The user name is process-wide state, copied
 * into a log when the log is constructed.
 */
#include "data/history.h"

#include "data/backend.h"
#include "data/dberrortext.h"
#include "data/serverdb.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>
#include <charconv>

namespace {

// An identifier quoted as the connection's back end quotes it.
QString quoted(const QSqlDatabase& db, const QString& identifier) {
    return DbBackend::Of(db).quote(identifier);
}

// Shared by SetChangeUser and ChangeUser. Being a local static, it is constructed on first use, so
// it does not depend on the initialisation order of other statics.
QString& changeUser() {
    static QString user;
    return user;
}

// Times are kept in UTC as ISO text with milliseconds: text sorts as time does.
QString StoredTime(const QDateTime& t) {
    // The fixed width and the single zone make the text order match the time order, which the
    // range conditions in HistoryStatement rely on. For example, 08:00 at UTC+8 is stored as
    // T00:00:00.000Z.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// The inverse of StoredTime. Text that does not parse gives an invalid QDateTime rather than an
// error, so a caller has to check isValid.
QDateTime TimeOf(const QString& text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (t.isValid())
        t = t.toUTC();
    return t;
}

// Returns the statement bound but not yet executed; Run executes it. Parameters are bound by
// position, so params must follow the order of the '?' markers in sql.
QSqlQuery Prepared(const QSqlDatabase& db, const QString& sql, const QVariantList& params = {}) {
    QSqlQuery q(db);
    // Has to be set before the statement is executed. Results can then only be walked with next(),
    // which is how every reader here uses them.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(DbErrorText(q.lastError()));
    for (qsizetype i = 0; i < params.size(); ++i)
        q.bindValue(int(i), params[i]);
    return q;
}

void Run(QSqlQuery& q) {
    if (!q.exec())
        throw DbError(DbErrorText(q.lastError()));
}

// The columns a row carries (a server's hidden key is none of them), in the table's order.
QStringList ColumnsOf(const QSqlDatabase& db, const QString& table) {
    // The order of this list matters: SelectList builds the SQL from it, and the values read back
    // are matched to it by index alone. Anything that is not described as a table is refused here,
    // before any statement is built.
    const DbTable t = DbBackend::Of(db).describe(db, table);
    if (t.kind != DbTable::Kind::Table)
        throw DbError(QStringLiteral("数据库中缺少所需的数据表。(%1)").arg(table));
    QStringList names;
    for (const DbColumn& c : t.columns)
        names << c.name;
    return names;
}

// The identity is inserted into the SQL as it stands, without passing through quoted(). A table
// without one is refused, because its entries could not be tied to a row.
QString IdentityOf(const QSqlDatabase& db, const QString& table) {
    const QString key = RowIdentity(db, table);
    if (key.isEmpty())
        throw DbError(QStringLiteral("表“%1”没有可作为行标识的主键,无法记录历史").arg(table));
    return key;
}

QString SelectList(const QSqlDatabase& db, const QStringList& columns) {
    QStringList list;
    for (const QString& c : columns)
        list << quoted(db, c);
    return list.join(QStringLiteral(", "));
}

// A server's yes/no reads as 1 or 0, as the layers above see it (and as a file keeps it).
QVariant Stored(const QVariant& v) {
    // A null boolean is left alone, so that it is still recorded as null and not as 0.
    if (v.typeId() == QMetaType::Bool && !v.isNull())
        return QVariant(qlonglong(v.toBool() ? 1 : 0));
    return v;
}

// Reads count consecutive columns starting at first. Statements that return the key in column 0
// pass 1 to skip it; the UPDATE returns no key and passes 0.
QVariantList ValuesOf(const QSqlQuery& q, int first, int count) {
    QVariantList values;
    values.reserve(count);
    for (int i = 0; i < count; ++i)
        values << Stored(q.value(first + i));
    return values;
}

// Matches the exact table and column spelling, case included. It is the one test that value() and
// deleted() use to keep password hashes out, so a renamed column or a second secret column needs a
// change here.
bool IsPassword(const QString& table, const QString& column) {
    return table == QLatin1String("tblUser") && column == QLatin1String("Password");
}

} // namespace

// These labels are what the history table stores, so changing one leaves the rows already written
// with the old label.
QString ActionText(ChangeAction action) {
    switch (action) {
    case ChangeAction::Added:
        return QStringLiteral("新增");
    case ChangeAction::Edited:
        return QStringLiteral("修改");
    case ChangeAction::Deleted:
        return QStringLiteral("删除");
    case ChangeAction::Classified:
        return QStringLiteral("类别判定");
    case ChangeAction::Graded:
        return QStringLiteral("级别判定");
    case ChangeAction::Judged:
        return QStringLiteral("主观判定");
    case ChangeAction::Imported:
        return QStringLiteral("导入");
    case ChangeAction::Restored:
        return QStringLiteral("恢复");
    }
    // Reached only by a value outside the enumeration; it gives an empty label.
    return {};
}

void SetChangeUser(const QString& name) {
    changeUser() = name;
}

QString ChangeUser() {
    return changeUser();
}

HistoryValue ToHistoryValue(const QVariant& value) {
    // Null is tested before the type, because a QVariant can be null and still carry a type such
    // as Double.
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return {value.toBool() ? QStringLiteral("1") : QStringLiteral("0"),
                QStringLiteral("integer")};
    case QMetaType::Double:
    case QMetaType::Float:
        return {ExactRealText(value.toDouble()), QStringLiteral("real")};
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        return {QString::number(value.toLongLong()), QStringLiteral("integer")};
    // Unsigned types are formatted separately, so a value above the signed 64-bit maximum keeps
    // its digits instead of turning negative.
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return {QString::number(value.toULongLong()), QStringLiteral("integer")};
    case QMetaType::QByteArray:
        // Two hex digits per byte: the bytes 0A FF become "0aff", which FromHistoryValue decodes
        // again.
        return {QString::fromLatin1(value.toByteArray().toHex()), QStringLiteral("blob")};
    default:
        // Everything not handled above, dates included, is kept as its string form and comes back
        // as a string.
        return {value.toString(), QStringLiteral("text")};
    }
}

// Restores the kind, not the original width: an Int 7 is stored as "7" with kind "integer" and
// returns as a 64-bit 7, and a Bool true returns as 1.
QVariant FromHistoryValue(const HistoryValue& value) {
    if (value.isNull())
        return {};
    if (value.kind == QLatin1String("integer"))
        return QVariant(value.text.toLongLong());
    if (value.kind == QLatin1String("real"))
        return QVariant(value.text.toDouble());
    if (value.kind == QLatin1String("blob"))
        return QVariant(QByteArray::fromHex(value.text.toLatin1()));
    // Covers "text" and also any kind not recognised above.
    return QVariant(value.text);
}

bool HasHistory(const QSqlDatabase& db) {
    return DbBackend::Of(db).describe(db, HistoryTable).kind == DbTable::Kind::Table;
}

QString ExactRealText(double value) {
    char text[32];
    // Without a format or precision, to_chars writes the shortest text that reads back to the same
    // double, so 0.1 gives "0.1" and 1.0 gives "1". It adds no terminating zero, hence the
    // explicit length below.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? QString::fromLatin1(text, end - text) : QString::number(value);
}

ChangeStamp NewChangeStamp() {
    return {StoredTime(QDateTime::currentDateTimeUtc()), ChangeUser()};
}

// This order is a contract: ChangeLog::insert lists its values in the same order, and its
// statement has one marker for each of these eleven columns. ID is absent because the table
// supplies it.
QStringList HistoryColumns() {
    return {QStringLiteral("时间"), QStringLiteral("用户"),    QStringLiteral("动作"),
            QStringLiteral("表名"), QStringLiteral("记录键"),  QStringLiteral("记录名称"),
            QStringLiteral("字段"), QStringLiteral("原值"),    QStringLiteral("原值类型"),
            QStringLiteral("新值"), QStringLiteral("新值类型")};
}

// A table that is not listed yields an empty list, and so an empty record name; its changes are
// still recorded.
QStringList RecordNameColumns(const QString& table) {
    static const QHash<QString, QStringList> names = {
        {QStringLiteral("tblUser"), {QStringLiteral("UserName")}},
        {QStringLiteral("tblProduct"), {QStringLiteral("编号"), QStringLiteral("名字")}},
        {QStringLiteral("tblClass"), {QStringLiteral("原料名称")}},
        {QStringLiteral("tblSubject"), {QStringLiteral("组织")}},
        {QStringLiteral("tbl面料规格"), {QStringLiteral("面料名称")}},
        {QStringLiteral("tbl缝纫工艺"), {QStringLiteral("缝线类型"), QStringLiteral("缝线种类")}},
        {QStringLiteral("tbl织物性能"), {QStringLiteral("名称")}},
        {QStringLiteral("tbl线缝"), {QStringLiteral("文件")}},
        {QStringLiteral("xls标准面料性能"), {QStringLiteral("名称")}},
        {QStringLiteral("xls标准缝纫工艺表"), {QStringLiteral("类别"), QStringLiteral("面料特征")}},
        {QStringLiteral("xls标准面料规格表"), {QStringLiteral("类别"), QStringLiteral("面料类型")}},
        {QStringLiteral("xls单线缝缝纫皱缩标样等级特征参数"), {QStringLiteral("等级")}},
        {QStringLiteral("xls双线缝缝纫皱缩标样等级特征参数"), {QStringLiteral("等级")}},
    };
    return names.value(table);
}

// Skips name columns that are missing, null or blank, and joins the rest with a space. For
// tblProduct with 编号 "A1" and 名字 " 棉布 " the result is "A1 棉布"; with a null 名字 it is "A1".
QString RecordName(const QString& table, const QStringList& columns, const QVariantList& values) {
    QStringList parts;
    for (const QString& c : RecordNameColumns(table)) {
        const qsizetype i = columns.indexOf(c);
        if (i >= 0 && i < values.size() && !values[i].isNull()) {
            const QString text = values[i].toString().trimmed();
            if (!text.isEmpty())
                parts << text;
        }
    }
    return parts.join(QLatin1Char(' '));
}

// ---------------------------------------------------------------------------------------

struct ChangeLog::Impl {
    QSqlDatabase db;
    // Prepared once in the constructor and executed again for every entry of the log.
    QSqlQuery insert;
    QString time;
    QString user;
    // db must stay declared before insert: members are initialised in declaration order, and the
    // query is built from the db member after the parameter has been moved into it.
    explicit Impl(QSqlDatabase d) : db(std::move(d)), insert(db) {}
};

// Fixes the time and user for the life of the log, so one log should cover one change. Without a
// history table it stops early, leaving the statement unprepared and every later call a no-op.
ChangeLog::ChangeLog(QSqlDatabase db) : d(std::make_unique<Impl>(db)) {
    m_enabled = HasHistory(db);
    if (!m_enabled)
        return;
    const ChangeStamp stamp = NewChangeStamp();
    d->time = stamp.time;
    d->user = stamp.user;
    if (!d->insert.prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(quoted(db, HistoryTable), SelectList(db, HistoryColumns())))) {
        throw DbError(DbErrorText(d->insert.lastError()));
    }
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
ChangeLog::~ChangeLog() = default;

// All recording methods end here. The enabled test comes before the transaction test, so a
// database without a history table raises no error about transactions.
void ChangeLog::insert(ChangeAction action, const QString& table, std::optional<qint64> key,
                       const QString& name, const QString& column, const HistoryValue& before,
                       const HistoryValue& after) {
    if (!m_enabled)
        return;
    if (!InTransaction(d->db))
        throw DbError(QStringLiteral("历史记录必须与更改在同一事务中写入"));
    // Text and kind become null together, decided by the kind. An empty string is therefore
    // distinct from a null: it is stored with the kind "text". The nulls carry a type so that the
    // driver knows what it is binding.
    const auto text = [](const HistoryValue& v) {
        return v.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(v.text);
    };
    const auto kind = [](const HistoryValue& v) {
        return v.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(v.kind);
    };
    // Must stay in the order of HistoryColumns, since binding is by position.
    const QVariantList values{d->time,
                              d->user,
                              ActionText(action),
                              table,
                              key ? QVariant(qlonglong(*key))
                                  : QVariant(QMetaType(QMetaType::LongLong)),
                              name,
                              column,
                              text(before),
                              kind(before),
                              text(after),
                              kind(after)};
    for (qsizetype i = 0; i < values.size(); ++i)
        d->insert.bindValue(int(i), values[i]);
    if (!d->insert.exec())
        throw DbError(DbErrorText(d->insert.lastError()));
}

void ChangeLog::value(ChangeAction action, const QString& table, std::optional<qint64> key,
                      const QString& name, const QString& column, const QVariant& before,
                      const QVariant& after) {
    // A password never leaves its hash in the history, nor the password it replaced.
    if (IsPassword(table, column)) {
        // The old value is dropped and the new one replaced by a fixed text, so the entry shows
        // only that a password was set. A null new value is recorded as null.
        insert(action, table, key, name, column, {},
               after.isNull() ? HistoryValue{}
                              : HistoryValue{PasswordChangedText, QStringLiteral("text")});
        return;
    }
    insert(action, table, key, name, column, ToHistoryValue(before), ToHistoryValue(after));
}

void ChangeLog::added(ChangeAction action, const QString& table, qint64 key,
                      const QStringList& columns, const QVariantList& values) {
    const QString name = RecordName(table, columns, values);
    // Nulls get no entry, so a column missing from the history of an added row was null.
    for (qsizetype i = 0; i < columns.size() && i < values.size(); ++i)
        if (!values[i].isNull())
            value(action, table, key, name, columns[i], {}, values[i]);
}

void ChangeLog::changed(ChangeAction action, const QString& table, qint64 key,
                        const QStringList& columns, const QVariantList& before,
                        const QVariantList& after) {
    // The name comes from the new values, so a renamed row is recorded under its new name.
    const QString name = RecordName(table, columns, after);
    // Compares the stored forms, text and kind together. Integer 1 and real 1.0 share the text "1"
    // but differ in kind, so that counts as a change; an Int 1 and a LongLong 1 do not differ.
    for (qsizetype i = 0; i < columns.size() && i < before.size() && i < after.size(); ++i)
        if (!(ToHistoryValue(before[i]) == ToHistoryValue(after[i])))
            value(action, table, key, name, columns[i], before[i], after[i]);
}

void ChangeLog::deleted(ChangeAction action, const QString& table, qint64 key,
                        const QStringList& columns, const QVariantList& values) {
    const QString name = RecordName(table, columns, values);
    for (qsizetype i = 0; i < columns.size() && i < values.size(); ++i) {
        if (IsPassword(table, columns[i]))
            continue; // a deleted user's hash stays out of the history too
        if (!values[i].isNull())
            value(action, table, key, name, columns[i], values[i], {});
    }
}

// The text goes in as the new value, with a null key and empty record and column names.
void ChangeLog::note(ChangeAction action, const QString& table, const QString& text) {
    insert(action, table, std::nullopt, QString(), QString(), {},
           HistoryValue{text, QStringLiteral("text")});
}

// ---------------------------------------------------------------------------------------

int DeleteRecorded(QSqlDatabase db, ChangeAction action, const QString& table,
                   const QString& condition, const QVariantList& params) {
    const QStringList columns = ColumnsOf(db, table);
    const QString key = IdentityOf(db, table);
    // RETURNING hands back exactly the rows the statement deleted, as they were.
    QString sql = QStringLiteral("DELETE FROM %1").arg(quoted(db, table));
    // The condition becomes part of the SQL as it stands; values belong in params, behind '?'
    // markers.
    if (!condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition;
    sql += QStringLiteral(" RETURNING %1, %2").arg(key, SelectList(db, columns));
    // Created before the delete, so a failure to prepare the history statement throws while the
    // rows are still there.
    ChangeLog log(db);
    if (!InTransaction(db))
        throw DbError(QStringLiteral("删除必须在事务中进行"));
    QSqlQuery q = Prepared(db, sql, params);
    Run(q);
    struct Gone {
        qint64 key;
        QVariantList values;
    };
    // All rows are collected first, because the history can only be written once the result has
    // been released.
    QList<Gone> gone;
    while (q.next())
        gone.append({q.value(0).toLongLong(), ValuesOf(q, 1, int(columns.size()))});
    // next() returns false both at the end and on a failure, so the error has to be checked to
    // tell a complete list from a broken one.
    if (q.lastError().isValid())
        throw DbError(DbErrorText(q.lastError()));
    // Gone before the history is written: a server's connection is busy while a result is
    // held, and reports no transaction meanwhile.
    q = QSqlQuery();
    for (const Gone& g : gone)
        log.deleted(action, table, g.key, columns, g.values);
    return int(gone.size());
}

// Reads the matching rows, then updates them one by one by key, so each old row is paired with its
// new one. If three rows match and one already holds the new value, three updates run, two rows
// are recorded and 3 is returned. columns must not be empty, as the SET list would be.
int UpdateRecorded(QSqlDatabase db, ChangeAction action, const QString& table,
                   const QStringList& columns, const QVariantList& values, const QString& condition,
                   const QVariantList& params) {
    if (!InTransaction(db))
        throw DbError(QStringLiteral("修改必须在事务中进行"));
    const QStringList all = ColumnsOf(db, table);
    const QString key = IdentityOf(db, table);
    // The rows as they are, held against other writers until the commit (a file's
    // transaction holds the whole database once it reads).
    QString select =
        QStringLiteral("SELECT %1, %2 FROM %3").arg(key, SelectList(db, all), quoted(db, table));
    if (!condition.isEmpty())
        select += QStringLiteral(" WHERE ") + condition;
    select += DbBackend::Of(db).lockRowsClause();
    QSqlQuery read = Prepared(db, select, params);
    Run(read);
    QList<QPair<qint64, QVariantList>> rows;
    while (read.next())
        rows.append({read.value(0).toLongLong(), ValuesOf(read, 1, int(all.size()))});
    // Releases the result before the updates, for the same reason as in DeleteRecorded.
    read = QSqlQuery();

    QStringList sets;
    for (const QString& c : columns)
        sets << quoted(db, c) + QStringLiteral(" = ?");
    // The markers are the new values followed by the key, matching the parameters bound in the
    // loop. All columns are returned, not only those set, so the entries hold what the database
    // actually stored, including any conversion.
    const QString sql =
        QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ? RETURNING %4")
            .arg(quoted(db, table), sets.join(QStringLiteral(", ")), key, SelectList(db, all));
    ChangeLog log(db);
    for (const auto& [rowKey, before] : rows) {
        QVariantList after;
        {
            // The inner scope destroys this query before the log writes, because the log checks
            // for a transaction and an open result can hide it on a server.
            QSqlQuery update = Prepared(db, sql, values + QVariantList{rowKey});
            Run(update);
            // No row came back for this key, so there is no new state to compare and nothing is
            // recorded.
            if (!update.next())
                continue;
            after = ValuesOf(update, 0, int(all.size()));
        }
        log.changed(action, table, rowKey, all, before, after);
    }
    return int(rows.size());
}

// The new row is read back whole through RETURNING, so defaults filled in by the database are
// recorded along with the values passed in. columns and values must match in number and order.
qint64 InsertRecorded(QSqlDatabase db, ChangeAction action, const QString& table,
                      const QStringList& columns, const QVariantList& values) {
    if (!InTransaction(db))
        throw DbError(QStringLiteral("新增必须在事务中进行"));
    const QStringList all = ColumnsOf(db, table);
    const QString key = IdentityOf(db, table);
    QStringList marks;
    // One marker per column: three columns give "?,?,?".
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery q = Prepared(db,
                           QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4, %5")
                               .arg(quoted(db, table), SelectList(db, columns), marks.join(u','),
                                    key, SelectList(db, all)),
                           values);
    Run(q);
    if (!q.next())
        throw DbError(DbErrorText(q.lastError()));
    const qint64 rowKey = q.value(0).toLongLong();
    const QVariantList stored = ValuesOf(q, 1, int(all.size()));
    // Must come before the ChangeLog is built and used, since both steps use the same connection.
    q = QSqlQuery();
    ChangeLog(db).added(action, table, rowKey, all, stored);
    return rowKey;
}

// ---------------------------------------------------------------------------------------

QString HistoryStatement(const HistoryFilter& filter, QVariantList* params) {
    // Each condition adds its marker and its parameter together, which keeps the two in step.
    // Parameters are appended, so params must point to a list that is empty on entry. With no
    // filter set there is no WHERE clause.
    QStringList where;
    if (!filter.table.isEmpty()) {
        where << QStringLiteral("\"表名\" = ?");
        *params << filter.table;
    }
    if (filter.key) {
        where << QStringLiteral("\"记录键\" = ?");
        *params << qlonglong(*filter.key);
    }
    if (!filter.user.isEmpty()) {
        where << QStringLiteral("\"用户\" = ?");
        *params << filter.user;
    }
    // The start is inclusive and the end exclusive, so adjoining periods share no entry: one
    // stamped exactly at midnight belongs to the day that begins then.
    if (filter.since) {
        where << QStringLiteral("\"时间\" >= ?");
        *params << StoredTime(*filter.since);
    }
    if (filter.until) {
        where << QStringLiteral("\"时间\" < ?");
        *params << StoredTime(*filter.until);
    }
    QString sql =
        QStringLiteral("SELECT \"ID\", \"时间\", \"用户\", \"动作\", \"表名\", \"记录键\", "
                       "\"记录名称\", \"字段\", \"原值\", \"原值类型\", \"新值\", "
                       "\"新值类型\" FROM \"tbl历史记录\"");
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // Sorted by ID and not by time, because all entries of one log carry the same time and would
    // have no defined order among themselves.
    return sql + QStringLiteral(" ORDER BY \"ID\" DESC");
}

QList<HistoryEntry> ReadHistory(const QSqlDatabase& db, const HistoryFilter& filter) {
    QVariantList params;
    const QString sql = HistoryStatement(filter, &params);
    QSqlQuery q = Prepared(db, sql, params);
    Run(q);
    QList<HistoryEntry> out;
    // The kind column decides whether there is a value, mirroring how insert writes it; an empty
    // text with a kind is read back as an empty string, not as a null.
    const auto valueAt = [&](int text, int kind) {
        return q.value(kind).isNull()
                   ? HistoryValue{}
                   : HistoryValue{q.value(text).toString(), q.value(kind).toString()};
    };
    while (q.next()) {
        HistoryEntry e;
        // The column numbers follow the SELECT list in HistoryStatement, ID being 0, so the two
        // must be changed together.
        e.id = q.value(0).toLongLong();
        e.time = TimeOf(q.value(1).toString());
        e.user = q.value(2).toString();
        e.action = q.value(3).toString();
        e.table = q.value(4).toString();
        // Entries written by note() have no key; the field then stays unset instead of becoming 0.
        if (!q.value(5).isNull())
            e.key = q.value(5).toLongLong();
        e.name = q.value(6).toString();
        e.column = q.value(7).toString();
        e.before = valueAt(8, 9);
        e.after = valueAt(10, 11);
        out.append(e);
    }
    if (q.lastError().isValid())
        throw DbError(DbErrorText(q.lastError()));
    return out;
}

namespace {
// column is quoted as an identifier, not bound, since a marker can stand only for a value.
QStringList DistinctOf(const QSqlDatabase& db, const QString& column) {
    QSqlQuery q = Prepared(db, QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL")
                                   .arg(quoted(db, column), quoted(db, HistoryTable)));
    Run(q);
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    // Sorted here and not in SQL, so the order is the same on every back end whatever its
    // collation.
    out.sort();
    return out;
}
} // namespace

QStringList HistoryUsers(const QSqlDatabase& db) {
    return DistinctOf(db, QStringLiteral("用户"));
}

QStringList HistoryTables(const QSqlDatabase& db) {
    return DistinctOf(db, QStringLiteral("表名"));
}
