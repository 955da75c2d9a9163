/*
 * Tests the trace facility, whose global state, reached through updaterLog(), holds the sink,
 * level mask, nesting depth, lock and stored records. A call is checked against the mask,
 * formatted and handed to the sink. The fixture installs CaptureSink, which copies each delivered
 * line into g_captured, and turns on every level. It puts back the previous sink and mask and
 * resets depth, lock and records, so no test leaves its settings to another. The tests cover level
 * names, masking, whether arguments are read, truncation, a null format, indentation, locking,
 * line formatting and the storing sink.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/Trace.h"

namespace {

// The strings are copied so a test can inspect a line after the call returns, without depending on
// how long the sink's pointers stay valid.
struct Captured {
    uint32_t level;
    std::string context, operation, message;
};

std::vector<Captured> g_captured;

void CaptureSink(uint32_t level, const char* context, const char* operation, const char* message) {
    g_captured.push_back({level, context, operation, message});
}

class Trace : public testing::Test {
protected:
    // The setters return the values they replace; sink and mask are kept from here for TearDown.
    void SetUp() override {
        g_captured.clear();
        previousSink_ = updaterLog_SetSink(CaptureSink);
        previousMask_ = updaterLog_SetLevelMask(kTraceAllLevels);
    }
    // Depth, lock and records are reset to fixed values rather than restored, because their
    // previous values are not kept.
    void TearDown() override {
        updaterLog_SetSink(previousSink_);
        updaterLog_SetLevelMask(previousMask_);
        updaterLog_SetDepth(0);
        updaterLog_SetLock(nullptr, nullptr);
        updaterLog_ClearRecords();
    }

private:
    TraceSink previousSink_ = nullptr;
    uint32_t previousMask_ = 0;
};

// The fixture restores what it changes, so this holds in any test order.
TEST(TraceDefaults, DebuggerSinkAndInitialMask) {
    // This test does not use the fixture, so it sees the defaults. 62 is 2|4|8|16|32, the Fatal to
    // Info bits of the name table, and 510 sets every bit from 2 to 256. The second setter call
    // returns 510 and puts 62 back.
    EXPECT_EQ(&updaterLog_DebuggerSink, updaterLog().sink);
    EXPECT_EQ(62u, updaterLog().mask.load());
    EXPECT_EQ(0, updaterLog().depth);
    EXPECT_EQ(62u, updaterLog_SetLevelMask(510));
    EXPECT_EQ(510u, updaterLog_SetLevelMask(62));
}

// Each level is a single bit from 2 to 256 with a name padded with dots to nine characters. 0, 1,
// the two-bit value 12 (4|8) and 512 match no level and read "None.....".
TEST_F(Trace, LevelNamesAreNineCharacters) {
    const struct {
        uint32_t level;
        const char* name;
    } cases[] = {
        {2, "Fatal...."},   {4, "Error...."},   {8, "Warning.."}, {16, "Debug...."},
        {32, "Info....."},  {64, "Verbose.."},  {128, "Trace...."}, {256, "VVerbose."},
        {0, "None....."},   {1, "None....."},   {12, "None....."}, {512, "None....."},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.name, updaterLog_LevelName(c.level)) << c.level;
        EXPECT_EQ(9u, std::strlen(updaterLog_LevelName(c.level)));
    }
}

TEST_F(Trace, MaskSelectsErrorsAndWarnings) {
    const struct {
        uint32_t mask;
        std::vector<uint32_t> delivered;
    } cases[] = {
        {0, {}},
        {kTraceError, {kTraceError}},
        {kTraceWarning, {kTraceWarning}},
        {kTraceInitialMask, {kTraceError, kTraceWarning}},
        {~(kTraceError | kTraceWarning), {}},
    };
    // Every case sends one error and then one warning; the delivered levels show exactly which
    // ones the mask let through.
    for (const auto& c : cases) {
        g_captured.clear();
        updaterLog_SetLevelMask(c.mask);
        updaterLog_Error("Http", "Send", "code %d", 5);
        updaterLog_Warning("Http", "Send", "code %d", 6);
        std::vector<uint32_t> levels;
        for (const Captured& line : g_captured) levels.push_back(line.level);
        EXPECT_EQ(c.delivered, levels) << "mask " << c.mask;
    }
    updaterLog_SetLevelMask(kTraceAllLevels);
    g_captured.clear();
    updaterLog_Error("HttpClient", "Open", "failed: %s (%d)", "timeout", 12002);
    ASSERT_EQ(1u, g_captured.size());
    EXPECT_EQ("HttpClient", g_captured[0].context);
    EXPECT_EQ("Open", g_captured[0].operation);
    EXPECT_EQ("failed: timeout (12002)", g_captured[0].message);
}

int g_guardHits = 0;

// Counts guard-page hits and lets the faulting read resume; any other exception is passed on to
// the next handler.
LONG CALLBACK CountGuardHit(EXCEPTION_POINTERS* info) {
    if (info->ExceptionRecord->ExceptionCode != STATUS_GUARD_PAGE_VIOLATION) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    ++g_guardHits;  // the system clears the guard, so the read can go on
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The string sits on a guard page, so the first read of it raises an exception the handler counts.
// A masked call must return before formatting; otherwise the count becomes 1.
TEST_F(Trace, MaskedCallDoesNotReadItsArguments) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    char* page = static_cast<char*>(
        VirtualAlloc(nullptr, system.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(nullptr, page);
    // The text is written before the guard is set, so the setup itself counts no hit.
    std::strcpy(page, "argument");
    DWORD previous = 0;
    ASSERT_TRUE(VirtualProtect(page, system.dwPageSize, PAGE_READWRITE | PAGE_GUARD, &previous));
    void* handler = AddVectoredExceptionHandler(1, CountGuardHit);
    ASSERT_NE(nullptr, handler);
    g_guardHits = 0;

    updaterLog_SetLevelMask(kTraceError);
    updaterLog_Warning("Ctx", "Op", "%s", page);
    EXPECT_EQ(0, g_guardHits);
    EXPECT_TRUE(g_captured.empty());

    // The same call with warnings on does read the text: the probe works.
    updaterLog_SetLevelMask(kTraceWarning);
    updaterLog_Warning("Ctx", "Op", "%s", page);
    // The guard is cleared by the first touch, so a full read of the text still counts exactly one
    // hit.
    EXPECT_EQ(1, g_guardHits);
    ASSERT_EQ(1u, g_captured.size());
    EXPECT_EQ("argument", g_captured[0].message);

    RemoveVectoredExceptionHandler(handler);
    VirtualFree(page, 0, MEM_RELEASE);
}

// The 3000 characters come out as a single line of 2047; the excess is dropped, not carried into a
// second line.
TEST_F(Trace, LongMessageIsCutAt2047Characters) {
    std::string text(3000, 'x');
    updaterLog_Error("Ctx", "Op", "%s", text.c_str());
    ASSERT_EQ(1u, g_captured.size());
    EXPECT_EQ(std::string(2047, 'x'), g_captured[0].message);
}

TEST_F(Trace, NullFormatWritesAWarningAboutItself) {
    // Written at level 8 even when warnings are masked: the record writer
    // does not look at the mask.
    updaterLog_SetLevelMask(kTraceError);
    const char* none = nullptr;
    updaterLog_Error("Ctx", "Op", none);
    ASSERT_EQ(1u, g_captured.size());
    // kTraceWarning is level 8, although the mask allows only errors.
    EXPECT_EQ(kTraceWarning, g_captured[0].level);
    EXPECT_EQ("updaterLog_Interface", g_captured[0].context);
    EXPECT_EQ("Info", g_captured[0].operation);
    EXPECT_EQ("format == 0", g_captured[0].message);
}

// Depth d indents by 2*(d-1) spaces for d of 1 or more: 1 gives 0, 2 gives 2 and 4 gives 6.
TEST_F(Trace, MissingContextReadsAsDashAndDepthIndents) {
    const struct {
        int32_t depth;
        const char* operation;
    } cases[] = {{0, "Op"}, {1, "Op"}, {2, "  Op"}, {4, "      Op"}};
    for (const auto& c : cases) {
        g_captured.clear();
        updaterLog_SetDepth(c.depth);
        updaterLog_Warning(nullptr, "Op", "m");
        ASSERT_EQ(1u, g_captured.size());
        EXPECT_EQ("-", g_captured[0].context);
        EXPECT_EQ(c.operation, g_captured[0].operation) << c.depth;
    }
    // Deep nesting stops at 512 spaces; the operation text stays within 1024 bytes.
    g_captured.clear();
    updaterLog_SetDepth(1000);
    std::string longName(2000, 'o');
    updaterLog_Warning("Ctx", longName.c_str(), "m");
    ASSERT_EQ(1u, g_captured.size());
    // Depth 1000 would indent 1998 spaces but is capped at 512. The name then fills 511
    // characters, so the operation is 1023 characters plus a terminator: 1024 bytes.
    EXPECT_EQ(std::string(512, ' ') + std::string(511, 'o'), g_captured[0].operation);
}

int g_locks = 0, g_unlocks = 0;

// The lambdas capture nothing, so they can be passed as plain function pointers, and they count
// through globals. The unlock checks that it runs while the lock is held.
TEST_F(Trace, WritesHoldTheInstalledLock) {
    g_locks = g_unlocks = 0;
    updaterLog_SetLock([] { ++g_locks; }, [] {
        EXPECT_EQ(g_locks, g_unlocks + 1);
        ++g_unlocks;
    });
    updaterLog_SetLevelMask(kTraceWarning);
    updaterLog_Error("Ctx", "Op", "masked");
    EXPECT_EQ(0, g_locks);
    updaterLog_Warning("Ctx", "Op", "written");
    EXPECT_EQ(1, g_locks);
    EXPECT_EQ(1, g_unlocks);

    // The built-in critical section replaces the test lock; this only checks that a write still
    // reaches the sink.
    updaterLog_UseCriticalSection();
    updaterLog_Warning("Ctx", "Op", "written");
    EXPECT_EQ(2u, g_captured.size());
}

// A line is the level name, context, operation and message, each followed by a space, then a
// newline; the return value is the length written.
TEST_F(Trace, DebuggerLineIsCutToItsBuffer) {
    char line[kTraceLineSize];
    size_t length = updaterLog_FormatLine(line, sizeof line, kTraceError, "Http", "Send", "lost");
    EXPECT_STREQ("Error.... Http Send lost \n", line);
    EXPECT_EQ(std::strlen(line), length);

    std::string message(2047, 'm');
    length = updaterLog_FormatLine(line, sizeof line, kTraceWarning, "Http", "Send", message.c_str());
    std::string expected = "Warning.. Http Send " + message;
    expected.resize(2047);
    EXPECT_EQ(2047u, length);
    EXPECT_EQ(expected, line);

    // The 8-byte buffer keeps 7 characters and the terminator, so "Fatal...." is cut to "Fatal..".
    char tiny[8];
    updaterLog_FormatLine(tiny, sizeof tiny, kTraceFatal, "Http", "Send", "x");
    EXPECT_STREQ("Fatal..", tiny);

    // The real sink must cope with the longest message (it goes to the debugger).
    updaterLog_SetSink(updaterLog_DebuggerSink);
    // There is no expectation here; the test passes if the debugger sink takes the 2047-character
    // message.
    updaterLog_Warning("Http", "Send", "%s", message.c_str());
}

// The storing sink links records in call order at updaterLog().records. It replaces CaptureSink,
// so g_captured must stay empty.
TEST_F(Trace, StoringSinkKeepsRecordsInOrder) {
    updaterLog_SetSink(updaterLog_StoreSink);
    updaterLog_Error("A", "One", "first %d", 1);
    updaterLog_Warning("B", "Two", "second");
    const TraceRecord* record = updaterLog().records;
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(kTraceError, record->level);
    EXPECT_STREQ("first 1", record->message.Text());
    record = record->next;
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(kTraceWarning, record->level);
    EXPECT_STREQ("B", record->context.Text());
    EXPECT_STREQ("Two", record->operation.Text());
    EXPECT_EQ(nullptr, record->next);
    updaterLog_ClearRecords();
    EXPECT_EQ(nullptr, updaterLog().records);
    EXPECT_TRUE(g_captured.empty());
}

}  // namespace
