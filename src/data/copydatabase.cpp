#include "data/copydatabase.h"

#include "data/backend.h"
#include "data/dbconnection.h"
#include "data/dberrortext.h"
#include "data/history.h"
#include "data/schema.h"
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

qint64 copyTable(QSqlDatabase& from, QSqlDatabase& to, const QString& table) {
    const DbBackend& source = DbBackend::Of(from);
    const DbBackend& target = DbBackend::Of(to);
    const QStringList columns = columnsOf(from, table);
    const QStringList targetColumns = columnsOf(to, table);
    const QSqlRecord targetRecord = to.record(table);
    QStringList names;
    std::vector<bool> flags;    // yes/no columns of the target
    std::vector<bool> integers; // integer columns of a target that would round a fraction
    const bool rounds = !target.keepsFractionsInIntegers();
    for (const QString& c : columns) {
        if (!targetColumns.contains(c))
            throw DbError(QStringLiteral("目标数据库的数据表“%1”没有字段“%2”").arg(table, c));
        names << source.quote(c);
        const int type = targetRecord.field(c).metaType().id();
        flags.push_back(type == QMetaType::Bool);
        integers.push_back(rounds && IsNumberType(type) && type != QMetaType::Double &&
                           type != QMetaType::Float);
    }
    const QString order = RowIdentity(from, table);
    QString select = QStringLiteral("SELECT %1 FROM %2").arg(names.join(u','), source.quote(table));
    if (!order.isEmpty())
        select += QStringLiteral(" ORDER BY ") + order;
    QSqlQuery read = run(from, select);
    QSqlQuery insert(to);
    if (!insert.prepare(InsertStatement(target, table, columns)))
        throw DbError(DbErrorText(to, insert.lastError()));
    qint64 rows = 0;
    // A value the target cannot keep as it is stops the copy, named.
    const auto refuse = [&](int column, const QVariant& v, const QString& why) {
        return DbError(QStringLiteral("复制数据表“%1”的第 %2 行时出错:字段“%3”的值“%4”%5,"
                                      "无法原样复制")
                           .arg(table)
                           .arg(rows + 1)
                           .arg(columns[column], v.toString(), why));
    };
    while (read.next()) {
        for (int i = 0; i < columns.size(); ++i) {
            QVariant v = read.value(i);
            if (flags[std::size_t(i)] && !v.isNull()) {
                // SQLite keeps yes/no as 0 and 1, another program perhaps as a word.
                switch (ReadYesNo(v)) {
                case YesNo::Yes:
                    v = QVariant(true);
                    break;
                case YesNo::No:
                    v = QVariant(false);
                    break;
                case YesNo::Null:
                    v = QVariant(QMetaType::fromType<bool>());
                    break;
                case YesNo::Unreadable:
                    throw refuse(i, v, QStringLiteral("既不是是也不是否"));
                }
            } else if (integers[std::size_t(i)] && !v.isNull() &&
                       (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) &&
                       !ExactInteger(v.toDouble())) {
                throw refuse(i, v, QStringLiteral("不是整数,目标的整数字段存不下"));
            }
            if (!target.storesNulInText() && v.typeId() == QMetaType::QString &&
                v.toString().contains(QChar(0)))
                throw DbError(QStringLiteral("数据表“%1”第 %2 行的字段“%3”含有空字符(NUL),"
                                             "目标数据库不能存放这样的文字,复制没有进行。")
                                  .arg(table)
                                  .arg(rows + 1)
                                  .arg(columns[i]));
            insert.bindValue(i, v);
        }
        if (!insert.exec())
            throw DbError(QStringLiteral("复制数据表“%1”的第 %2 行时出错:%3")
                              .arg(table)
                              .arg(rows + 1)
                              .arg(DbErrorText(insert.lastError())));
        ++rows;
    }
    if (read.lastError().isValid())
        throw DbError(DbErrorText(read.lastError()));
    // Auto numbers go on after the copied ones.
    if (rows > 0)
        target.continueAutoNumbers(to, table, columns);
    QSqlQuery count = run(to, QStringLiteral("SELECT count(*) FROM ") + target.quote(table));
    const qint64 stored = count.next() ? count.value(0).toLongLong() : -1;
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
            for (const QString& t : tables)
                copied.append({t, copyTable(in, out, t)});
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
