/*
 * Finds, stops and starts the client and its assistant by their top-level windows: a program
 * counts as running exactly while FindWindowA finds its class and title. Stop posts the program's
 * stop message and polls for the window to go, and Start launches the file through the shell and
 * polls for the window to appear. Every poll waits through Wait, so an injected sleep replaces
 * Sleep. SaveRunningStateAndTerminateAll records which program ran before stopping both, and
 * RestoreRunningState reads those two flags, so it is only meaningful after a save.
 */
#include "system/VantrelControl.h"

#include <windows.h>
#include <shellapi.h>

#include <utility>

#include "base/WideShell.h"
#include "runtime/Trace.h"

// Each entry pairs the class and title that identify the program's window with the message posted
// to ask it to end and the file name appended to the start folder.
const ControlledProgram kVantrelClient = {"VANTREL", "Vantrel", WM_USER + 8, "tolvek.exe"};
const ControlledProgram kVantrelAssistant = {"Vantrel_Observer_Window_Class", "Vantrel Observer",
                                             WM_USER + 14, "tolvekAssistant.exe"};

namespace {

// Every poll loop adds kPollMs per wait, so an 8000 ms limit gives at most 16 waits of 500 ms
// before the final check.
constexpr unsigned kPollMs = 500;
constexpr unsigned kClientStopLimitMs = 8000;
constexpr unsigned kAssistantStopLimitMs = 10000;
constexpr unsigned kStartLimitMs = 10000;

HWND FindProgramWindow(const ControlledProgram& program) {
    return FindWindowA(program.windowClass, program.title);
}

}  // namespace

bool IsProgramRunning(const ControlledProgram& program) { return FindProgramWindow(program) != nullptr; }

VantrelControl::VantrelControl() = default;

VantrelControl::VantrelControl(SleepFunction sleep) : sleep_(std::move(sleep)) {}

VantrelControl::~VantrelControl() = default;

bool VantrelControl::IsClientRunning() const { return IsProgramRunning(kVantrelClient); }

bool VantrelControl::IsAssistantRunning() const { return IsProgramRunning(kVantrelAssistant); }

bool VantrelControl::StopClient() { return Stop(kVantrelClient, kClientStopLimitMs); }

bool VantrelControl::StopAssistant() { return Stop(kVantrelAssistant, kAssistantStopLimitMs); }

bool VantrelControl::StartClient(const char* folder) { return Start(kVantrelClient, folder, 2); }

bool VantrelControl::StartAssistant(const char* folder) { return Start(kVantrelAssistant, folder, 1); }

void VantrelControl::Wait(unsigned milliseconds) {
    if (sleep_) {
        sleep_(milliseconds);
    } else {
        Sleep(milliseconds);
    }
}

bool VantrelControl::Stop(const ControlledProgram& program, unsigned limitMs) {
    // A program that is not running counts as stopped, so stopping twice is harmless.
    if (!IsProgramRunning(program)) return true;
    HWND window = FindProgramWindow(program);
    if (!window) return false;  // it went between the two looks
    PostMessageA(window, program.stopMessage, 0, 0);
    // The loop only bounds the waiting; the check after it decides the result, so a program that
    // closes during the last wait still counts as stopped.
    for (unsigned waited = 0; IsProgramRunning(program) && waited < limitMs; waited += kPollMs) {
        Wait(kPollMs);
    }
    return !IsProgramRunning(program);
}

bool VantrelControl::Start(const ControlledProgram& program, const char* folder, int attempts) {
    if (IsProgramRunning(program)) return true;
    if (!folder || !*folder) return false;
    SString path(folder);
    path.AddTrailingBackslash();
    path.Append(program.fileName);
    // The client gets two attempts, so it has up to two launches and 20 s of waiting. A second
    // launch happens only when the first wait ended without a window.
    for (int attempt = 0; attempt < attempts && !IsProgramRunning(program); ++attempt) {
        // The shell's own result says little (a program can start and fail
        // to show its window); the window decides.
        ShellExecuteU("open", path.Text(), folder, SW_SHOW);
        for (unsigned waited = 0; !IsProgramRunning(program) && waited < kStartLimitMs;
             waited += kPollMs) {
            Wait(kPollMs);
        }
    }
    return IsProgramRunning(program);
}

bool VantrelControl::SaveRunningStateAndTerminateAll(int seconds, SString* failure) {
    // The flags are taken before anything is stopped, so they describe the state before this call,
    // and the next RestoreRunningState acts on them.
    clientWasRunning_ = IsClientRunning() ? 1 : 0;
    assistantWasRunning_ = IsAssistantRunning() ? 1 : 0;
    StopClient();
    StopAssistant();
    // A seconds value of zero or below adds no extra wait, only the check. For example, 5 seconds
    // gives 5000 ms, so at most 10 more polls follow the stop calls' own waits. Those calls'
    // results are ignored; the combined check below decides.
    const unsigned limitMs = seconds > 0 ? static_cast<unsigned>(seconds) * 1000u : 0u;
    for (unsigned waited = 0; (IsClientRunning() || IsAssistantRunning()) && waited < limitMs;
         waited += kPollMs) {
        Wait(kPollMs);
    }
    const bool clientRuns = IsClientRunning();
    const bool assistantRuns = IsAssistantRunning();
    if (!clientRuns && !assistantRuns) return true;

    SString text("Failed to shut down active components");
    if (clientRuns) text.Append("\nVantrel still running");
    if (assistantRuns) text.Append("\nAssistant still running");
    updaterLog_Error("VantrelControl", "SaveRunningStateAndTerminateAll", "%s", text.Text());
    if (failure) *failure = text;
    return false;
}

bool VantrelControl::RestoreRunningState(const char* folder) {
    // When both programs ran, only the client is started here.
    if (clientWasRunning_) {
        if (!StartClient(folder)) {
            updaterLog_Error("VantrelControl", "RestoreRunningState", "Failed to re-start Vantrel.");
            return false;
        }
    } else if (assistantWasRunning_) {
        if (!StartAssistant(folder)) {
            updaterLog_Error("VantrelControl", "RestoreRunningState", "Failed to re-start assistant.");
            return false;
        }
    }
    return true;
}
