#pragma once

#include "platform/dberror.h"
#include "platform/dialogs.h"
#include "platform/progress.h"
#include "platform/useraction.h"

#include <exception>
#include <utility>

// The event-handler boundary: runs the handler; a DbError or any other exception stops
// it and its own text is shown once (OK only, no icon, the application title). Returns
// true when the handler ran to its end. Nothing escapes into the event loop. Work the
// user stopped (WorkCancelled) ends the handler without a message. The handler is one
// user action (platform/useraction.h).
template <class Handler> bool Guarded(Handler&& handler, const QString& title = AppTitle) {
    const UserActionScope action;
    try {
        std::forward<Handler>(handler)();
        return true;
    } catch (const WorkCancelled&) {
    } catch (const DbError& e) {
        Dialogs().message(e.text(), 0, title);
    } catch (const std::exception& e) {
        Dialogs().message(QString::fromUtf8(e.what()), 0, title);
    } catch (...) {
        Dialogs().message(QStringLiteral("发生未知错误"), 0, title);
    }
    return false;
}
