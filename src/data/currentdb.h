#pragma once

#include "data/recordset.h"

class DbBackend;

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <memory>

// A database connection at a location, opened by the location's back end (a SQLite file,
// or a PostgreSQL server: see backend.h). The program opens its one connection at start,
// before the login, and the workspace (workspace.h) holds it from then on; nothing here
// ever asks the user anything. When opening fails the instance is "broken": every later
// call throws DbError with the database's message.
class clsCurrentDb {
    Q_DISABLE_COPY_MOVE(clsCurrentDb)

public:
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

// The program's connection, for the shared functions that are handed none: the one the
// workspace holds (or one a tool or test installed). It only answers: with none installed
// it throws DbError, it never opens one and never asks where the database is.
clsCurrentDb& CurrentDb();
// Installs an instance owned here (tools, tests); replaces and closes the previous one.
void SetCurrentDb(std::unique_ptr<clsCurrentDb> db);
// Makes a connection owned elsewhere (by the workspace) the program's; nullptr: none. One
// that was installed owned here stays open until it is replaced or closed.
void UseAsCurrentDb(clsCurrentDb* db);
// Releases the instance and closes its connection if it is owned here.
void CloseDb();
bool CurrentDbExists();
// Whether db is the program's connection.
bool CurrentDbIs(const clsCurrentDb* db);

// Where the data of db came from, for people: the database file, or the server's
// location without any password.
QString DatabaseDescription(const clsCurrentDb& db);
// The same of the program's connection; empty without one.
QString DatabaseDescription();
