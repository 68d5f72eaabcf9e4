/*
 * Finds a value by scanning a whole table for the first row with a matching key. LookupText builds
 * on LookupValue and turns both no match and a null into an empty string.
 */
#include "data/lookup.h"

#include "data/backend.h"
#include "data/currentdb.h"
#include "platform/dberror.h"

std::optional<QVariant> LookupValue(clsCurrentDb& db, const QString& table,
                                    const QString& resultColumn, const QString& keyColumn,
                                    const QVariant& keyValue) {
    // The whole table in its stored order; the table name is quoted, never read as SQL.
    auto rs = db.OpenXMl(QStringLiteral("select * from ") + db.backend().quote(table));
    const int key = rs->fieldIndex(keyColumn);
    if (key < 0)
        throw DbError(QStringLiteral("找不到字段“%1”").arg(keyColumn));
    const int result = rs->fieldIndex(resultColumn);
    if (result < 0)
        throw DbError(QStringLiteral("找不到字段“%1”").arg(resultColumn));
    // Tested after the columns, so a missing column throws even for a null key.
    if (keyValue.isNull())
        return std::nullopt; // null equals nothing
    const QString wanted = keyValue.toString().trimmed();
    const int n = rs->RecordCount();
    for (int row = 0; row < n; ++row) {
        const QVariant k = rs->valueAt(row, key);
        if (k.isNull())
            continue;
        // Stored "ann " matches "ann", but "Ann" does not. The first match ends the search even
        // when its result is null, which comes back as a null QVariant, not as nullopt.
        if (k.toString().trimmed() == wanted)
            return rs->valueAt(row, result);
    }
    return std::nullopt;
}

QString LookupText(clsCurrentDb& db, const QString& table, const QString& resultColumn,
                   const QString& keyColumn, const QVariant& keyValue) {
    const auto v = LookupValue(db, table, resultColumn, keyColumn, keyValue);
    if (!v || v->isNull())
        return QString();
    return v->toString();
}
