#pragma once
#include <vector>

#include "support/ScopedClock.h"

// Records the pauses the code under test asks the clock for instead of
// spending them, from construction to destruction; workers may record while
// the test reads.
class PauseRecorder {
public:
    PauseRecorder();
    ~PauseRecorder();
    PauseRecorder(const PauseRecorder&) = delete;
    PauseRecorder& operator=(const PauseRecorder&) = delete;

    static void Clear();
    static std::vector<unsigned> Pauses();

private:
    ScopedClock clock_;
};
