#include "support/HttpTestSupport.h"

#include <mutex>

namespace {
std::mutex g_lock;
std::vector<unsigned> g_pauses;

void RecordPause(unsigned milliseconds) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_pauses.push_back(milliseconds);
}
}  // namespace

HttpPauseRecorder::HttpPauseRecorder() {
    Clear();
    previous_ = SetHttpSleepFunction(RecordPause);
}

HttpPauseRecorder::~HttpPauseRecorder() { SetHttpSleepFunction(previous_); }

void HttpPauseRecorder::Clear() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_pauses.clear();
}

std::vector<unsigned> HttpPauseRecorder::Pauses() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_pauses;
}
