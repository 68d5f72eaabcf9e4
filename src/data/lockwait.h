#pragma once

#include <functional>

class QSqlDatabase;

// Waiting for another program that holds the database locked. A statement that meets
// the lock waits; one user action (platform/useraction.h) waits once, LockWaitMs() in all,
// with the busy cursor on meanwhile (the observer below): once its time is spent, every later
// statement of the same action gives up at once, so the action ends with one message instead of
// waiting again at every query. Outside any action each statement waits on its own.
// On a server, a statement waits as long for a row another connection holds locked.
inline constexpr int DefaultLockWaitMs = 5000;

// The wait in milliseconds: DefaultLockWaitMs unless set otherwise (tests shorten it). A
// file's connections follow a change at once; a server connection takes the wait when
// it is opened.
int LockWaitMs();
void SetLockWaitMs(int ms);

// Told when an action's wait begins (true) and when it ends (false: given up, or the
// action over), once each per action: the busy cursor's moments. The program installs the
// busy cursor at start (ShowLockWait, forms/corenotices.h); without an observer nothing
// shows, and the wait is the same.
void SetLockWaitObserver(std::function<void(bool waiting)> observer);

// Installs the wait on an SQLite connection (a server's connections keep their own).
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
