#pragma once

class QSqlDatabase;

// Waiting for another program that holds the database locked. A statement that meets
// the lock waits; one user action (platform/useraction.h) waits once, LockWaitMs in all,
// with the busy cursor on meanwhile: once its time is spent, every later statement of the
// same action gives up at once, so the action ends with one message instead of waiting
// again at every query. Outside any action each statement waits on its own.
inline constexpr int LockWaitMs = 5000;

// Installs the wait on an SQLite connection (other drivers keep their own).
void InstallLockWait(const QSqlDatabase& db);

// While one lives, statements do not wait at all: for writes that may as well happen at
// a later time (an old password rehashed at login).
class NoLockWait {
public:
    NoLockWait();
    ~NoLockWait();
    NoLockWait(const NoLockWait&) = delete;
    NoLockWait& operator=(const NoLockWait&) = delete;
};
