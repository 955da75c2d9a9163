#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "runtime/Messages.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "runtime/RunLog.h"
#include "runtime/Trace.h"
#include "support/SharedResourceLock.h"
#include "support/StandInPrograms.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"
#include "system/AsyncProgramStopper.h"
#include "system/VantrelControl.h"

// The stand-in client and assistant (tests/fakes) play the real programs:
// they are found by their windows, closed by their messages and started by
// the shell. The waits of 8, 10 and 20 seconds go through a replaced sleep
// that records each wait and, where a window is about to come or go, waits
// for that instead of the time.

using standin::Program;

namespace {

// Removes at most one trailing backslash, so "X\install dir\" becomes "X\install dir"; the
// expected folder= field is written this way.
std::string WithoutTrailingBackslash(std::string folder) {
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

std::string StartLine(Program program, const std::string& folder) {
    const bool client = program == Program::Client;
    return std::string("start ") + (client ? "client" : "assistant") + " module=" + folder +
           (client ? "tolvek.exe" : "tolvekAssistant.exe") + " folder=" + WithoutTrailingBackslash(folder);
}

// Holds one captured trace record. operator== lets EXPECT_EQ compare whole vectors of these, and
// PrintTo below prints them when a check fails.
struct TraceLine {
    uint32_t level;
    std::string context, operation, message;
    bool operator==(const TraceLine& other) const {
        return level == other.level && context == other.context && operation == other.operation &&
               message == other.message;
    }
};
// Every read, write or clear of g_traces, whether from the sink or from a test, takes this mutex.
std::mutex g_traceMutex;
std::vector<TraceLine> g_traces;

// Installed as the updater's sink in SetUp. It copies the C strings into std::string, so the
// captured lines stay valid after the call returns.
void CaptureTrace(uint32_t level, const char* context, const char* operation, const char* message) {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    g_traces.push_back({level, context, operation, message});
}

// Returns a copy taken under the lock, so the caller compares it without holding the mutex.
std::vector<TraceLine> Traces() {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    return g_traces;
}

// gtest finds this PrintTo by argument-dependent lookup and uses it to print TraceLine values in
// failure messages.
void PrintTo(const TraceLine& line, std::ostream* out) {
    *out << line.level << " " << line.context << " " << line.operation << " " << line.message;
}

}  // namespace

class ProgramControl : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(windowsLock_.Acquire(standin::kWindowsLock));
        ASSERT_TRUE(standin::EndAll()) << "stand-ins left from elsewhere";
        ASSERT_TRUE(folder_.Create());
        install_ = folder_.At("install dir\\");
        ASSERT_TRUE(CreateDirectoryA(install_.c_str(), nullptr));
        log_ = folder_.At("standin.log");
        standin::SetLog(log_);
        {
            std::lock_guard<std::mutex> lock(g_traceMutex);
            g_traces.clear();
        }
        previousSink_ = updaterLog_SetSink(CaptureTrace);
    }

    void TearDown() override {
        standin::EndAll();
        updaterLog_SetSink(previousSink_);
    }

    // The control's sleep: each wait is recorded; while a window is expected
    // to appear or go, it waits (for real, briefly) until one did.
    void TestSleep(unsigned milliseconds) {
        // Every call is recorded, whether or not it actually waits.
        waits_.push_back(milliseconds);
        // With expectChange_ false it returns at once, so polling a program that never closes
        // costs no real time.
        if (!expectChange_) return;
        // Snapshots both programs. The loop then returns as soon as either one appears or
        // disappears, waiting at most 5000 ms in 10 ms steps.
        const bool client = standin::IsRunning(Program::Client);
        const bool assistant = standin::IsRunning(Program::Assistant);
        for (int waited = 0; waited < 5000; waited += 10) {
            if (standin::IsRunning(Program::Client) != client ||
                standin::IsRunning(Program::Assistant) != assistant) {
                return;
            }
            Sleep(10);
        }
    }

    // The lambda captures this, so the control must not outlive the fixture.
    VantrelControl::SleepFunction Sleeper() {
        return [this](unsigned milliseconds) { TestSleep(milliseconds); };
    }

    void StartStandIns(bool client, bool assistant, bool ignoreStop, const std::string& from) {
        if (client) {
            ASSERT_TRUE(standin::Start(from + "tolvek.exe", folder_.Path(), ignoreStop));
        }
        if (assistant) {
            ASSERT_TRUE(standin::Start(from + "tolvekAssistant.exe", folder_.Path(), ignoreStop));
        }
    }

    std::vector<std::string> LogLines() const { return standin::LogLines(log_); }
    // Deleting the file lets the next LogLines call see only lines written afterwards; tests
    // expect no lines right after this.
    void ClearLog() { DeleteFileA(log_.c_str()); }

    // Waits for a line of the stand-ins' log.
    bool WaitForLogLine(const std::string& line) {
        for (int waited = 0; waited < 20000; waited += 20) {
            std::vector<std::string> lines = LogLines();
            if (std::find(lines.begin(), lines.end(), line) != lines.end()) return true;
            Sleep(20);
        }
        return false;
    }

    // Expected waits for a program that never changes: count entries of 500 ms each. For example,
    // Polls(56) covers 8 s for the client plus 20 s for both.
    std::vector<unsigned> Polls(size_t count) const { return std::vector<unsigned>(count, 500); }

    SharedResourceLock windowsLock_;
    TestFolder folder_;
    std::string install_;
    std::string log_;
    std::vector<unsigned> waits_;
    bool expectChange_ = true;

