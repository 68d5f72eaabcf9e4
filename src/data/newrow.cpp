/*
 * Gives ids to new rows and checks values for duplicates while other adders are held off.
 * NextIdForAdding first takes the table through HoldTableForAdding, then reads the last id.
 * TableHoldsValue takes no hold itself, so its answer lasts only if the caller has taken one in
 * the same transaction.
 */
#include "data/newrow.h"

#include "data/backend.h"
#include "data/dberrortext.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

QSqlQuery run(QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A statement without values runs as it is: a server cannot prepare every kind.
    if (values.isEmpty()) {
        if (!q.exec(sql))
            throw DbError(DbErrorText(q.lastError()));
        return q;
    }
    if (!q.prepare(sql))
        throw DbError(DbErrorText(q.lastError()));
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(int(i), values[i]);
    if (!q.exec())
        throw DbError(DbErrorText(q.lastError()));
    return q;
}

} // namespace

void HoldTableForAdding(QSqlDatabase db, const QString& table, const QString& idColumn) {
    // The hold must last until the new row is committed, which only an open transaction ensures.
    if (!InTransaction(db))
        throw DbError(QStringLiteral("新增记录的编号必须在事务中取得"));
    DbBackend::Of(db).lockForAdding(db, table, idColumn);
}

qlonglong NextIdForAdding(QSqlDatabase db, const QString& table, const QString& idColumn) {
    // The hold comes before the read; otherwise two adders could read the same last id and both
    // use its successor.
    HoldTableForAdding(db, table, idColumn);
    const DbBackend& backend = DbBackend::Of(db);
    const QString t = backend.quote(table);
    const QString id = backend.quote(idColumn);
    const QString order = RowIdentity(db, table);
    if (order.isEmpty())
        throw DbError(QStringLiteral("表“%1”没有可作为行标识的主键").arg(table));
    // Ordered by row identity, not by the id: ids 5, 9, 7 in row order give 8, not 10.
    QSqlQuery q =
        run(db, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3 DESC LIMIT 1").arg(id, t, order));
    return q.next() ? q.value(0).toLongLong() + 1 : 1;
}

bool TableHoldsValue(QSqlDatabase db, const QString& table, const QString& column,
                     const QVariant& value, std::optional<qint64> exceptRow) {
    const QString c = DbBackend::Of(db).quote(column);
    // Both sides are compared as text, so a stored number 12 equals the value "12".
    QString sql = QStringLiteral("SELECT 1 FROM %1 WHERE CAST(%2 AS TEXT) = ?")
                      .arg(DbBackend::Of(db).quote(table), c);
    QVariantList values{value.toString()};
    // Lets a row being edited keep its own value without counting as a duplicate.
    if (exceptRow) {
        const QString identity = RowIdentity(db, table);
        if (identity.isEmpty())
            throw DbError(QStringLiteral("表“%1”没有可作为行标识的主键").arg(table));
        sql += QStringLiteral(" AND %1 <> ?").arg(identity);
        values << qlonglong(*exceptRow);
    }
    QSqlQuery q = run(db, sql + QStringLiteral(" LIMIT 1"), values);
    return q.next();
}
