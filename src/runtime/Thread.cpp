#include "runtime/Thread.h"

#include <cmath>
#include <cstdlib>
#include <exception>

#include "base/Clock.h"
#include "runtime/CarriedException.h"
#include "runtime/Trace.h"

bool Thread::Start() {
    HANDLE handle = CreateThread(nullptr, 0, &Thread::Routine, this, CREATE_SUSPENDED, nullptr);
    if (!handle) {
        updaterLog_Error("Thread", "Start", "CreateThread failed %d", static_cast<int>(GetLastError()));
        return false;
    }
    handle_.Reset(handle);
    // From here on the worker owns the object and may delete it at any time.
    ResumeThread(handle);
    return true;
}

DWORD WINAPI Thread::Routine(LPVOID parameter) {
    Thread* self = static_cast<Thread*>(parameter);
    try {
        self->Execute();
    } catch (...) {
        // A task reports failures through its result message; anything that
        // escapes anyway ends the run through the entry point's handler.
        CarryException(std::current_exception());
    }
    delete self;
    return 0;
}

void AsyncTask::WaitWhilePaused() const {
    while (IsPaused()) ClockSleep(333);
}

void AsyncTask::WaitWhilePausedUnlessCancelled() const {
    while (paused_->load() == kPaused) ClockSleep(333);
}

int ItemProgressPercent(int count, int total) {
    if (total < 1) return 0;
    double percent = static_cast<double>(count) / total * 100.0;
    if (std::isnan(percent) || percent < 0 || percent > 100) {
        return std::rand() * 100 / 32767;
    }
    return static_cast<int>(percent);
}
