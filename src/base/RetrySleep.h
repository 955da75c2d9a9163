#pragma once
#include <initializer_list>

#include "base/Clock.h"

// The deleters' patience with a locked file: when attempt fails and retryOnce
// is set, clears it (one patient retry per run), waits 2000 ms and tries
// again, then waits 10000 ms and tries a last time. True when an attempt
// succeeded.
bool AttemptWithPatience(bool (*attempt)(const char* path), const char* path, bool& retryOnce);

// The same patience for any attempt (a copy needs two paths).
template <class Attempt>
bool AttemptWithPatience(Attempt attempt, bool& retryOnce) {
    if (attempt()) return true;
    if (!retryOnce) return false;
    retryOnce = false;
    for (unsigned wait : {2000u, 10000u}) {
        ClockSleep(wait);
        if (attempt()) return true;
    }
    return false;
}
