#include "data/transaction.h"

#include "data/dberror.h"

#include <QSqlError>

Transaction::Transaction(QSqlDatabase db) : m_db(std::move(db)) {
    if (!m_db.transaction())
        throw DbError(m_db.lastError().text());
}

Transaction::~Transaction() {
    if (!m_done)
        m_db.rollback();
}

void Transaction::commit() {
    m_done = true;
    if (!m_db.commit()) {
        const QString text = m_db.lastError().text();
        m_db.rollback();
        throw DbError(text);
    }
}
