#pragma once

#include "data/recordset.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <memory>

// The program's one database connection. Created on first use by CurrentDb(): the
// initialisation takes the location (DbLocation, data/ini.h) and opens it: a SQLite file, or a
// PostgreSQL server (see serverdb.h). When opening fails the
// instance is "broken": every later call throws DbError with the database's message.
class clsCurrentDb {
    Q_DISABLE_COPY_MOVE(clsCurrentDb)

public:
    // Cursor and lock type values, as the callers pass them.
    static constexpr int adOpenKeyset = 1;
    static constexpr int adLockOptimistic = 3;
    static constexpr int adLockBatchOptimistic = 4;

    clsCurrentDb();                             // opens DbLocation()
    explicit clsCurrentDb(const QString& path); // opens this file or server location
    ~clsCurrentDb();

    std::unique_ptr<Recordset> OpenRecordset(const QString& statement, int cursorType, int lockType,
                                             const QVariantList& params = {});
    std::unique_ptr<Recordset> OpenXMl(const QString& statement, const QVariantList& params = {});
    // Runs an action statement; returns the number of rows affected.
    int ExeSql(const QString& statement, const QVariantList& params = {});

    bool isOpen() const;
    QString path() const;
    QSqlDatabase database() const; // throws DbError when broken

private:
    void open(const QString& path);
    QString m_connectionName;
    QString m_path;
    QString m_openError;
};

// The global instance, created on first use.
clsCurrentDb& CurrentDb();
// Installs an instance (tests, tools); replaces and closes the previous one.
void SetCurrentDb(std::unique_ptr<clsCurrentDb> db);
// Releases the instance and closes its connection.
void CloseDb();
bool CurrentDbExists();