private:
    TraceSink previousSink_ = nullptr;
};

// Restore starts the client if it had run, otherwise the assistant if it had run. So "both"
// restarts only the client.
TEST_F(ProgramControl, StopsWhatRunsAndStartsAgainTheClientOrElseTheAssistant) {
    struct Case {
        const char* name;
        bool client, assistant;     // running before the stop
        bool restarted[2];          // client, assistant running after the restart
    };
    const Case cases[] = {
        {"both", true, true, {true, false}},
        {"only the client", true, false, {true, false}},
        {"only the assistant", false, true, {false, true}},
        {"neither", false, false, {false, false}},
    };
    standin::InstallInto(Program::Client, install_);
    standin::InstallInto(Program::Assistant, install_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(standin::EndAll());
        ClearLog();
        waits_.clear();
        StartStandIns(c.client, c.assistant, false, install_);
        // A fresh control for each case, since it keeps the running state that the stop saved.
        VantrelControl control(Sleeper());

        EXPECT_TRUE(control.SaveRunningStateAndTerminateAll(20));
        EXPECT_EQ(c.client, control.ClientWasRunning());
        EXPECT_EQ(c.assistant, control.AssistantWasRunning());
        EXPECT_FALSE(standin::IsRunning(Program::Client));
        EXPECT_FALSE(standin::IsRunning(Program::Assistant));
        std::vector<std::string> ended;
        // Only "end " lines are compared, and the client's must come before the assistant's.
        for (const std::string& line : LogLines()) {
            if (line.rfind("end ", 0) == 0) ended.push_back(line);
        }
        std::vector<std::string> expectedEnds;
        if (c.client) expectedEnds.push_back("end client");
        if (c.assistant) expectedEnds.push_back("end assistant");
        EXPECT_EQ(expectedEnds, ended);

        // Clearing the log between the stop and the restart leaves only the restart's start lines
        // to compare.
        ClearLog();
        EXPECT_TRUE(control.RestoreRunningState(install_.c_str()));
        EXPECT_EQ(c.restarted[0], standin::IsRunning(Program::Client));
        EXPECT_EQ(c.restarted[1], standin::IsRunning(Program::Assistant));
        // Started from the installation folder by its full path, in it.
        std::vector<std::string> expectedStarts;
        if (c.restarted[0]) expectedStarts.push_back(StartLine(Program::Client, install_));
        if (c.restarted[1]) expectedStarts.push_back(StartLine(Program::Assistant, install_));
        EXPECT_EQ(expectedStarts, LogLines());
        // With nothing running, neither the stop nor the restart may wait at all.
        if (!c.client && !c.assistant) {
            EXPECT_TRUE(waits_.empty()) << "nothing to wait for";
        }
    }
    // None of the four cases may trace anything.
    EXPECT_TRUE(Traces().empty());
}

