/*
 * Ties a database transaction to an object's lifetime.
 */
#include "data/transaction.h"

#include "data/dberrortext.h"
#include "platform/dberror.h"

#include <QSqlError>

Transaction::Transaction(QSqlDatabase db) : m_db(std::move(db)) {
    if (!m_db.transaction())
        throw DbError(DbErrorText(m_db.lastError()));
}

Transaction::~Transaction() {
    if (!m_done)
        m_db.rollback();
}

void Transaction::commit() {
    // Set first, so that the destructor does not roll back again after a failed commit.
    m_done = true;
    if (!m_db.commit()) {
        const QString text = DbErrorText(m_db.lastError());
        m_db.rollback();
        throw DbError(text);
    }
}
