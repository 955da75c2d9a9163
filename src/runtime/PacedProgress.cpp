/*
 * Reports that arrive within a frame of the last one passed on overwrite a single kept slot.
 */
#include "runtime/PacedProgress.h"

#include "base/Clock.h"

void PacedProgress::Report(const char* detail, int percentage) {
    const uint64_t now = ClockNow();
    // With reports at 0, 10 and 40 ms, the first is posted, the second is kept, and the third is
    // posted and clears the kept one.
    if (passedOnce_ && now - passedAt_ < kFrameMs) {
        kept_ = true;
        detail_.Assign(detail);
        percentage_ = percentage;
        return;
    }
    passedOnce_ = true;
    passedAt_ = now;
    kept_ = false;
    post_(detail, percentage);
}

void PacedProgress::Flush() {
    if (!kept_) return;
    kept_ = false;
    passedAt_ = ClockNow();
    post_(detail_.Text(), percentage_);
}