// A program that ignores its close message makes the stop fail. The failure text names each
// program still running, and that same text is traced once at level 4.
TEST_F(ProgramControl, ProgramThatIgnoresItsMessageFailsTheStopAndIsNamed) {
    struct Case {
        const char* name;
        bool client, assistant;  // running, each ignoring its message
        const char* failure;
        size_t polls;  // 500 ms each: 16 for the client, 20 for the assistant, 40 for both
    };
    // For "client" there are 16 polls (8 s) waiting for the client alone, then 40 (20 s) for both:
    // 56 waits of 500 ms. For "both" there are 16 + 20 + 40 = 76.
    const Case cases[] = {
        {"client", true, false, "Failed to shut down active components\nVantrel still running", 16 + 40},
        {"assistant", false, true, "Failed to shut down active components\nAssistant still running",
         20 + 40},
        {"both", true, true,
         "Failed to shut down active components\nVantrel still running\nAssistant still running",
         16 + 20 + 40},
    };
    standin::InstallInto(Program::Client, install_);
    standin::InstallInto(Program::Assistant, install_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(standin::EndAll());
        ClearLog();
        {
            std::lock_guard<std::mutex> lock(g_traceMutex);
            g_traces.clear();
        }
        StartStandIns(c.client, c.assistant, true, install_);
        waits_.clear();
        expectChange_ = false;  // nothing will close
        VantrelControl control(Sleeper());
        // Receives the failure text through the pointer passed to the stop.
        SString failure;

        EXPECT_FALSE(control.SaveRunningStateAndTerminateAll(20, &failure));
        EXPECT_STREQ(c.failure, failure.Text());
        EXPECT_EQ(Polls(c.polls), waits_);
        EXPECT_EQ((std::vector<TraceLine>{{4, "VantrelControl", "SaveRunningStateAndTerminateAll", c.failure}}),
                  Traces());
        // Each was asked with its own message, and is still there.
        if (c.client) {
            EXPECT_TRUE(WaitForLogLine("ignored client"));
        }
        if (c.assistant) {
            EXPECT_TRUE(WaitForLogLine("ignored assistant"));
        }
        EXPECT_EQ(c.client, standin::IsRunning(Program::Client));
        EXPECT_EQ(c.assistant, standin::IsRunning(Program::Assistant));
    }
}

// A program that already runs counts as started. The call returns true without waiting, and no
// start line appears because no second instance is launched.
TEST_F(ProgramControl, StartLeavesARunningProgramAlone) {
    standin::InstallInto(Program::Client, install_);
    standin::InstallInto(Program::Assistant, install_);
    StartStandIns(true, true, false, install_);
    ClearLog();
    VantrelControl control(Sleeper());
    EXPECT_TRUE(control.StartClient(install_.c_str()));
    EXPECT_TRUE(control.StartAssistant(install_.c_str()));
    EXPECT_TRUE(waits_.empty());
    EXPECT_TRUE(LogLines().empty()) << "no second instance";
}

// A bare program name given to the shell is looked for in other folders
// too (the updater's own, the working folder, the search path); only the
// installation folder's program may start.
TEST_F(ProgramControl, ProgramMissingFromTheFolderIsNotLookedForElsewhere) {
    // Copies of both programs are placed in a decoys folder, which is then put first in PATH and
    // made the working folder.
    const std::string decoys = folder_.At("decoys\\");
    ASSERT_TRUE(CreateDirectoryA(decoys.c_str(), nullptr));
    standin::InstallInto(Program::Client, decoys);
    standin::InstallInto(Program::Assistant, decoys);
    // 32767 is the largest size Windows allows for an environment value.
    char oldPath[32767] = {}, oldFolder[MAX_PATH] = {};
    GetEnvironmentVariableA("PATH", oldPath, sizeof oldPath);
    GetCurrentDirectoryA(sizeof oldFolder, oldFolder);
    SetEnvironmentVariableA("PATH", (decoys + ";" + oldPath).c_str());
    SetCurrentDirectoryA(decoys.c_str());
    expectChange_ = false;  // nothing should start
    VantrelControl control(Sleeper());

    // A program the shell started is a process when the shell call returns.
    EXPECT_FALSE(control.StartClient(install_.c_str()));
    // A process count of zero shows that no decoy started, not even briefly.
    EXPECT_EQ(0, standin::ProcessCount(Program::Client));
    // The client start is tried twice, each attempt 20 polls of 500 ms, so 40 waits in all. The
    // assistant start is tried once, so 20.
    EXPECT_EQ(Polls(2 * 20), waits_) << "two attempts of 10 s each";
    waits_.clear();
    EXPECT_FALSE(control.StartAssistant(install_.c_str()));
    EXPECT_EQ(0, standin::ProcessCount(Program::Assistant));
    EXPECT_EQ(Polls(20), waits_) << "one attempt of 10 s";
    waits_.clear();
    // An empty installation folder also makes both starts fail, and nothing is launched.
    EXPECT_FALSE(control.StartClient(""));
    EXPECT_FALSE(control.StartAssistant(""));
    EXPECT_EQ(0, standin::ProcessCount(Program::Client));
    EXPECT_EQ(0, standin::ProcessCount(Program::Assistant));

    // Restores the process-wide search path and working folder for the tests that follow.
    SetEnvironmentVariableA("PATH", oldPath);
    SetCurrentDirectoryA(oldFolder);
    EXPECT_FALSE(standin::IsRunning(Program::Client));
    EXPECT_FALSE(standin::IsRunning(Program::Assistant));
    EXPECT_TRUE(LogLines().empty());
}

