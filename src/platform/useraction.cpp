/*
 * Numbers user actions and holds back work until the outermost one ends, using one shared depth
 * counter, serial and queue without locking, so calls must stay on one thread.
 */
#include "platform/useraction.h"

#include <vector>

namespace {

struct Actions {
    int depth = 0;
    quint64 serial = 0;
    std::vector<std::function<void()>> atEnd;
};

Actions& actions() {
    static Actions a;
    return a;
}

} // namespace

UserActionScope::UserActionScope() {
    Actions& a = actions();
    // Only the outermost scope takes a new number. The first is 1, which leaves 0 to mean no
    // action.
    if (a.depth++ == 0)
        ++a.serial;
}

UserActionScope::~UserActionScope() {
    Actions& a = actions();
    if (--a.depth > 0)
        return;
    std::vector<std::function<void()>> pending;
    // Emptied before the calls, since a callback may open a scope of its own, whose end would
    // otherwise run the same queue again.
    pending.swap(a.atEnd);
    for (auto& f : pending)
        f();
}

quint64 CurrentUserAction() {
    const Actions& a = actions();
    return a.depth > 0 ? a.serial : 0;
}

void AtUserActionEnd(std::function<void()> f) {
    if (actions().depth == 0) {
        f();
        return;
    }
    actions().atEnd.push_back(std::move(f));
}
