/*
 * Checks a user's name and password against tblUser and returns the stored level. CheckLogin finds
 * the values through the lookup functions, and once a password in clear has matched, it has
 * HashPlainPassword replace it. The lookups return values, not a row, so HashPlainPassword
 * searches for the row again to get its identity.
 */
#include "data/login.h"

#include "data/history.h"

#include "data/backend.h"
#include "data/currentdb.h"
#include "data/dberrortext.h"
#include "data/lockwait.h"
#include "data/lookup.h"
#include "data/password.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <QSqlError>
#include <QSqlQuery>

std::optional<QString> CheckLogin(clsCurrentDb& db, const QString& userName,
                                  const QString& password) {
    const QString table = QStringLiteral("tblUser");
    const QString key = QStringLiteral("UserName");
    if (LookupText(db, table, key, key, userName).isEmpty())
        return std::nullopt;
    const QVariant stored =
        LookupValue(db, table, QStringLiteral("Password"), key, userName).value_or(QVariant());
    if (!VerifyPassword(stored, password))
        return std::nullopt;
    const QString level = LookupText(db, table, QStringLiteral("UserLevel"), key, userName);

    // The level has been read by now, so a failed rewrite, whose DbError is dropped here, cannot
    // change the result.
    if (!IsPasswordHash(stored.toString())) {
        try {
            const NoLockWait now;
            HashPlainPassword(db, userName, password);
        } catch (const DbError&) {
        }
    }
    return level;
}

void HashPlainPassword(clsCurrentDb& current, const QString& userName, const QString& password) {
    // The row that the lookups found: the first, in table order, whose name matches.
    QSqlDatabase db = current.database();
    const QString wanted = userName.trimmed();
    const QString rowid = RowIdentity(db, QStringLiteral("tblUser"));
    if (rowid.isEmpty())
        return; // a server table without a key: the password stays as it is
    QSqlQuery find(db);
    if (!find.exec(QStringLiteral(R"(SELECT %1, "UserName", "Password" FROM "tblUser" )"
                                  R"(ORDER BY %1)")
                       .arg(rowid)))
        throw DbError(DbErrorText(find.lastError()));
    std::optional<qlonglong> key;
    QVariant old;
    while (find.next()) {
        const QVariant name = find.value(1);
        // The same trimmed comparison as in LookupValue; a different rule could pick another row
        // than the one whose password was checked.
        if (!name.isNull() && name.toString().trimmed() == wanted) {
            key = find.value(0).toLongLong();
            old = find.value(2);
            break;
        }
    }
    // Ends the read, so that no open cursor remains when the transaction begins.
    find.finish();
    if (!key || old.isNull() || IsPasswordHash(old.toString()))
        return;

    Transaction transaction(db);
    // Matching the old text as well as the row protects a password changed since the read: the
    // condition then finds no row and the newer value stays.
    UpdateRecorded(db, ChangeAction::Edited, QStringLiteral("tblUser"),
                   {QStringLiteral("Password")}, {HashPassword(password)},
                   QStringLiteral(R"(%1 = ? AND "Password" = ?)").arg(rowid),
                   {*key, old.toString()});
    transaction.commit();
}
