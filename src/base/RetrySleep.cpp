#include "base/RetrySleep.h"

#include <windows.h>

#include <atomic>
#include <initializer_list>

static void RealSleep(unsigned milliseconds) { Sleep(milliseconds); }

static std::atomic<RetrySleepFunction> g_sleep{RealSleep};

void SetRetrySleep(RetrySleepFunction sleep) { g_sleep.store(sleep ? sleep : RealSleep); }

void RetrySleep(unsigned milliseconds) { g_sleep.load()(milliseconds); }

bool AttemptWithPatience(bool (*attempt)(const char* path), const char* path, bool& retryOnce) {
    if (attempt(path)) return true;
    if (!retryOnce) return false;
    retryOnce = false;
    for (unsigned wait : {2000u, 10000u}) {
        RetrySleep(wait);
        if (attempt(path)) return true;
    }
    return false;
}
