#pragma once

#include <QString>
#include <QVariant>
#include <optional>

class clsCurrentDb;

// The result column of the first row of table in db whose key column, trimmed, equals keyValue
// trimmed (text forms, exact, case-sensitive; a null key never matches). nullopt when no row
// matches. Throws DbError for a missing table or column.
std::optional<QVariant> LookupValue(clsCurrentDb& db, const QString& table,
                                    const QString& resultColumn, const QString& keyColumn,
                                    const QVariant& keyValue);
// The result as text, as the callers compare it: empty for no match and for a null.
QString LookupText(clsCurrentDb& db, const QString& table, const QString& resultColumn,
                   const QString& keyColumn, const QVariant& keyValue);
