/*
 * Gives HTTP tests a clock that records each requested sleep instead of sleeping, so a test can
 * check a client's pauses without waiting for them. All recorders share one list guarded by a
 * mutex, and constructing a recorder empties that list.
 */
#include "support/HttpTestSupport.h"

#include <mutex>

namespace {
std::mutex g_lock;
std::vector<unsigned> g_pauses;

class PauseRecordingClock : public Clock {
public:
    void Sleep(unsigned milliseconds) override {
        std::lock_guard<std::mutex> hold(g_lock);
        g_pauses.push_back(milliseconds);
    }
};
PauseRecordingClock g_recordingClock;

Clock& ClearedRecordingClock() {
    HttpPauseRecorder::Clear();
    return g_recordingClock;
}
}  // namespace

// The clock reference is bound through ClearedRecordingClock, so the shared list is emptied before
// the recorder is used.
HttpPauseRecorder::HttpPauseRecorder() : clock_(ClearedRecordingClock()) {}

HttpPauseRecorder::~HttpPauseRecorder() = default;

void HttpPauseRecorder::Clear() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_pauses.clear();
}

std::vector<unsigned> HttpPauseRecorder::Pauses() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_pauses;
}
