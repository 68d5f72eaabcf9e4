#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <optional>

// Rows whose id the program gives (one more than the id of the last row in table order),
// added by several desktops at the same moment. Both run inside the caller's Transaction.

// Takes the table for adding, so that a second adder waits until the caller's transaction
// ends (the back end's lock wait; reading is not held up), then gives the id of the last
// row in table order, as the database holds it now, plus one (1 for an empty table).
// Throws DbError outside a transaction, on a missing table or column, and when the wait
// for another adder is over.
qlonglong NextIdForAdding(QSqlDatabase db, const QString& table, const QString& idColumn);
// Takes the table as NextIdForAdding does, without reading an id: for a change of a row
// that must not meet a value another adder is storing meanwhile. Throws as it does.
void HoldTableForAdding(QSqlDatabase db, const QString& table, const QString& idColumn);

// Whether a row of table holds value in column (text forms, exact), as the database holds
// it now: after NextIdForAdding or HoldTableForAdding, no other adder can store it
// meanwhile. exceptRow: the row of that identity (Recordset::RowKey) does not count.
bool TableHoldsValue(QSqlDatabase db, const QString& table, const QString& column,
                     const QVariant& value, std::optional<qint64> exceptRow = {});
