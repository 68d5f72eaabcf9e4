/*
 * Deletes a recordset's current row, for two of the entry points together with the rows of another
 * table that carry the same name. Those two build a function that deletes the matching rows and
 * hand it to the shared routine, which runs it and then the row's own delete in one transaction.
 */
#include "data/crossdelete.h"

#include "data/backend.h"
#include "data/history.h"
#include "data/recordset.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <functional>
#include <optional>

namespace {

// The rows of table whose nameColumn holds the current row's value of ownName, recorded.
std::function<void(QSqlDatabase)> rowsOfName(const Recordset& rs, const QString& ownName,
                                             const QString& table, const QString& nameColumn) {
    // Read now, while the row is still current; the returned function keeps copies and runs later.
    const QVariant name = rs.value(ownName);
    const QString text = name.isNull() ? QStringLiteral("") : name.toString();
    return [text, table, nameColumn](QSqlDatabase db) {
        DeleteRecorded(db, ChangeAction::Deleted, table,
                       DbBackend::Of(db).quote(nameColumn) + QStringLiteral(" = ?"), {text});
    };
}

void deleteWith(Recordset& rs, const std::function<void(QSqlDatabase)>& others) {
    if (!rs.hasCurrent())
        throw DbError(Recordset::NoCurrentRecordText);
    QSqlDatabase db = rs.database();
    // Taken before the delete, for use only if the commit fails.
    const int position = rs.AbsolutePosition();
    // Inside the caller's transaction the commit is the caller's.
    std::optional<Transaction> transaction;
    if (!InTransaction(db))
        transaction.emplace(db);
    // Runs first, so if it throws, rs.Delete() is never reached.
    if (others)
        others(db);
    rs.Delete();
    if (!transaction)
        return;
    try {
        transaction->commit();
    } catch (const DbError&) {
        // The row is back in the database: the rows read again, standing on it.
        try {
            rs.Requery();
            // Positions count from 1: with 5 remembered and 4 rows reread, none is set.
            if (position >= 1 && position <= rs.RecordCount())
                rs.setAbsolutePosition(position);
        } catch (const DbError&) {
        }
        // Rethrows the commit's error; one from the reread is dropped above and cannot replace it.
        throw;
    }
}

} // namespace

void DeletePerformanceRecord(Recordset& rs) {
    // Checked here too, because rowsOfName reads the row before deleteWith makes its own check.
    if (!rs.hasCurrent())
        throw DbError(Recordset::NoCurrentRecordText);
    deleteWith(rs, rowsOfName(rs, QStringLiteral("名称"), QStringLiteral("tbl面料规格"),
                              QStringLiteral("面料名称")));
}

void DeleteParticularsRecord(Recordset& rs) {
    if (!rs.hasCurrent())
        throw DbError(Recordset::NoCurrentRecordText);
    deleteWith(rs, rowsOfName(rs, QStringLiteral("面料名称"), QStringLiteral("tbl织物性能"),
                              QStringLiteral("名称")));
}

void DeleteCurrentRecord(Recordset& rs) {
    deleteWith(rs, {});
}
