// One updater at a time, and what a run leaves in the temporary folder, seen
// from outside: the real Updater.exe against a mutex the test holds, and a
// whole update (first phase, hand-over, second phase) from a loopback server
// with the temporary folder pointed at a folder of the test's own.
#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "base/WidePath.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/LoopbackServer.h"
#include "support/OtherSession.h"
#include "support/ProcessSurroundings.h"
#include "support/RunLogs.h"
#include "support/SharedResourceLock.h"
#include "support/StandInPrograms.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"
#include "support/WindowStation.h"
#include "system/UpdaterMutex.h"

namespace {

using standin::Program;

const char kResumeValue[] = "kestrovane Updater";
const int kExitAnotherUpdater = 1618;  // ERROR_INSTALL_ALREADY_RUNNING

// The names directly inside a folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

class OneUpdater : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        DeleteLogs();
    }
    void TearDown() override {
        DeleteLogs();
        EndToEndTest::TearDown();
    }
    static void DeleteLogs() {
        e2e::ForgetRunLogs({"Update.log", "Restart.log"});
    }
    static void Clean() {
        e2e::ForgetInstallation();
        DeleteLogs();
    }
    // An installation of the stand-ins, registered as "tolvek" 2.9.2.
    std::string Install() {
        std::string installed = folder_.At("installed\\");
        InstallStandIns(installed);
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kDisplayVersionValue, "2.9.2");
        return installed;
    }
    // The updater and everything it starts see this temporary folder.
    std::string UseTemporaryFolder(const std::string& name) { return temp_.Use(folder_.At(name)); }

    e2e::TemporaryFolderSwitch temp_;
};

// While another updater holds the mutex, a run waits its short while, says
// so (in a box unless silent) and ends with its own exit value, leaving the
// resume entries of the other run as they are: with a counter of 2 its
// shutdown would otherwise delete both.
TEST_F(OneUpdater, ASecondUpdaterWhileOneRunsSaysSoAndTouchesNothing) {
    Install();
    UpdaterMutex other;
    ASSERT_TRUE(other.Acquire(0));
    struct Case {
        const char* arguments;
        const char* box;  // the text shown, nullptr: silent
    } cases[] = {
        {"-update -silent -lang en", nullptr},
        {"-update -lang de", "Ein anderer tolvek-Updater l\xe4uft bereits. Bitte versuchen Sie es erneut, wenn er "
                             "beendet ist."},
        {"-update2 -silent -source \"C:\\nowhere\" -waitpid 1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Clean();
        Install();
        WriteRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "RebootRequired", 2);
        WriteRegistryString(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue, "\"C:\\other run\\tolvekUpdater.bat\"");
        // The running updater's log so far.
        const std::string othersLog = "[Startup] 17.12.2026 1:02:03 -update2 -source \"C:\\p\"\n";
        WriteFileBytes(e2e::RunLogPath("Update.log"), othersLog);
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), c.arguments);
        ASSERT_TRUE(updater.Started());
        if (c.box) {
            HWND box = e2e::WaitForMessageBox(updater.Id(), "tolvek-Updater", 60000);
            ASSERT_NE(nullptr, box);
            EXPECT_EQ(c.box, wd::ControlText(box, 0xFFFF));
            wd::ClickButton(box, IDOK);
        }
        EXPECT_EQ(kExitAnotherUpdater, updater.Wait(60000));
        const std::string log = Log("Update.log");
        EXPECT_EQ(0u, log.find(othersLog + "[Error] Controller::Init() another updater is running")) << log;
        EXPECT_EQ(1, CountOf(log, "[Startup]")) << log;
        EXPECT_EQ(std::string::npos, log.find("[HTTPRequest]")) << log;
        EXPECT_EQ(2, e2e::RebootCounter());
        EXPECT_EQ("\"C:\\other run\\tolvekUpdater.bat\"",
                  std::string(ReadRegistryString(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue, "").Text()));
        EXPECT_STREQ("", ReadRegistryString(HKEY_CURRENT_USER, kClientRuntimeKey, "UpdatedTermsVersion", "").Text());
    }
}