// Restore fails when the installation folder lacks the program it would start. The trace names
// that program: the client when both ran, otherwise the assistant.
TEST_F(ProgramControl, FailedRestartIsTraced) {
    struct Case {
        const char* name;
        bool client, assistant;
        const char* trace;
    };
    const Case cases[] = {
        {"client and assistant", true, true, "Failed to re-start Vantrel."},
        {"assistant", false, true, "Failed to re-start assistant."},
    };
    // They run from elsewhere; the installation folder has neither.
    const std::string elsewhere = folder_.At("elsewhere\\");
    ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), nullptr));
    standin::InstallInto(Program::Client, elsewhere);
    standin::InstallInto(Program::Assistant, elsewhere);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(standin::EndAll());
        StartStandIns(c.client, c.assistant, false, elsewhere);
        {
            std::lock_guard<std::mutex> lock(g_traceMutex);
            g_traces.clear();
        }
        expectChange_ = true;
        VantrelControl control(Sleeper());
        ASSERT_TRUE(control.SaveRunningStateAndTerminateAll(20));
        expectChange_ = false;
        EXPECT_FALSE(control.RestoreRunningState(install_.c_str()));
        EXPECT_EQ((std::vector<TraceLine>{{4, "VantrelControl", "RestoreRunningState", c.trace}}), Traces());
        EXPECT_FALSE(standin::IsRunning(Program::Client));
        EXPECT_FALSE(standin::IsRunning(Program::Assistant));
    }
}

// The stop task, with a stand-in maker whose messages record their delivery.
namespace {

// Filled by the Handle methods as the test's message pump dispatches the task's messages.
std::vector<std::string> g_events;  // "progress N", "result F error"; written on the test's thread

// Records its percentage when handled, then returns the result of Release().
class ProgressEvent : public ControllerMessage {
public:
    explicit ProgressEvent(int percentage) : percentage_(percentage) {}
    int Handle() override {
        g_events.push_back("progress " + std::to_string(percentage_));
        return Release();
    }

private:
    int percentage_;
};

// Records success as 1 or 0, followed by the error text, which is empty after a success.
class ResultEvent : public ProgramStopResult {
public:
    int Handle() override {
        g_events.push_back(std::string("result ") + (Success() ? "1 " : "0 ") + Error().Text());
        return Release();
    }
};

// Gives the task these recording messages for its progress and its result.
class StandInMaker : public ProgramStopMessageMaker {
public:
    MessageObject* Progress(int percentage) override { return new ProgressEvent(percentage); }
    ProgramStopResult* Result() override { return new ResultEvent(); }
};

// The value under the Run key that a successful stop removes.
constexpr char kFormerRunValue[] = "Vantrel Assistant";

}  // namespace

