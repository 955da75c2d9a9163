#pragma once
#include <cstdint>
#include <functional>
#include <utility>

#include "base/SString.h"

// A worker's per-item progress, passed on at most about 30 times a second:
// no window shows more, and every posted message costs the worker a round
// trip through the window system however fast the items go by. A report
// that falls between two frames is kept, and Flush passes the last one on,
// so the final state is always shown.
class PacedProgress {
public:
    using Post = std::function<void(const char* detail, int percentage)>;
    static const unsigned kFrameMs = 33;

    explicit PacedProgress(Post post) : post_(std::move(post)) {}

    // Passes the report on when a frame has gone by since the last one
    // passed on (the first at once); keeps it otherwise.
    void Report(const char* detail, int percentage);
    // Passes on the kept report, if any.
    void Flush();

private:
    Post post_;
    bool passedOnce_ = false;
    uint64_t passedAt_ = 0;
    bool kept_ = false;
    SString detail_;
    int percentage_ = 0;
};
