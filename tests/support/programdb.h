#pragma once

// The tests' one program database: a new database on the back end in use
// (support/backends.h) with the program's layout and what the options ask for, or an empty
// one, or an existing one a tool made; the connection of a workspace (as the login makes
// it: the program's CurrentDb, and a session in which the windows are made) or on a
// connection of its own. Whatever it was made as, it cleans up alike: its connection
// closed, CurrentDb released if it was the one, the program folder back to its default,
// the folder removed. The workspace's session starts with nobody logged in (a level that
// may do nothing restricted); logIn plays the login.

#include "data/backend.h"
#include "data/currentdb.h"
#include "data/dbconnection.h"
#include "data/ini.h"
#include "data/schema.h"
#include "data/session.h"
#include "data/workspace.h"
#include "support/backends.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <optional>

class ProgramDb {
public:
    struct Setup {
        // The layout and rows (CreateDatabase); nullopt: an empty database.
        std::optional<DatabaseOptions> content = DatabaseOptions{};
        bool current = true; // a workspace's (CurrentDb), else on a connection of its own
        bool appDir = false; // the program folder is the database's folder
        Backend backend = BackendInUse();
        QString fileName = QStringLiteral("Data.db"); // of a file
    };

    explicit ProgramDb(const Setup& setup) : m_current(setup.current) {
        if (!m_dir.isValid())
            qFatal("no temporary folder");
        if (setup.backend == Backend::PostgreSQL) {
            m_path = TestServer().createDatabase();
        } else {
            m_path = m_dir.filePath(setup.fileName);
            if (!setup.content) {
                QFile empty(m_path);
                if (!empty.open(QIODevice::NewOnly | QIODevice::WriteOnly))
                    qFatal("cannot make %s", qPrintable(m_path));
            }
        }
        if (setup.content)
            CreateDatabase(m_path, *setup.content);
        if (setup.appDir)
            SetAppDirForTesting(m_dir.path());
        connect();
    }
    ProgramDb() : ProgramDb(Setup{}) {}

    // An existing database (one a tool made, say), on a connection of its own.
    static std::unique_ptr<ProgramDb> Existing(const QString& location) {
        return std::unique_ptr<ProgramDb>(new ProgramDb(location));
    }

    ~ProgramDb() {
        m_connection.reset();
        m_workspace.reset();
        if (m_current)
            SetCurrentDb(nullptr);
        SetAppDirForTesting(QString());
    }
    ProgramDb(const ProgramDb&) = delete;
    ProgramDb& operator=(const ProgramDb&) = delete;

    // What the windows are made in; the fixture must be current.
    Workspace& workspace() const {
        if (!m_workspace)
            qFatal("a database on a connection of its own has no workspace");
        return *m_workspace;
    }
    Session& session() const { return workspace().session(); }
    // Who works in the workspace from now on, as a login with that level and name would
    // make it.
    void logIn(UserLevel level, const QString& user = QString()) const {
        session().logIn(user, level);
    }

    QString folder() const { return m_dir.path(); }
    QString path() const { return m_path; } // the location: a file's path, or a server's
    QSqlDatabase db() const { return m_current ? CurrentDb().database() : m_connection->db(); }
    bool onServer() const { return !DbBackend::Of(db()).isFile(); }
    QString quote(const QString& name) const { return DbBackend::Of(db()).quote(name); }

    // Runs a statement with bound values (one without values as it stands: a server
    // does not prepare definitions); a failure stops the test program.
    QSqlQuery exec(const QString& sql, const QVariantList& params = {}) const {
        QSqlQuery q(db());
        q.setForwardOnly(true);
        const bool ok = params.isEmpty() ? q.exec(sql) : q.prepare(sql) && bindAndRun(q, params);
        if (!ok)
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return q;
    }
    // One row into a table: the named columns get the values, in that order.
    void insert(const QString& table, const QStringList& columns,
                const QVariantList& values) const {
        QStringList names;
        QStringList marks;
        for (const QString& c : columns) {
            names << quote(c);
            marks << QStringLiteral("?");
        }
        exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                 .arg(quote(table), names.join(u','), marks.join(u',')),
             values);
    }
    QVariant scalar(const QString& sql, const QVariantList& params = {}) const {
        QSqlQuery q = exec(sql, params);
        return q.next() ? q.value(0) : QVariant();
    }
    int count(const QString& table) const {
        return scalar(QStringLiteral("SELECT count(*) FROM ") + quote(table)).toInt();
    }
    // Every row of a query with bound values, every value; names, when given, gets the
    // field names as Qt's driver gives them.
    QList<QVariantList> rows(const QString& sql, const QVariantList& params = {},
                             QStringList* names = nullptr) const {
        QSqlQuery q = exec(sql, params);
        const QSqlRecord rec = q.record();
        for (int i = 0; names && i < rec.count(); ++i)
            *names << rec.fieldName(i);
        QList<QVariantList> out;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < rec.count(); ++i)
                row << q.value(i);
            out << row;
        }
        return out;
    }
    // One column of a table in row order, as text ("<null>" for a missing value; a yes/no
    // as 1 or 0 on either back end).
    QStringList column(const QString& table, const QString& column) const {
        QSqlQuery q = exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                               .arg(quote(column), quote(table), RowIdentity(db(), table)));
        QStringList out;
        while (q.next())
            out << (q.value(0).isNull()                      ? QStringLiteral("<null>")
                    : q.value(0).typeId() == QMetaType::Bool ? QString::number(q.value(0).toInt())
                                                             : q.value(0).toString());
        return out;
    }

private:
    static bool bindAndRun(QSqlQuery& q, const QVariantList& params) {
        for (int i = 0; i < params.size(); ++i)
            q.bindValue(i, params[i]);
        return q.exec();
    }

    explicit ProgramDb(const QString& existing) : m_current(false), m_path(existing) { connect(); }

    void connect() {
        if (m_current) {
            m_workspace = std::make_unique<Workspace>(std::make_unique<clsCurrentDb>(m_path));
            if (!m_workspace->db().isOpen())
                qFatal("cannot open %s", qPrintable(m_path));
            return;
        }
        m_connection = std::make_unique<DbConnection>(m_path);
        if (!m_connection->opened())
            qFatal("cannot open %s: %s", qPrintable(m_path),
                   qPrintable(m_connection->result().message));
    }

    QTemporaryDir m_dir;
    bool m_current = true;
    QString m_path;
    std::unique_ptr<DbConnection> m_connection;
    std::unique_ptr<Workspace> m_workspace;
};
