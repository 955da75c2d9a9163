#pragma once
#include <cstdint>

// The program's clock: every wait that a test must be able to skip (the
// retries for locked files, the pause loop of the tasks, the pauses of the
// requests and of the environment's progress) and the reading of the time
// that the requests' deadlines are measured on. One clock, so that a test
// replaces it once and sees every wait of the code it drives.
class Clock {
public:
    virtual ~Clock() = default;
    // Waits this many milliseconds.
    virtual void Sleep(unsigned milliseconds);
    // Milliseconds since some fixed start, never going back.
    virtual uint64_t Now();
};

// Waits and readings through the clock in force.
void ClockSleep(unsigned milliseconds);
uint64_t ClockNow();

// Puts clock in place of the one in force and returns that one; null
// returns to the system's. Workers may read the clock at any time, so a
// replacement must outlive every thread that may still use it.
Clock* ReplaceClock(Clock* clock);