// The run log lives in the prefix's data folder, shared with the run-log
// tests: their lock is held, and the file is removed before and after.
class ProgramStopper : public ProgramControl {
protected:
    // The base SetUp runs first, then the run-log lock is taken. The run log is reset and its file
    // deleted, so each test reads only what the task writes.
    void SetUp() override {
        ProgramControl::SetUp();
        ASSERT_TRUE(runLogLock_.Acquire("Local\\UpdaterRunLogTests"));
        RunLog::Instance().SetMode(0);
        RunLog::Instance().Reset();
        DeleteFileA(RunLogPath().c_str());
        g_events.clear();
    }
    // Cleans up in reverse order: the run log and the Run value are removed while the lock is
    // still held, then the lock is released, then the base TearDown runs.
    void TearDown() override {
        RunLog::Instance().Reset();
        DeleteFileA(RunLogPath().c_str());
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunKey, kFormerRunValue);
        runLogLock_.Release();
        ProgramControl::TearDown();
    }

    // Appends the file name directly, so the run log's folder text must end with a separator.
    static std::string RunLogPath() { return std::string(RunLog::Instance().Folder().Text()) + "Updater.log"; }

    // Runs the task to its result.
    void RunStopper(VantrelControl& control) {
        // The message window is held while the task runs. The pump dispatches posted messages on
        // this thread for up to 60 s, until the last event recorded is a result.
        wd::TestMessageWindow window;
        auto* task = new AsyncProgramStopper(new StandInMaker, &control);
        ASSERT_TRUE(task->Start());
        wd::MessagePump pump;
        ASSERT_TRUE(pump.Until(
            [] { return !g_events.empty() && g_events.back().rfind("result", 0) == 0; }, 60000));
    }

private:
    SharedResourceLock runLogLock_;
};

TEST_F(ProgramStopper, StopsBothAndRemovesTheFormerAutostartValue) {
    struct Case {
        const char* name;
        bool running;
    };
    standin::InstallInto(Program::Client, install_);
    standin::InstallInto(Program::Assistant, install_);
    // The Run value is written anew in each case, because a successful stop deletes it.
    for (const Case& c : {Case{"nothing running", false}, Case{"both running", true}}) {
        SCOPED_TRACE(c.name);
        RunLog::Instance().Reset();
        DeleteFileA(RunLogPath().c_str());
        g_events.clear();
        StartStandIns(c.running, c.running, false, install_);
        ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, kRunKey, kFormerRunValue, "\"C:\\old\\a.exe\""));
        VantrelControl control(Sleeper());

        RunStopper(control);
        // Progress 50 comes after the stop, progress 100 after the removal, then a successful
        // result with empty error text.
        EXPECT_EQ((std::vector<std::string>{"progress 50", "progress 100", "result 1 "}), g_events);
        EXPECT_EQ(c.running, control.ClientWasRunning());
        EXPECT_EQ(c.running, control.AssistantWasRunning());
        EXPECT_FALSE(standin::IsRunning(Program::Client));
        EXPECT_FALSE(standin::IsRunning(Program::Assistant));
        EXPECT_STREQ("", ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kFormerRunValue, "").Text());
        // The run log records the stop step and the deleted value with its root, key and name.
        EXPECT_EQ("[StopProgram]  \n"
                  "[DeleteRegistry] HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run "
                  "Vantrel Assistant\n",
                  ReadFileBytes(RunLogPath()));
    }
}

// When the client ignores its message, the task posts progress 50 and then a failed result. The
// Run value is kept, and the run log holds only the stop step.
TEST_F(ProgramStopper, IgnoredMessageFailsTheStepWithTheProgramsName) {
    standin::InstallInto(Program::Client, install_);
    StartStandIns(true, false, true, install_);
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, kRunKey, kFormerRunValue, "kept"));
    expectChange_ = false;
    VantrelControl control(Sleeper());

    RunStopper(control);
    EXPECT_EQ((std::vector<std::string>{
                  "progress 50", "result 0 Failed to shut down active components\nVantrel still running"}),
              g_events);
    EXPECT_EQ(Polls(16 + 40), waits_) << "8 s for the client, then 20 s for both";
    EXPECT_TRUE(standin::IsRunning(Program::Client));
    EXPECT_EQ("kept", std::string(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kFormerRunValue, "").Text()));
    EXPECT_EQ("[StopProgram]  \n", ReadFileBytes(RunLogPath()));
}
