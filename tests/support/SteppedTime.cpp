/*
 * Puts in force a clock that starts at 0 each time. Each reading returns the time and then adds
 * the step, so a step of 10 reads 0, 10, 20. Advance moves the time by hand.
 */
#include "support/SteppedTime.h"

#include <atomic>

namespace {
std::atomic<uint64_t> g_now{0};
std::atomic<unsigned> g_step{0};

class SteppingClock : public Clock {
public:
    uint64_t Now() override { return g_now.fetch_add(g_step.load()); }
};
SteppingClock g_steppingClock;

Clock& SteppingFrom(unsigned stepMs) {
    g_now = 0;
    g_step = stepMs;
    return g_steppingClock;
}
}  // namespace

SteppedTime::SteppedTime(unsigned stepMs) : clock_(SteppingFrom(stepMs)) {}

SteppedTime::~SteppedTime() = default;

void SteppedTime::Advance(uint64_t milliseconds) { g_now += milliseconds; }
