#include "data/sheetcolumns.h"

#include "data/backend.h"
#include "data/recordset.h"

#include <QHash>

QList<SheetColumn> SheetColumns(const Recordset& rs) {
    // The declared types by name (names match without case, as the database matches them).
    QHash<QString, QString> types;
    if (!rs.tableName().isEmpty()) {
        const QSqlDatabase db = rs.database();
        for (const DbColumn& c : DbBackend::Of(db).describe(db, rs.tableName()).columns)
            types.insert(c.name.toLower(), c.type);
    }
    QList<SheetColumn> out;
    for (int i = 0; i < rs.fieldCount(); ++i) {
        const QString name = rs.fieldName(i);
        out.append({i, name, types.value(name.toLower())});
    }
    return out;
}
