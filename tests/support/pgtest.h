#pragma once

// PostgreSQL servers for the tests, started with tests/support/pgserver.sh (initdb into a
// folder in /tmp, a Unix socket there and no TCP port; as the user postgres when the
// tests run as root). Under ctest every program shares the run's one server; a program
// run on its own starts a server of its own, stopped when it ends. A test that stops the
// server on purpose uses a private PgServer.

#include "platform/dberror.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <functional>
#include <libpq-fe.h>
#include <memory>

class PgServer {
public:
    // A private server of its own, stopped by the destructor.
    PgServer() : m_state(m_stateDir.filePath(QStringLiteral("server"))), m_own(true) {
        script(QStringLiteral("start"));
        readFolder();
    }
    // The server that the state file names (the ctest fixture's); not stopped here.
    explicit PgServer(const QString& stateFile) : m_state(stateFile), m_own(false) { readFolder(); }
    ~PgServer() {
        if (m_own) {
            script(QStringLiteral("stop"));
            return;
        }
        // The run's server outlives this program: its databases go now (with libpq, which
        // unlike Qt's connection registry is still there while statics are destroyed). One
        // left behind goes with the server at the end of the run.
        if (m_created.isEmpty())
            return;
        const QByteArray conninfo =
            QStringLiteral("host=%1 dbname=postgres user=postgres").arg(m_folder).toUtf8();
        PGconn* conn = PQconnectdb(conninfo.constData());
        for (const QString& name : std::as_const(m_created))
            if (PQstatus(conn) == CONNECTION_OK)
                PQclear(PQexec(conn, QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)")
                                         .arg(name)
                                         .toUtf8()
                                         .constData()));
        PQfinish(conn);
    }
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    QString socketFolder() const { return m_folder; }

    // The server goes away (as a crash would) and comes back on the same data.
    void pause() { script(QStringLiteral("pause")); }
    void resume() { script(QStringLiteral("resume")); }

    // A location naming a database of this server, as a desktop would write it.
    QString location(const QString& database,
                     const QString& user = QStringLiteral("postgres")) const {
        return QStringLiteral("postgresql:///%1?host=%2&user=%3").arg(database, m_folder, user);
    }

    // A new empty database with a name of its own; returns its location.
    QString createDatabase() {
        static QAtomicInt counter;
        const QString name = QStringLiteral("orlevan_t%1_%2")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(counter.fetchAndAddRelaxed(1));
        admin(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
        m_created << name;
        return location(name);
    }

    // A question for TcpProxy::stallWhen: whether a session of database waits for a lock
    // (its statement has reached the server). It asks on a libpq connection of its own,
    // opened on first use on the thread that asks.
    std::function<bool()> waitsOnALock(const QString& database) const {
        const QByteArray info =
            QStringLiteral("host=%1 dbname=postgres user=postgres").arg(m_folder).toUtf8();
        const QByteArray question =
            QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE datname = '%1' AND "
                           "wait_event_type = 'Lock'")
                .arg(database)
                .toUtf8();
        auto conn = std::shared_ptr<PGconn>(nullptr, [](PGconn* c) {
            if (c)
                PQfinish(c);
        });
        return [info, question, conn]() mutable {
            if (!conn)
                conn.reset(PQconnectdb(info.constData()), PQfinish);
            PGresult* r = PQexec(conn.get(), question.constData());
            const bool waits = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
            PQclear(r);
            return waits;
        };
    }

    // Runs a statement as the superuser on the maintenance database.
    void admin(const QString& sql) {
        const QString name = QUuid::createUuid().toString();
        QString error;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setConnectOptions(
                QStringLiteral("host=%1 dbname=postgres user=postgres").arg(m_folder));
            if (!db.open()) {
                error = db.lastError().text();
            } else {
                QSqlQuery q(db);
                if (!q.exec(sql))
                    error = q.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(name);
        if (!error.isEmpty())
            throw DbError(QStringLiteral("%1: %2").arg(sql, error));
    }

private:
    void script(const QString& command) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(ORLEVAN_PGSERVER_SCRIPT), {command, m_state});
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            qFatal("pgserver.sh %s failed", qPrintable(command));
    }
    void readFolder() {
        QFile f(m_state);
        if (!f.open(QIODevice::ReadOnly))
            qFatal("no PostgreSQL server state in %s", qPrintable(m_state));
        m_folder = QString::fromLocal8Bit(f.readAll()).trimmed();
    }

    QTemporaryDir m_stateDir;
    QString m_state;
    QString m_folder;
    bool m_own;
    QStringList m_created;
};

// The server of this test run.
inline PgServer& TestServer() {
    static std::unique_ptr<PgServer> server = [] {
        const QString state = qEnvironmentVariable("ORLEVAN_PG_STATE");
        if (!state.isEmpty() && QFile::exists(state))
            return std::make_unique<PgServer>(state);
        return std::make_unique<PgServer>();
    }();
    return *server;
}

// The role that the test server lets in with its password only (pgserver.sh's
// pg_hba.conf), made on first use, and a location of the same database as that role.
inline const QString PasswordRolePassword = QStringLiteral("lab-pass-7");
inline void MakePasswordRole() {
    // The run's programs share the server and may make the role at the same moment: the
    // loser of such a race ("tuple concurrently updated", a duplicate key) tries again.
    const auto retried = [](const QString& sql) {
        for (int attempt = 1;; ++attempt) {
            try {
                TestServer().admin(sql);
                return;
            } catch (const DbError&) {
                if (attempt == 20)
                    throw;
                QThread::msleep(50);
            }
        }
    };
    retried(QStringLiteral("DO $$BEGIN CREATE ROLE orlevan_pw LOGIN SUPERUSER; EXCEPTION WHEN "
                           "duplicate_object THEN NULL; END$$"));
    retried(QStringLiteral("ALTER ROLE orlevan_pw PASSWORD '%1'").arg(PasswordRolePassword));
}
inline QString AsPasswordRole(const QString& location) {
    return QString(location).replace(QStringLiteral("user=postgres"),
                                     QStringLiteral("user=orlevan_pw"));
}
