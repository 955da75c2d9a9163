/*
 * Keeps the installed writer in an atomic, so setting and reading it may race safely; lines are
 * dropped while unset.
 */
#include "base/RunLogHook.h"

#include <atomic>

static std::atomic<RunLogWriter> g_writer{nullptr};

void SetRunLogWriter(RunLogWriter writer) { g_writer.store(writer); }

void WriteRunLog(const char* context, const char* text, const char* detail) {
    RunLogWriter writer = g_writer.load();
    if (writer) writer(context, text, detail);
}
