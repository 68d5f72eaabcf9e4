/*
 * Keeps one program-wide Session, created on first use and reset by assignment.
 */
#include "data/session.h"

Session& session() {
    static Session s;
    return s;
}

void ResetSession() {
    session() = Session{};
}
