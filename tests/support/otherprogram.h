#pragma once

// Another program's connection to a database file, holding a lock from `begin` on
// ("BEGIN IMMEDIATE": a write lock, readers go on; "BEGIN EXCLUSIVE": nobody reads) until
// released or destroyed.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>

class OtherProgram {
public:
    OtherProgram(const QString& path, const QString& begin)
        : m_name(QUuid::createUuid().toString()) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (!db.open() || !q.exec(begin) ||
            !q.exec(QStringLiteral(R"(UPDATE "tblUser" SET "UserID" = "UserID")")))
            qFatal("the other program cannot lock %s: %s", qPrintable(path),
                   qPrintable(q.lastError().text()));
    }
    ~OtherProgram() { release(); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    void release() {
        if (!QSqlDatabase::contains(m_name))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(m_name);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

private:
    QString m_name;
};
