#pragma once

#include "data/permissions.h"
#include "data/session.h"

#include <QObject>
#include <QString>
#include <memory>

class clsCurrentDb;

// What a window works with: the database connection, opened at start, and the session of
// the user who logged in (their level, what they may do, the current fabric). The login
// makes it; every window receives it, or the part it needs, when it is made.
//
// The workspace owns the connection: it is the program's connection (CurrentDb()) from the
// time the workspace is made, for the shared functions that are handed none, and it is
// closed when the workspace goes.
class Workspace : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Workspace)

public:
    // db: an opened connection (one that failed to open answers every use with its reason).
    explicit Workspace(std::unique_ptr<clsCurrentDb> db, QObject* parent = nullptr);
    Workspace(std::unique_ptr<clsCurrentDb> db, const QString& userName, UserLevel level,
              QObject* parent = nullptr);
    ~Workspace() override;

    clsCurrentDb& db() const { return *m_db; }
    Session& session() { return m_session; }
    const Session& session() const { return m_session; }
    bool may(Permission permission) const { return m_session.may(permission); }
    // The database's image folder, tu beside it (datafolder.h, ImageDirFor).
    QString imageDir() const;
    // Closes the connection as the program ends; a later use is refused (DbError).
    void closeDatabase();

private:
    std::unique_ptr<clsCurrentDb> m_db;
    Session m_session;
};
