// The resume after a reboot as the registry shows it: the counter and the
// RunOnce value before and after a registration at start and a shutdown.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/Controller.h"
#include "base/Registry.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "runtime/RunLog.h"
#include "support/ImportPatch.h"
#include "support/RunLogs.h"
#include "support/SharedResourceLock.h"
#include "support/TestFolder.h"

namespace {

// Name of the RunOnce value that SetState plants and removes and the cases expect.
const char kValue[] = "kestrovane Updater";
using e2e::kAbsent;  // no counter value

struct State {
    int count;          // kAbsent: no value
    const char* entry;  // nullptr: no RunOnce value
};

// Both values are deleted first so each case starts from exactly its own state, whatever the
// previous case left.
void SetState(const State& state) {
    DeleteRegistryEntry(HKEY_CURRENT_USER, kClientRuntimeKey, "RebootRequired");
    DeleteRegistryEntry(HKEY_CURRENT_USER, kRunOnceKey, kValue);
    if (state.count != kAbsent) {
        // The count is stored as a DWORD, so -1 is written as 4294967295.
        WriteRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "RebootRequired", static_cast<uint32_t>(state.count));
    }
    if (state.entry) WriteRegistryString(HKEY_CURRENT_USER, kRunOnceKey, kValue, state.entry);
}

std::string BatchPath() {
    std::string module = GetModulePath().Text();
    // rfind + 1 keeps the trailing backslash, so the batch sits beside the test's module.
    return module.substr(0, module.rfind('\\') + 1) + "tolvekUpdater.bat";
}

// The registry values and the batch file are shared by every test process, so a named lock runs
// one case at a time; TearDown leaves neither value nor file behind.
class Resume : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lock_.Acquire("Local\\UpdaterResumeTests"));
        DeleteFileA(BatchPath().c_str());
    }
    void TearDown() override {
        SetState({kAbsent, nullptr});
        DeleteFileA(BatchPath().c_str());
    }
    SharedResourceLock lock_;
};

// Per the table, only count 1 with a non-empty entry keeps both values; count 0 survives without
// its entry, an empty entry survives without its count, and every other state loses both.
TEST_F(Resume, ShutdownKeepsOnlyAPendingFirstResume) {
    struct Case {
        State before;
        int count;
        const char* entry;
    } cases[] = {
        {{-1, "\"x.bat\""}, kAbsent, "<absent>"},
        {{0, "\"x.bat\""}, 0, "<absent>"},
        {{kAbsent, "\"x.bat\""}, kAbsent, "<absent>"},
        {{1, "\"x.bat\""}, 1, "\"x.bat\""},
        {{1, nullptr}, kAbsent, "<absent>"},
        {{1, ""}, kAbsent, ""},
        {{2, "\"x.bat\""}, kAbsent, "<absent>"},
        {{5, nullptr}, kAbsent, "<absent>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before.count) + " " + (c.before.entry ? c.before.entry : "(none)"));
        SetState(c.before);
        TheController().CleanupResume();
        EXPECT_EQ(c.count, e2e::RebootCounter());
        EXPECT_EQ(c.entry, e2e::ResumeEntry());
    }
}

// Each registration moves the count from absent to 1 or from 1 to 2 and writes the quoted batch
// path; at 2 or -1 the counter is removed and nothing is registered, and a pending entry leaves
// the count and entry unchanged.
TEST_F(Resume, RegistrationCountsUpToTwoAndLeavesAPendingEntryAlone) {
    const std::string registered = "\"" + BatchPath() + "\"";
    struct Case {
        State before;
        int count;
        std::string entry;
        bool batchWritten;
    } cases[] = {
        {{kAbsent, nullptr}, 1, registered, true},
        {{1, nullptr}, 2, registered, true},                  // the logon ran the first resume
        {{2, nullptr}, kAbsent, "<absent>", false},           // a third one is not registered
        {{1, "\"other.bat\""}, 1, "\"other.bat\"", false},    // pending: left alone
        {{-1, nullptr}, kAbsent, "<absent>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before.count) + " " + (c.before.entry ? c.before.entry : "(none)"));
        // Deleted per case so a batch left by an earlier case cannot pass as written.
        DeleteFileA(BatchPath().c_str());
        SetState(c.before);
        TheController().RegisterResume();
        EXPECT_EQ(c.count, e2e::RebootCounter());
        EXPECT_EQ(c.entry, e2e::ResumeEntry());
        EXPECT_EQ(c.batchWritten, !ReadFileBytes(BatchPath()).empty());
        // Every case, even one that registers nothing, expects UpdatedTermsVersion to read "1".
        EXPECT_EQ("1", std::string(ReadRegistryString(HKEY_CURRENT_USER, kClientRuntimeKey, "UpdatedTermsVersion", "").Text()));
    }
}

// The reboot itself: ExitWindowsEx is recorded instead of called, since
// under Wine it ends every windowed program of the prefix.
UINT g_flags = 0;
DWORD g_reason = 0;
BOOL g_answer = TRUE;

// Stands in for ExitWindowsEx through the import patch, keeping its arguments; a FALSE answer sets
// ERROR_ACCESS_DENIED, which the failure line shows as err: 5.
BOOL WINAPI RecordExitWindows(UINT flags, DWORD reason) {
    g_flags = flags;
    g_reason = reason;
    if (!g_answer) SetLastError(ERROR_ACCESS_DENIED);
    return g_answer;
}

TEST(Reboot, RebootsForAnInstallationAndLogsItOrSaysWhyNot) {
    SharedResourceLock lock;
    // Same lock name as the run-log tests, since this case writes and deletes the shared log file.
    ASSERT_TRUE(lock.Acquire("Local\\UpdaterRunLogTests"));
    ImportPatch patch("user32.dll", "ExitWindowsEx", reinterpret_cast<const void*>(&RecordExitWindows));
    ASSERT_TRUE(patch.Applied());
    // The first line fixes the log path, so Path is known; the file is then deleted so only this
    // test's lines are searched.
    RunLog::Instance().Log("Test", "reboot", "");  // names the log file
    const std::string log = RunLog::Instance().Path().Text();
    DeleteFileA(log.c_str());

    g_answer = TRUE;
    EXPECT_TRUE(TheController().Reboot());
    EXPECT_EQ(static_cast<UINT>(EWX_REBOOT), g_flags);
    EXPECT_EQ(0x80040002u, g_reason);
    EXPECT_NE(std::string::npos, ReadFileBytes(log).find("[Reboot] ExitWindowsEx(EWX_REBOOT, 0x80040002) \n"))
        << ReadFileBytes(log);

    g_answer = FALSE;
    EXPECT_FALSE(TheController().Reboot());
    // The log file is not deleted between the two calls, so the success line is still there; the
    // search finds the failure line after it.
    EXPECT_NE(std::string::npos, ReadFileBytes(log).find("[Error] Reboot: ExitWindowsEx failed, err: 5 \n"))
        << ReadFileBytes(log);
    DeleteFileA(log.c_str());
}

}  // namespace
