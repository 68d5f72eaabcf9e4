#pragma once

#include "data/backend.h"
#include "data/schema.h"
#include "data/serverdb.h"
#include "support/backends.h"
#include "support/execsql.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

// A new database with the program's full layout, on a connection of its own, removed
// with the object: a SQLite file in a temporary folder, or a new database of the test
// server when the back end in use (support/backends.h) is the server.
class SchemaDb {
public:
    explicit SchemaDb(Backend backend = BackendInUse()) {
        static int serial = 0;
        m_name = QStringLiteral("schema-test-%1").arg(++serial);
        if (backend == Backend::PostgreSQL) {
            const QString location = TestServer().createDatabase();
            const QString problem = DbBackend::ForLocation(location).open(m_name, location).message;
            if (!problem.isEmpty())
                qFatal("cannot open the test database: %s", qPrintable(problem));
        } else {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            db.setDatabaseName(m_dir.filePath(QStringLiteral("Data.db")));
            if (!db.open())
                qFatal("cannot open the test database");
        }
        CreateSchema(db());
    }
    ~SchemaDb() {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    SchemaDb(const SchemaDb&) = delete;
    SchemaDb& operator=(const SchemaDb&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    QString path() const { return m_dir.filePath(QStringLiteral("Data.db")); } // a file's
    bool onServer() const { return !DbBackend::Of(db()).isFile(); }

    // Runs a statement with bound values; a failure fails the test.
    void exec(const QString& sql, const QVariantList& params = {}) const {
        ExecOrFail(db(), sql, params);
    }

    // A trigger that refuses every update of table (of the rows where when, an SQL
    // condition on NEW, holds) with the text "refused by test".
    void refuseUpdates(const QString& table, const QString& when = {}) const {
        const QString quoted = QString(table).replace(u'"', QStringLiteral("\"\""));
        if (!onServer()) {
            exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"%1\" %2 BEGIN SELECT "
                                "RAISE(ABORT, 'refused by test'); END")
                     .arg(quoted, when.isEmpty() ? QString() : QStringLiteral("WHEN ") + when));
            return;
        }
        exec(QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
                            "IF %1 THEN RAISE EXCEPTION 'refused by test'; END IF; RETURN NEW; "
                            "END$$")
                 .arg(when.isEmpty() ? QStringLiteral("true") : when));
        exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON \"%1\" FOR EACH ROW EXECUTE "
                            "FUNCTION refuse()")
                 .arg(quoted));
    }

    // Every row of a query with bound values, every value; names, when given, gets the
    // field names as Qt's driver gives them. A failure stops the test.
    QList<QVariantList> rows(const QString& sql, const QVariantList& params = {},
                             QStringList* names = nullptr) const {
        QSqlQuery q(db());
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        for (int i = 0; i < params.size(); ++i)
            q.bindValue(i, params[i]);
        if (!q.exec())
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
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

private:
    QTemporaryDir m_dir;
    QString m_name;
};
