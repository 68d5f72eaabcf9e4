#pragma once

#include <QtGlobal>
#include <unistd.h>

// Permissions do not bind the superuser: a test run as root drops to nobody meanwhile.
class Unprivileged {
public:
    Unprivileged()
        : m_dropped(::geteuid() == 0 && ::setegid(65534) == 0 && ::seteuid(65534) == 0) {}
    ~Unprivileged() {
        if (m_dropped && (::seteuid(0) != 0 || ::setegid(0) != 0))
            qFatal("cannot return to the superuser");
    }
    // Whether permissions bind now (false only for a superuser that could not drop).
    bool bound() const { return ::geteuid() != 0; }
    Unprivileged(const Unprivileged&) = delete;
    Unprivileged& operator=(const Unprivileged&) = delete;

private:
    bool m_dropped;
};
