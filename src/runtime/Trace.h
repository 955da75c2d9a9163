#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/SString.h"

// The developer trace: levelled lines for whoever watches the debugger
// output. A few low-level components (HTTP client, thread start, client
// control, update applier) write errors and warnings here; what support
// reads is the run log (RunLog.h). Never throws, never reports a failure.

// Levels are single bits of the mask.
enum TraceLevel : uint32_t {
    kTraceFatal = 2,
    kTraceError = 4,
    kTraceWarning = 8,
    kTraceDebug = 16,
    kTraceInfo = 32,
    kTraceVerbose = 64,
    kTraceTrace = 128,
    kTraceVVerbose = 256,
};

constexpr uint32_t kTraceInitialMask = 62;  // Fatal to Info
constexpr uint32_t kTraceAllLevels = 510;   // Fatal to VVerbose
constexpr size_t kTraceLineSize = 2048;     // message and output line buffers

using TraceSink = void (*)(uint32_t level, const char* context, const char* operation,
                           const char* message);
using TraceLockOperation = void (*)();

// A line kept by the storing sink (updaterLog_StoreSink).
struct TraceRecord {
    uint32_t level = 0;
    SString context;
    SString operation;
    SString message;
    TraceRecord* next = nullptr;
};

// The one process-wide trace. It is constant-initialised, so it can be used
// during the static initialisation of other files, and it frees its stored
// records at process exit.
struct updaterLog_Interface {
    TraceRecord* records = nullptr;  // stored records, oldest first
    int32_t depth = 0;               // indents operations by two spaces per level above 1
    TraceSink sink;
    TraceLockOperation lock = nullptr;
    TraceLockOperation unlock = nullptr;
    TraceRecord* lastRecord = nullptr;
    std::atomic<uint32_t> mask{kTraceInitialMask};

    constexpr explicit updaterLog_Interface(TraceSink initialSink) : sink(initialSink) {}
    ~updaterLog_Interface();
    updaterLog_Interface(const updaterLog_Interface&) = delete;
    updaterLog_Interface& operator=(const updaterLog_Interface&) = delete;

    // Hands one line to the sink under the installed lock; levels outside
    // Fatal..VVerbose are dropped. Does not look at the mask.
    void Write(uint32_t level, const char* context, const char* operation, const char* message);
};

updaterLog_Interface& updaterLog();

// Error (level 4) and warning (level 8). A level outside the mask returns
// before the arguments are formatted. The message is cut at 2047 characters.
void updaterLog_Error(const char* context, const char* operation, const char* format, ...)
    __attribute__((format(gnu_printf, 3, 4)));
void updaterLog_Warning(const char* context, const char* operation, const char* format, ...)
    __attribute__((format(gnu_printf, 3, 4)));

// Returns the previous mask.
uint32_t updaterLog_SetLevelMask(uint32_t mask);
void updaterLog_SetLock(TraceLockOperation lock, TraceLockOperation unlock);
// Installs a lock pair backed by a critical section of the trace's own.
void updaterLog_UseCriticalSection();
// Returns the previous sink; null drops every line.
TraceSink updaterLog_SetSink(TraceSink sink);
void updaterLog_SetDepth(int32_t depth);

// The printed name of a level: 9 characters padded with dots, "None....."
// for anything but a single known level bit.
const char* updaterLog_LevelName(uint32_t level);

// The initial sink: one formatted line to OutputDebugStringA.
void updaterLog_DebuggerSink(uint32_t level, const char* context, const char* operation,
                             const char* message);
// The debugger sink's line: "<level name> <context> <operation> <message> \n",
// each part cut to what still fits into size bytes with the terminator.
// Returns the length written.
size_t updaterLog_FormatLine(char* buffer, size_t size, uint32_t level, const char* context,
                             const char* operation, const char* message);

// The sink that keeps each line as a record of updaterLog().records instead.
void updaterLog_StoreSink(uint32_t level, const char* context, const char* operation,
                          const char* message);
void updaterLog_ClearRecords();
