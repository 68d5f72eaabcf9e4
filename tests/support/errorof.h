#pragma once

#include "platform/dberror.h"

#include <QString>
#include <functional>

// What a call told the user when it failed: the DbError's text, or NoError when it did
// not throw (a text no real message has, so comparing against an expected message or
// against NoError both fail when the call behaves otherwise).
inline const QString NoError = QStringLiteral("<no error>");

inline QString ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DbError& e) {
        return e.text();
    }
    return NoError;
}
