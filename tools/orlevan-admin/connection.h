#pragma once

#include <QSqlDatabase>
#include <QString>

// The absolute path of an existing database file named on the command line, or a server
// location as given; throws CommandError for a missing name, a missing file or a folder.
QString ExistingDatabaseFile(const QString& command, const QString& path);

// One connection of its own to an existing file or a server, read-write; closed and
// removed again when the command ends. A file that is not a database, or one that another program
// holds locked, is refused with its reason.
class Connection {
public:
    explicit Connection(const QString& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase database() const;

private:
    static void release();
    void upgrade(const QString& path);
};
