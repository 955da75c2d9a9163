#include "base/RetrySleep.h"

#include <windows.h>

#include <atomic>

static void RealSleep(unsigned milliseconds) { Sleep(milliseconds); }

static std::atomic<RetrySleepFunction> g_sleep{RealSleep};

void SetRetrySleep(RetrySleepFunction sleep) { g_sleep.store(sleep ? sleep : RealSleep); }

void RetrySleep(unsigned milliseconds) { g_sleep.load()(milliseconds); }

bool AttemptWithPatience(bool (*attempt)(const char* path), const char* path, bool& retryOnce) {
    return AttemptWithPatience([attempt, path] { return attempt(path); }, retryOnce);
}
