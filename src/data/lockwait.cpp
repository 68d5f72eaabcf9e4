/*
 * Makes statements that meet a locked SQLite database try again for a limited time, counted per
 * user action. InstallLockWait registers onBusy on a connection; SQLite calls it at each busy
 * attempt. All connections share one WaitState, so the statements of an action draw on the same
 * clock.
 */
#include "data/lockwait.h"

#include "platform/useraction.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QThread>
#include <QVariant>
#include <algorithm>
#include <sqlite3.h>

namespace {

constexpr int SleepMs = 10;

int g_lockWaitMs = DefaultLockWaitMs;

struct WaitState {
    quint64 action = 0;   // the action the clock belongs to
    bool spent = false;   // that action has had its wait
    bool showing = false; // the busy cursor is on
    int noWait = 0;       // NoLockWait scopes alive
    QElapsedTimer clock;
};

WaitState& state() {
    static WaitState s;
    return s;
}

std::function<void(bool)>& observer() {
    static std::function<void(bool)> o;
    return o;
}

void tell(bool waiting) {
    if (const auto& o = observer())
        o(waiting);
}

void stopShowing() {
    WaitState& s = state();
    if (!s.showing)
        return;
    s.showing = false;
    tell(false);
}

// SQLite's busy handler: a nonzero result tries the statement again.
int onBusy(void*, int count) {
    WaitState& s = state();
    if (s.noWait > 0)
        return 0;
    const quint64 action = CurrentUserAction();
    // Outside an action, count 0 marks a statement's first busy call, so each one starts a fresh
    // clock.
    if (action == 0) {
        if (count == 0)
            s.clock.start();
    } else if (action != s.action || !s.clock.isValid()) {
        s.action = action;
        s.spent = false;
        s.clock.start();
    }
    const qint64 left = g_lockWaitMs - s.clock.elapsed();
    // The clock keeps running between statements: with 5000 ms, a statement blocked 4000 ms after
    // the action's first lock gets only 1000 ms.
    if ((action != 0 && s.spent) || left <= 0) {
        if (action != 0)
            s.spent = true;
        stopShowing();
        return 0;
    }
    if (action != 0 && !s.showing) {
        s.showing = true;
        tell(true);
        // Giving up may already have turned the cursor off; the showing flag then makes this later
        // call do nothing.
        AtUserActionEnd(stopShowing);
    }
    QThread::msleep(static_cast<unsigned long>(std::min<qint64>(SleepMs, left)));
    return 1;
}

} // namespace

int LockWaitMs() {
    return g_lockWaitMs;
}

void SetLockWaitMs(int ms) {
    g_lockWaitMs = std::max(ms, 0);
}

void SetLockWaitObserver(std::function<void(bool waiting)> o) {
    observer() = std::move(o);
}

void InstallLockWait(const QSqlDatabase& db) {
    if (!db.driver())
        return;
    const QVariant handle = db.driver()->handle();
    // The cast below is valid only for a handle of exactly this type, so other drivers are left
    // alone.
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    if (connection)
        sqlite3_busy_handler(connection, onBusy, nullptr);
}

NoLockWait::NoLockWait() {
    ++state().noWait;
}

NoLockWait::~NoLockWait() {
    --state().noWait;
}
