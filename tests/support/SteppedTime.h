#pragma once
#include <cstdint>

#include "support/ScopedClock.h"

// Puts a clock in force whose time moves only when it is read or moved by
// the test: each reading moves it on by the step, and a step of 0 stops it.
// A test decides so which of a worker's paced progress reports fall into a
// new frame: a step of a frame or more lets every report through. Waits are
// the system's.
class SteppedTime {
public:
    explicit SteppedTime(unsigned stepMs);
    ~SteppedTime();
    SteppedTime(const SteppedTime&) = delete;
    SteppedTime& operator=(const SteppedTime&) = delete;

    void Advance(uint64_t milliseconds);

private:
    ScopedClock clock_;
};
