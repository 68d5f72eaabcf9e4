#pragma once

// The lock wait of the test programs that meet another program's lock: short, so that
// they do not spend seconds waiting for it; the wait's behaviour is the same at any length.

#include "data/lockwait.h"

inline constexpr int TestLockWaitMs = 200;

// Call in initTestCase, before any connection to a server is opened (a server connection
// takes the wait when it opens).
inline void UseShortLockWait() {
    SetLockWaitMs(TestLockWaitMs);
}
