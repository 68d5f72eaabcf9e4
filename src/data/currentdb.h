#pragma once

#include "data/recordset.h"

class DbBackend;

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <memory>

// The program's one database connection. Created on first use by CurrentDb(): the
// initialisation takes the location (DbLocation, data/ini.h) and its back end opens it (a
// SQLite file, or a PostgreSQL server: see backend.h). When opening fails the instance is
// "broken": every later call throws DbError with the database's message.
class clsCurrentDb {
    Q_DISABLE_COPY_MOVE(clsCurrentDb)

public:
    clsCurrentDb();                             // opens DbLocation()
    explicit clsCurrentDb(const QString& path); // opens this file or server location
    ~clsCurrentDb();

    // Every recordset is client-side, written back with the optimistic check (recordset.h).
    std::unique_ptr<Recordset> OpenRecordset(const QString& statement,
                                             const QVariantList& params = {});
    std::unique_ptr<Recordset> OpenXMl(const QString& statement, const QVariantList& params = {});
    // Runs an action statement; returns the number of rows affected.
    int ExeSql(const QString& statement, const QVariantList& params = {});

    bool isOpen() const;
    QString path() const;
    QSqlDatabase database() const;    // throws DbError when broken
    const DbBackend& backend() const; // the location's, chosen when it was opened

private:
    void open(const QString& path);
    void upgrade();
    const DbBackend* m_backend = nullptr;
    QString m_connectionName;
    QString m_path;
    QString m_openError;
    mutable bool m_upgradePending = false; // the file was locked when it opened
};

// The global instance, created on first use.
clsCurrentDb& CurrentDb();
// Installs an instance (tests, tools); replaces and closes the previous one.
void SetCurrentDb(std::unique_ptr<clsCurrentDb> db);
// Releases the instance and closes its connection.
void CloseDb();
bool CurrentDbExists();

// Where the current data came from, for people: the database file, or the server's
// location without any password. Empty without a database.
QString DatabaseDescription();
