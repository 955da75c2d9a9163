/*
 * Routes developer trace lines from updaterLog_Error and updaterLog_Warning to a replaceable sink
 * held in the one global g_trace. Each call checks its level against the mask, formats into a
 * 2048-byte buffer and hands the line to Write. Write takes the installed lock, indents the
 * operation by depth and calls the sink. The debugger sink prints the line, while the storing sink
 * appends it to g_trace's record list, which ClearRecords and the destructor free. Until
 * updaterLog_SetLock or updaterLog_UseCriticalSection installs a lock, Write, the sink swap and
 * ClearRecords run without one.
 */
#include "runtime/Trace.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

static updaterLog_Interface g_trace(updaterLog_DebuggerSink);

updaterLog_Interface& updaterLog() { return g_trace; }

updaterLog_Interface::~updaterLog_Interface() {
    while (records) {
        TraceRecord* next = records->next;
        delete records;
        records = next;
    }
    lastRecord = nullptr;
}

void updaterLog_Interface::Write(uint32_t level, const char* context, const char* operation,
                                 const char* message) {
    // Drops 0, 1 and everything above VVerbose. Values in between that are not a single bit, such
    // as 3, still reach the sink and print as "None.....".
    if (level <= 1 || level > kTraceVVerbose) return;
    if (lock) lock();
    if (!context) context = "-";
    if (!message) message = "-";

    char operationText[1024];
    size_t used = 0;
    // Depth 3 gives four spaces; the cap at 512 leaves at least 511 bytes for the operation name.
    if (depth > 1) {
        size_t indent = 2 * static_cast<size_t>(depth - 1);
        used = indent < 512 ? indent : 512;
        std::memset(operationText, ' ', used);
    }
    const char* name = operation ? operation : "";
    size_t nameLength = std::strlen(name);
    // The name is cut to what fits after the indent, keeping one byte for the terminator.
    if (nameLength > sizeof operationText - 1 - used) nameLength = sizeof operationText - 1 - used;
    std::memcpy(operationText + used, name, nameLength);
    operationText[used + nameLength] = '\0';

    if (sink) sink(level, context, operationText, message);
    if (unlock) unlock();
}

static void WriteFormatted(uint32_t level, const char* context, const char* operation,
                           const char* format, va_list args) {
    // A null format sends a warning straight to Write, which does not look at the mask.
    if (!format) {
        g_trace.Write(kTraceWarning, "updaterLog_Interface", "Info", "format == 0");
        return;
    }
    char message[kTraceLineSize];
    std::vsnprintf(message, sizeof message, format, args);
    message[sizeof message - 1] = '\0';  // some C libraries leave a cut text unterminated
    g_trace.Write(level, context, operation, message);
}

void updaterLog_Error(const char* context, const char* operation, const char* format, ...) {
    // The mask is checked before va_start, so a masked level costs no formatting.
    if (!(g_trace.mask.load() & kTraceError)) return;
    va_list args;
    va_start(args, format);
    WriteFormatted(kTraceError, context, operation, format, args);
    va_end(args);
}

void updaterLog_Warning(const char* context, const char* operation, const char* format, ...) {
    if (!(g_trace.mask.load() & kTraceWarning)) return;
    va_list args;
    va_start(args, format);
    WriteFormatted(kTraceWarning, context, operation, format, args);
    va_end(args);
}

uint32_t updaterLog_SetLevelMask(uint32_t mask) { return g_trace.mask.exchange(mask); }

void updaterLog_SetLock(TraceLockOperation lock, TraceLockOperation unlock) {
    g_trace.lock = lock;
    g_trace.unlock = unlock;
}

static CRITICAL_SECTION* TraceSection() {
    // Never destroyed: a worker may still trace while the process exits.
    static CRITICAL_SECTION* section = [] {
        static CRITICAL_SECTION storage;
        InitializeCriticalSection(&storage);
        return &storage;
    }();
    return section;
}

void updaterLog_UseCriticalSection() {
    // Captureless lambdas convert to the plain function pointers the lock pair takes.
    updaterLog_SetLock([] { EnterCriticalSection(TraceSection()); },
                       [] { LeaveCriticalSection(TraceSection()); });
}

TraceSink updaterLog_SetSink(TraceSink sink) {
    // The swap happens under the lock, so a Write already inside it finishes with the old sink.
    if (g_trace.lock) g_trace.lock();
    TraceSink previous = g_trace.sink;
    g_trace.sink = sink;
    if (g_trace.unlock) g_trace.unlock();
    return previous;
}

void updaterLog_SetDepth(int32_t depth) { g_trace.depth = depth; }

const char* updaterLog_LevelName(uint32_t level) {
    switch (level) {
        case kTraceFatal: return "Fatal....";
        case kTraceError: return "Error....";
        case kTraceWarning: return "Warning..";
        case kTraceDebug: return "Debug....";
        case kTraceInfo: return "Info.....";
        case kTraceVerbose: return "Verbose..";
        case kTraceTrace: return "Trace....";
        case kTraceVVerbose: return "VVerbose.";
        default: return "None.....";
    }
}

size_t updaterLog_FormatLine(char* buffer, size_t size, uint32_t level, const char* context,
                             const char* operation, const char* message) {
    if (!buffer || size == 0) return 0;
    const char* parts[] = {updaterLog_LevelName(level), " ", context, " ", operation, " ",
                           message, " ", "\n"};
    size_t used = 0;
    for (const char* part : parts) {
        if (!part) part = "";
        size_t length = std::strlen(part);
        // Each part gets only the room left. With size 8 and level Error, "Error...." is cut to
        // "Error..", every later part to nothing, and 7 is returned.
        if (length > size - 1 - used) length = size - 1 - used;
        std::memcpy(buffer + used, part, length);
        used += length;
    }
    buffer[used] = '\0';
    return used;
}

void updaterLog_DebuggerSink(uint32_t level, const char* context, const char* operation,
                             const char* message) {
    char line[kTraceLineSize];
    // A line longer than 2047 characters is cut and loses its newline.
    updaterLog_FormatLine(line, sizeof line, level, context, operation, message);
    OutputDebugStringA(line);
}

void updaterLog_StoreSink(uint32_t level, const char* context, const char* operation,
                          const char* message) {
    // Takes no lock of its own and relies on Write calling it under the installed lock; a failed
    // allocation drops the line.
    TraceRecord* record = new (std::nothrow) TraceRecord;
    if (!record) return;
    record->level = level;
    record->context.Assign(context);
    record->operation.Assign(operation);
    record->message.Assign(message);
    // lastRecord makes each append constant time and keeps the list oldest first.
    if (g_trace.lastRecord) {
        g_trace.lastRecord->next = record;
    } else {
        g_trace.records = record;
    }
    g_trace.lastRecord = record;
}

void updaterLog_ClearRecords() {
    if (g_trace.lock) g_trace.lock();
    while (g_trace.records) {
        TraceRecord* next = g_trace.records->next;
        delete g_trace.records;
        g_trace.records = next;
    }
    // Reset so that the next stored record starts a new list instead of linking to a freed one.
    g_trace.lastRecord = nullptr;
    if (g_trace.unlock) g_trace.unlock();
}
