#pragma once
#include <initializer_list>

// The waits of the deleters' and the folder copy's retries for locked files.
// Tests replace the sleep so they can check the waits without spending them.
using RetrySleepFunction = void (*)(unsigned milliseconds);

// Null restores the real sleep.
void SetRetrySleep(RetrySleepFunction sleep);
void RetrySleep(unsigned milliseconds);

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
        RetrySleep(wait);
        if (attempt()) return true;
    }
    return false;
}
