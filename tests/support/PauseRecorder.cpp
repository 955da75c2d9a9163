/*
 * Puts in force a clock whose Sleep adds the asked milliseconds to one mutex-guarded list and does
 * not wait. Construction clears the list before that clock takes over, and Pauses returns a copy
 * of the list.
 */
#include "support/PauseRecorder.h"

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
    PauseRecorder::Clear();
    return g_recordingClock;
}
}  // namespace

PauseRecorder::PauseRecorder() : clock_(ClearedRecordingClock()) {}

PauseRecorder::~PauseRecorder() = default;

void PauseRecorder::Clear() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_pauses.clear();
}

std::vector<unsigned> PauseRecorder::Pauses() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_pauses;
}
