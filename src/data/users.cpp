/*
 * Checks user names and changes the rows of tblUser. Values are bound to prepared statements, and
 * a statement that fails in run() is thrown as DbError. SetUser does its reading and writing
 * inside one Transaction, so an exception on the way leaves the table as it was.
 */
#include "data/users.h"

#include "data/dberrortext.h"
#include "data/history.h"
#include "data/password.h"
#include "data/transaction.h"
#include "platform/dberror.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

QSqlQuery run(QSqlDatabase db, const QString& sql, const QVariantList& params) {
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw DbError(DbErrorText(q.lastError()));
    for (const QVariant& p : params)
        q.addBindValue(p);
    if (!q.exec())
        throw DbError(DbErrorText(q.lastError()));
    return q;
}

qlonglong count(QSqlDatabase db, const QString& sql, const QVariantList& params) {
    QSqlQuery q = run(db, sql, params);
    return q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace

std::optional<UserNameFault> UserNameFaultOf(const QString& name) {
    if (name.trimmed().isEmpty())
        return UserNameFault::Empty;
    // Blanks only were answered above, so a lone tab is Empty, while a tab or line break between
    // letters is a ControlCharacter. U+2028 and U+2029 lie outside the control ranges but also
    // separate lines.
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029)
            return UserNameFault::ControlCharacter;
    }
    return std::nullopt;
}

bool RemovesLastSuperAdministrator(QSqlDatabase db, const QString& userName) {
    const qlonglong deleted =
        count(db,
              QStringLiteral(R"(SELECT count(*) FROM "tblUser" WHERE "UserLevel" = 1 AND )"
                             R"("UserName" = ?)"),
              {userName});
    // No administrator row bears the name, so the deletion takes none away, even when the table
    // holds no administrator at all.
    if (deleted == 0)
        return false;
    // In SQL, NULL <> 'x' is not true, so an administrator row without a name is asked for
    // separately. With the administrators 'a' and NULL, deleting 'a' keeps 1 and the answer is
    // false.
    const qlonglong kept =
        count(db,
              QStringLiteral(R"(SELECT count(*) FROM "tblUser" WHERE "UserLevel" = 1 AND )"
                             R"(("UserName" IS NULL OR "UserName" <> ?))"),
              {userName});
    return kept == 0;
}

bool SetUser(QSqlDatabase db, const QString& userName, const QString& password, int level) {
    const QString name = userName.trimmed();
    // Hashed before the transaction begins, so it is not held open for this work.
    const QString hash = HashPassword(password);
    Transaction tx(db);
    // The stored spellings of the name (the same name with other blanks around it), each
    // updated as stored: the same statements on a file and on a server.
    QSqlQuery rows = run(db, QStringLiteral(R"(SELECT DISTINCT "UserName" FROM "tblUser")"), {});
    QStringList matching;
    while (rows.next())
        if (!rows.value(0).isNull() && rows.value(0).toString().trimmed() == name)
            matching << rows.value(0).toString();
    // Ends the read before the writes below use the same connection.
    rows.finish();
    const QString table = QStringLiteral("tblUser");
    if (matching.isEmpty()) {
        InsertRecorded(db, ChangeAction::Added, table,
                       {QStringLiteral("UserName"), QStringLiteral("Password"),
                        QStringLiteral("UserID"), QStringLiteral("UserLevel")},
                       {name, hash, level, level});
    } else {
        // With "amy" and " amy " stored, both rows get the new password and level, each found by
        // its exact stored text.
        for (const QString& stored : matching)
            UpdateRecorded(db, ChangeAction::Edited, table,
                           {QStringLiteral("Password"), QStringLiteral("UserLevel")}, {hash, level},
                           QStringLiteral(R"("UserName" = ?)"), {stored});
    }
    tx.commit();
    return matching.isEmpty();
}
