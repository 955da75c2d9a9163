// What a deployment tool sees: it starts the first phase, waits for that
// process and reads its exit value. A silent first phase waits for the whole
// command, so the value it ends with is the command's outcome; -nowait ends
// it at the hand-over.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <string>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/FileHolder.h"
#include "support/LoopbackServer.h"
#include "support/ProcessSurroundings.h"
#include "support/RunLogs.h"
#include "support/StandInPrograms.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"
#include "system/UpdaterMutex.h"
#include "ui/res/resource.h"

namespace {

const int kLongWaitMs = 180000;  // a whole command, with the 2 s + 10 s retries of a locked file

struct DialogSearch {
    int controlId;
    std::string fragment;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<DialogSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (owner == GetCurrentProcessId() || lstrcmpA(className, "#32770") != 0 || !IsWindowVisible(window) ||
        !GetDlgItem(window, search->controlId)) {
        return TRUE;
    }
    if (!search->fragment.empty() &&
        wd::ControlText(window, search->controlId).find(search->fragment) == std::string::npos) {
        return TRUE;
    }
    search->found = window;
    return FALSE;
}

// A visible dialog of another process (the second phase, whose process id
// the test does not know) that holds the control and, when fragment is
// given, shows it there; null when none appeared within the limit.
HWND WaitForDialogOfAnotherProcess(int controlId, const std::string& fragment, int timeoutMs = kLongWaitMs) {
    DialogSearch search = {controlId, fragment, nullptr};
    wd::MessagePump pump;
    pump.Until(
        [&] {
            EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeoutMs);
    return search.found;
}

// The licence page of the second phase is left with Cancel, and the
// question that follows answered Yes.
void CancelLicencePage() {
    HWND page = WaitForDialogOfAnotherProcess(IDC_ACCEPT, "");
    ASSERT_NE(nullptr, page);
    wd::ClickButton(page, IDCANCEL);
    HWND question = wd::WaitForOwnedWindow(page, kLongWaitMs);
    ASSERT_NE(nullptr, question);
    wd::PostCommand(question, IDYES);
}

class ExitValues : public EndToEndTest {
protected:
    void SetUp() override {
        if (!HaveSignedPackages()) GTEST_SKIP() << kNoSignedPackages;
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server_.Start(folder_.Path()));
        CopyPackages(folder_.Path(), {"full.zip"});
        if (HasFatalFailure()) return;
        Clean();
    }
    void TearDown() override {
        standin::EndAll();
        Clean();
        EndToEndTest::TearDown();
    }
    static void Clean() {
        e2e::ForgetInstallation();
        e2e::ForgetRunLogs({"Install.log", "Update.log"});
        ForgetShortcuts();
    }
    std::string PackageUrl(const char* name) { return server_.BaseUrl() + "/files/" + name; }

    LoopbackServer server_;
};

// Each case starts the first phase as a deployment tool does and reads the
// exit value; what was done or left undone must agree with it at the moment
// the process has ended, without waiting for anything further.
TEST_F(ExitValues, TheFirstPhaseEndsWithTheOutcomeOfTheWholeCommand) {
    struct Case {
        const char* name;
        const char* arguments;  // after the command; the package URL and the folder follow
        bool update;            // an update of installed stand-ins instead of a new installation
        const char* package;
        bool holdMutex;         // another updater of the user runs
        bool holdFile;          // the installed assistant's file is locked: the copy fails
        std::function<void()> whileRunning;
        int expected;
        const char* logged;     // a line the run log holds when the value is read
    };
    const Case cases[] = {
        {"a silent installation succeeds", "-install -silent", false, "full.zip", false, false, nullptr, 0,
         "[StartProgram]"},
        {"its download fails", "-install -silent", false, "missing.zip", false, false, nullptr, 1603,
         "[Error] Controller::OnDownloadUpdateResult() Download update failed"},
        {"the user cancels its licence page", "-install -silent -forcelicense", false, "full.zip", false, false,
         CancelLicencePage, 1602, "[Terminate]"},
        {"another updater runs", "-install -silent", false, "full.zip", true, false, nullptr, 1618,
         "[Error] Controller::Init() another updater is running"},
        {"an update whose copy needs a restart, answered No", "-update -silent", true, "full.zip", false, true,
         [] {
             HWND question = WaitForDialogOfAnotherProcess(0xFFFF, "Update will be completed after rebooting.");
             ASSERT_NE(nullptr, question);
             wd::ClickButton(question, IDNO);
         },
         3010, "[Error] Controller::UpdaterFinish() failed: "},
        {"-wait without -silent", "-update -wait", true, "full.zip", false, false, nullptr, 0, "[StartProgram]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clean();
        const std::string folder = folder_.At(c.update ? "installed\\" : "new install\\");
        const char* logName = c.update ? "Update.log" : "Install.log";
        if (c.update) InstallStandIns(folder);
        FileHolder holder;
        if (c.holdFile) {
            ASSERT_TRUE(holder.Hold(folder + "tolvekAssistant.exe", folder_.At("held.txt")));
        }
        UpdaterMutex other;
        if (c.holdMutex) {
            ASSERT_TRUE(other.Acquire(0));
        }

        std::string arguments = std::string(c.arguments) + " -lang en -downloadurl " + PackageUrl(c.package);
        if (!c.update) arguments += " -folder \"" + folder + "\"";
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), arguments);
        ASSERT_TRUE(updater.Started());
        if (c.whileRunning) c.whileRunning();
        EXPECT_EQ(c.expected, updater.Wait(kLongWaitMs)) << Log(logName);

        const std::string log = Log(logName);
        EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
        if (c.expected == 0) {
            // Done means done: both phases have ended, the files are in place
            // and the client was started.
            EXPECT_EQ(2, CountOf(log, "[Terminate]")) << log;
            EXPECT_EQ(std::string::npos, log.find("[Error]")) << log;
            for (const char* file : {"tolvek.exe", "tolvekAssistant.exe", "Uninstaller.exe", "Uninstaller.txt"}) {
                EXPECT_TRUE(PathExists(folder + file)) << file;
            }
        }
        holder.Release();
        standin::EndAll();
    }
}

