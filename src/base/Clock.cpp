/*
 * Routes every wait and time reading through one atomically swappable clock pointer, which starts
 * at a built-in clock that forwards to Sleep and GetTickCount64.
 */
#include "base/Clock.h"

#include <windows.h>

#include <atomic>

namespace {
Clock g_systemClock;
std::atomic<Clock*> g_clock{&g_systemClock};
}  // namespace

void Clock::Sleep(unsigned milliseconds) { ::Sleep(milliseconds); }

uint64_t Clock::Now() { return GetTickCount64(); }

void ClockSleep(unsigned milliseconds) { g_clock.load()->Sleep(milliseconds); }

uint64_t ClockNow() { return g_clock.load()->Now(); }

Clock* ReplaceClock(Clock* clock) {
    Clock* previous = g_clock.exchange(clock ? clock : &g_systemClock);
    // The built-in clock is reported as null, matching what ReplaceClock accepts.
    return previous == &g_systemClock ? nullptr : previous;
}
