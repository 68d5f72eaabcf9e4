#pragma once

#include "data/schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

// A new SQLite file in a temporary folder with the program's full layout, on a
// connection of its own, removed with the object.
class SchemaDb {
public:
    SchemaDb() {
        static int serial = 0;
        m_name = QStringLiteral("schema-test-%1").arg(++serial);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(m_dir.filePath(QStringLiteral("Data.db")));
        if (!db.open())
            qFatal("cannot open the test database");
        CreateSchema(db);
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
    QString path() const { return m_dir.filePath(QStringLiteral("Data.db")); }

    // Runs a statement with bound values; a failure fails the test.
    void exec(const QString& sql, const QVariantList& params = {}) const {
        QSqlQuery q(db());
        QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
        for (int i = 0; i < params.size(); ++i)
            q.bindValue(i, params[i]);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text() + QStringLiteral(": ") + sql));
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