// The mutex's name holds beyond the session: a run of the same user in
// another session (a remote desktop beside the console; see OtherSession.h
// for how Wine gets one), or where it shares no windows with the holder (a
// window station of its own), waits, is refused and touches nothing, as
// beside it. A name someone else made first refuses every run the same way,
// and the log says so: without a mutex of its own the program cannot keep
// two of its runs apart.
TEST_F(OneUpdater, ARunElsewhereOrANameSomeoneElseTookIsRefusedLikeASecondUpdater) {
    e2e::OtherWindowStation station(L"UpdaterTestStation");
    ASSERT_TRUE(station.Made());
    e2e::OtherSessionNamespace session;
    ASSERT_TRUE(session.Made());
    const char* const busy = "[Error] Controller::Init() another updater is running";
    const std::string notOurs = "[Error] Controller::Init() the updater's mutex belongs to someone else " +
                                std::string(Utf8Path(UpdaterMutexName()).Text());
    e2e::UpdaterProcess::Elsewhere here, otherSession, otherStation;
    otherSession.otherSession = true;
    otherStation.desktop = station.Desktop();
    struct Case {
        const char* what;
        const wchar_t* taken;  // SDDL of a mutex of the name made first; nullptr: the program's own, held
        const e2e::UpdaterProcess::Elsewhere& where;
        std::string logged;
    } cases[] = {
        {"held, the run in another session", nullptr, otherSession, busy},
        {"held, the run on another window station", nullptr, otherStation, busy},
        {"made by another account, open to everyone", L"O:SYD:(A;;GA;;;WD)", here, notOurs},
        {"made by another account, shut to this user", L"D:P(A;;GA;;;SY)", here, notOurs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clean();
        Install();
        UpdaterMutex own;
        HANDLE taken = nullptr;
        if (c.taken) {
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            ASSERT_TRUE(
                ConvertStringSecurityDescriptorToSecurityDescriptorW(c.taken, SDDL_REVISION_1, &descriptor, nullptr));
            SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
            taken = CreateMutexW(&attributes, FALSE, UpdaterMutexName().c_str());
            LocalFree(descriptor);
            ASSERT_NE(nullptr, taken);
        } else {
            ASSERT_TRUE(own.Acquire(0));
        }
        WriteRegistryString(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue, "\"C:\\other run\\tolvekUpdater.bat\"");
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-update -silent -lang en", c.where);
        ASSERT_TRUE(updater.Started());
        EXPECT_EQ(kExitAnotherUpdater, updater.Wait(60000));
        const std::string log = Log("Update.log");
        EXPECT_EQ(0u, log.find(c.logged)) << log;
        EXPECT_EQ(std::string::npos, log.find("[HTTPRequest]")) << log;
        EXPECT_EQ("\"C:\\other run\\tolvekUpdater.bat\"",
                  std::string(ReadRegistryString(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue, "").Text()));
        if (taken) CloseHandle(taken);
    }
}

// A whole update: the first phase deletes the package once unpacked, hands
// over to a copy in a run folder of its own and tells it to wait for it; the
// second phase removes the unpacked folder once the files are in place. The
// copy cannot remove itself: the next run does, as the first phase here
// removed an older one.
TEST_F(OneUpdater, AfterASuccessfulUpdateTheTemporaryFolderKeepsNothingOfIt) {
    if (!HaveSignedPackages()) GTEST_SKIP() << kNoSignedPackages;
    LoopbackServer server;
    ASSERT_TRUE(server.Start(folder_.Path()));
    ASSERT_TRUE(CopyFileA((e2e::PackagesFolder() + "\\full.zip").c_str(), folder_.At("full.zip").c_str(), FALSE));
    const std::string installed = Install();
    const std::string temp = UseTemporaryFolder("Temp");
    // What an earlier hand-over left, and a folder of someone else's.
    WriteFileMakingFolders(temp + "\\tolvekUpdater.5a5a\\Updater.exe", "MZ");
    WriteFileBytes(temp + "\\tolvekUpdater.5a5a\\tolvekUpdater.bat", "@echo off\r\n");
    WriteFileMakingFolders(temp + "\\theirs\\file.txt", "theirs");

    e2e::UpdaterProcess update(e2e::UpdaterWithoutBuiltIns(),
                               "-update -silent -nowait -lang en -downloadurl " + server.BaseUrl() +
                                   "/files/full.zip");
    ASSERT_TRUE(update.Started());
    const DWORD firstPhase = update.Id();
    EXPECT_EQ(0, update.Wait(120000));
    wd::MessagePump pump;
    ASSERT_TRUE(pump.Until([] { return CountOf(Log("Update.log"), "[Terminate]") >= 2; }, 180000))
        << Log("Update.log");
    const std::string log = Log("Update.log");
    EXPECT_EQ(std::string::npos, log.find("[Error]")) << log;
    EXPECT_TRUE(PathExists(installed + "Uninstaller.exe")) << "the package was applied";
    EXPECT_NE(std::string::npos, log.find(" -waitpid " + std::to_string(firstPhase) + " \n")) << log;
    // A run log begins with the run's start; the clean-up's lines follow.
    EXPECT_EQ(0u, log.find("[Startup] ")) << log;
    EXPECT_NE(std::string::npos, log.find("[DeleteFile] " + temp + "\\tolvekUpdater.5a5a\\Updater.exe")) << log;

    // Left: the running copy's folder (nothing else of the update), and what
    // is not ours.
    std::vector<std::string> left = Entries(temp);
    ASSERT_EQ(2u, left.size()) << log;
    EXPECT_EQ(0u, left[1].find("tolvekUpdater.")) << left[1];
    EXPECT_NE("tolvekUpdater.5a5a", left[1]);
    EXPECT_EQ("theirs", left[0]);
    EXPECT_EQ((std::vector<std::string>{"Updater.exe", "tolvekUpdater.bat"}), Entries(temp + "\\" + left[1]));

    // The run after removes the copy.
    e2e::UpdaterProcess restart(e2e::UpdaterWithoutBuiltIns(), "-restart -silent -lang en");
    ASSERT_TRUE(restart.Started());
    EXPECT_EQ(0, restart.Wait(120000));
    EXPECT_EQ(0u, Log("Restart.log").find("[Startup] ")) << Log("Restart.log");
    EXPECT_NE(std::string::npos, Log("Restart.log").find("[DeleteFile] " + temp + "\\" + left[1] + "\\Updater.exe"))
        << Log("Restart.log");
    EXPECT_EQ(std::vector<std::string>{"theirs"}, Entries(temp));
    EXPECT_EQ("theirs", ReadFileBytes(temp + "\\theirs\\file.txt"));
}

}  // namespace
