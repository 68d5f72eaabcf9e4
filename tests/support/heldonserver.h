#pragma once

// Another desktop holds a table of a server database (ACCESS EXCLUSIVE, as a table being
// changed is held) until it lets go; meanwhile every read of the table waits.

#include <QString>
#include <QtGlobal>
#include <libpq-fe.h>

class TableHeldOnServer {
public:
    TableHeldOnServer(const QString& location, const QString& table)
        : m_conn(PQconnectdb(location.toUtf8().constData())) {
        if (PQstatus(m_conn) != CONNECTION_OK)
            qFatal("other desktop: %s", PQerrorMessage(m_conn));
        run("BEGIN");
        run(QStringLiteral("LOCK TABLE \"%1\" IN ACCESS EXCLUSIVE MODE").arg(table).toUtf8());
    }
    ~TableHeldOnServer() { PQfinish(m_conn); } // lets go, if not done yet
    TableHeldOnServer(const TableHeldOnServer&) = delete;
    TableHeldOnServer& operator=(const TableHeldOnServer&) = delete;

    void letGo() { run("ROLLBACK"); }

private:
    void run(const QByteArray& sql) {
        PGresult* r = PQexec(m_conn, sql.constData());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            qFatal("other desktop: %s: %s", sql.constData(), PQerrorMessage(m_conn));
    }
    PGconn* m_conn;
};
