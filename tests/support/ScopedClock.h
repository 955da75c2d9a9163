#pragma once
#include "base/Clock.h"

// Puts a test's clock in force for a scope and the one before it back at
// the end. Workers may still read the clock after the scope, so the test's
// clock is a static object.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) : previous_(ReplaceClock(&clock)) {}
    ~ScopedClock() { ReplaceClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};
