/*
 * Owns the database connection and registers it as the program's current one for as long as it is
 * held.
 */
#include "data/workspace.h"

#include "data/currentdb.h"
#include "data/datafolder.h"

Workspace::Workspace(std::unique_ptr<clsCurrentDb> db, QObject* parent)
    : QObject(parent), m_db(std::move(db)) {
    UseAsCurrentDb(m_db.get());
}

Workspace::Workspace(std::unique_ptr<clsCurrentDb> db, const QString& userName, UserLevel level,
                     QObject* parent)
    : Workspace(std::move(db), parent) {
    m_session.logIn(userName, level);
}

QString Workspace::imageDir() const {
    return ImageDirFor(m_db->path());
}

void Workspace::closeDatabase() {
    // Unregistered before it is replaced below, which destroys it, so no pointer to a dead
    // connection stays current. A different connection made current meanwhile is left alone.
    if (CurrentDbIs(m_db.get()))
        UseAsCurrentDb(nullptr);
    m_db = std::make_unique<clsCurrentDb>(QString()); // no location: every use refused
}

Workspace::~Workspace() {
    if (CurrentDbIs(m_db.get()))
        UseAsCurrentDb(nullptr);
}
