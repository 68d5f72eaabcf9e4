/*
 * Ties a database transaction to the life of an object and counts the open ones by connection
 * name. The constructor begins and counts; commit() or the destructor ends and uncounts. The
 * failure functions read that count through InTransaction to tell a write whose outcome is unknown
 * from one that simply failed.
 */
#include "data/transaction.h"

#include "data/dberrortext.h"
#include "data/serverdb.h"
#include "platform/dberror.h"

#include <QHash>
#include <QSqlError>

namespace {

// Open transactions by connection name (transactions run on the one user-interface thread
// and on the tools' main threads).
QHash<QString, int>& openTransactions() {
    static QHash<QString, int> open;
    return open;
}

} // namespace

Transaction::Transaction(QSqlDatabase db) : m_db(std::move(db)) {
    if (!m_db.transaction())
        throw DbError(DbErrorText(m_db, m_db.lastError()));
    // Counted only once the begin has succeeded: a constructor that throws runs no destructor, so
    // nothing would take the count back.
    ++openTransactions()[m_db.connectionName()];
}

Transaction::~Transaction() {
    if (!m_done) {
        m_db.rollback();
        if (--openTransactions()[m_db.connectionName()] <= 0)
            openTransactions().remove(m_db.connectionName());
    }
}

void Transaction::commit() {
    // Done and uncounted before the commit is sent: the destructor then does not roll back a
    // second time, and FailedWriteText, finding no open transaction, can report a lost connection
    // as an unknown outcome.
    m_done = true;
    if (--openTransactions()[m_db.connectionName()] <= 0)
        openTransactions().remove(m_db.connectionName());
    if (!m_db.commit()) {
        const QSqlError error = m_db.lastError();
        // A commit whose answer was lost may have been done.
        const QString text = error.text().trimmed().isEmpty() ? DbErrorText(m_db, error)
                                                              : FailedWriteText(m_db, error);
        m_db.rollback();
        throw DbError(text);
    }
}

bool InTransaction(const QSqlDatabase& db) {
    return openTransactions().value(db.connectionName()) > 0;
}

bool IsUnknownOutcome(const QSqlDatabase& db, const QSqlError& error) {
    return !InTransaction(db) && IsServerConnectionLost(error);
}

QString FailedWriteText(const QSqlDatabase& db, const QSqlError& error) {
    if (!IsUnknownOutcome(db, error))
        return DbErrorText(error);
    const QString own = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return WithEngineWords(ServerUnknownOutcomeText, own.trimmed());
}

void ThrowFailedWrite(const QSqlDatabase& db, const QSqlError& error) {
    if (IsUnknownOutcome(db, error))
        throw UnknownWriteOutcome(FailedWriteText(db, error));
    throw DbError(DbErrorText(error));
}