// -nowait keeps the first phase's old end: it ends with 0 as soon as the
// second phase has started, here while that one still shows its licence
// page, and the second phase is told to wait for it.
TEST_F(ExitValues, NoWaitEndsTheFirstPhaseAtTheHandOver) {
    const std::string folder = folder_.At("new install\\");
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-install -silent -nowait -forcelicense -lang en "
                                                               "-downloadurl " + PackageUrl("full.zip") +
                                                               " -folder \"" + folder + "\"");
    ASSERT_TRUE(updater.Started());
    EXPECT_EQ(0, updater.Wait(kLongWaitMs));
    const std::string log = Log("Install.log");
    EXPECT_NE(std::string::npos, log.find(" -waitpid " + std::to_string(updater.Id()))) << log;
    EXPECT_EQ(1, CountOf(log, "[Terminate]")) << log;
    CancelLicencePage();
    wd::MessagePump pump;
    EXPECT_TRUE(pump.Until([] { return CountOf(Log("Install.log"), "[Terminate]") == 2; }, kLongWaitMs));
}

// A silent update started from the installed Updater.exe, the file the
// update replaces: the waiting first phase keeps running from it. Windows
// lets a running program's file be renamed but not replaced or deleted, so
// the first phase moves it out of the folder and leaves a copy in its place;
// the update then replaces that copy and leaves no backup behind.
TEST_F(ExitValues, AnUpdateReplacesTheRunningFirstPhasesOwnFile) {
    const std::string installed = folder_.At("installed\\");
    InstallStandIns(installed);
    // The installed updater is told apart from the package's by bytes after
    // its end, which Windows does not read.
    std::string program = ReadFileBytes(e2e::UpdaterWithoutBuiltIns());
    ASSERT_FALSE(program.empty());
    WriteFileBytes(installed + "Updater.exe", program + "installed");

    e2e::UpdaterProcess updater(installed + "Updater.exe",
                                "-update -silent -lang en -downloadurl " + PackageUrl("full.zip"));
    ASSERT_TRUE(updater.Started());
    EXPECT_EQ(0, updater.Wait(kLongWaitMs)) << Log("Update.log");

    const std::string log = Log("Update.log");
    EXPECT_EQ(std::string::npos, log.find("[Error]")) << log;
    EXPECT_NE(std::string::npos, log.find("[MoveFile] " + installed + "Updater.exe ")) << log;
    const std::string placed = ReadFileBytes(installed + "Updater.exe");
    EXPECT_FALSE(placed.empty());
    EXPECT_FALSE(placed == program + "installed") << "the package's updater must be in place";
    EXPECT_FALSE(PathExists(installed + "UpdaterBackup")) << log;
    EXPECT_FALSE(PathExists(installed + "UpdaterJournal.txt")) << log;
}

}  // namespace
