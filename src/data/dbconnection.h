#pragma once

#include "data/backend.h"

#include <QSqlDatabase>
#include <QString>

// A connection of its own to an existing database, opened by the location's back end
// (DbBackend::open) under a name of its own and removed again with the object.
class DbConnection {
public:
    explicit DbConnection(const QString& location);
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // How opening went; db() is usable when it opened (a Locked file included).
    const DbOpenResult& result() const { return m_result; }
    bool opened() const { return m_result.opened(); }
    const DbBackend& backend() const { return m_backend; }
    QSqlDatabase db() const;
    // Closes and removes the connection now (the destructor's work).
    void close();

private:
    const DbBackend& m_backend;
    QString m_name;
    DbOpenResult m_result;
};
