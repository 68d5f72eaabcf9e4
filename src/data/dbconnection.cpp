/*
 * Opens a connection under a fresh UUID name, so several can exist side by side, and unregisters
 * it on close.
 */
#include "data/dbconnection.h"

#include <QUuid>

// m_result comes last because opening needs the back end and the name.
DbConnection::DbConnection(const QString& location)
    : m_backend(DbBackend::ForLocation(location)),
      m_name(QStringLiteral("orlevan-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_result(m_backend.open(m_name, location)) {}

DbConnection::~DbConnection() {
    close();
}

QSqlDatabase DbConnection::db() const {
    return QSqlDatabase::database(m_name, false);
}

void DbConnection::close() {
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        // This handle must be gone before removeDatabase, which expects no copies in use.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}
