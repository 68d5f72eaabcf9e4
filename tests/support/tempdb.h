#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariantList>
#include <QtGlobal>

// A connection of its own to a new SQLite file in a temporary folder, with helpers that
// stop the test on any database error.
class TempDb {
public:
    TempDb() : m_name(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path());
        if (!db.open())
            qFatal("cannot open the test database");
    }
    ~TempDb() {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    TempDb(const TempDb&) = delete;
    TempDb& operator=(const TempDb&) = delete;

    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    QString path() const { return m_dir.filePath(QStringLiteral("Data.db")); }

    // Runs a statement with values bound in order.
    QSqlQuery exec(const QString& sql, const QVariantList& params = {}) const {
        QSqlQuery q(db());
        if (!q.prepare(sql))
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        for (int i = 0; i < params.size(); ++i)
            q.bindValue(i, params[i]);
        if (!q.exec())
            qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return q;
    }
    // Every row of a query, every value.
    QList<QVariantList> rows(const QString& sql) const {
        QSqlQuery q = exec(sql);
        QList<QVariantList> out;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
            out << row;
        }
        return out;
    }
    // The first value of every row, as text.
    QStringList column(const QString& sql) const {
        QStringList out;
        for (const QVariantList& row : rows(sql))
            out << row.value(0).toString();
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_name;
};
