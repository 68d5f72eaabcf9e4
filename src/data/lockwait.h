#pragma once

#include <functional>

class QSqlDatabase;

// Waiting for another program that holds the database locked. A statement that meets
// the lock waits; one user action (platform/useraction.h) waits once, LockWaitMs in all,
// with the busy cursor on meanwhile (the observer below): once its time is spent, every later
// statement of the same action gives up at once, so the action ends with one message instead of
// waiting again at every query. Outside any action each statement waits on its own.
inline constexpr int LockWaitMs = 5000;

// Told when an action's wait begins (true) and when it ends (false: given up, or the
// action over), once each per action: the busy cursor's moments. The program installs the
// busy cursor at start (ShowLockWait, forms/corenotices.h); without an observer nothing
// shows, and the wait is the same.
void SetLockWaitObserver(std::function<void(bool waiting)> observer);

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
