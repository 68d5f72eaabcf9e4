#pragma once

#include <QtGlobal>
#include <functional>

// One user action: an event handler from its start to its end (Guarded opens one). What
// should happen once per action, such as waiting for another program's lock on the
// database, tells actions apart by their number. Scopes nest; the outermost one counts.
class UserActionScope {
public:
    UserActionScope();
    ~UserActionScope();
    UserActionScope(const UserActionScope&) = delete;
    UserActionScope& operator=(const UserActionScope&) = delete;
};

// The number of the running action, or 0 outside any.
quint64 CurrentUserAction();

// Runs f when the running action ends (at once when none runs).
void AtUserActionEnd(std::function<void()> f);
