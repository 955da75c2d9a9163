// The second phase ended in the middle of its copy, as a crash, a kill or a
// power cut would end it; a locked file answered No; a Cancel during the
// copy. After each the installation is old or new file by file, never a
// stub, and once the installed updater has run again it is whole: all old,
// or (for the resume) all new.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/FileHolder.h"
#include "support/ProcessSurroundings.h"
#include "support/RunLogs.h"
#include "support/SharedResourceLock.h"
#include "support/StandInPrograms.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char kResumeValue[] = "kestrovane Updater";
const char kRebootQuestion[] = "Update will be completed after rebooting.";
const char kCancelQuestion[] = "Are you sure, that you want to cancel the installation?";
const int kLongWaitMs = 120000;  // covers the 2 s + 10 s retry of a locked file

// Whether a backup folder of a run ("UpdaterBackup" and a name of its own)
// is in folder.
bool BackupLeft(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\UpdaterBackup*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

int EnvNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// Files of one version: small ones in ten folders and one large one whose
// bytes tell the version throughout.
struct Version {
    std::string tag;  // "old", "new"
    std::string Small(int n) const { return tag + " " + std::to_string(n) + std::string(n % 7 * 100, tag[0]); }
    std::string Large(size_t size) const { return std::string(size, tag[0]); }
};

std::string SmallName(int n) { return "part" + std::to_string(n % 10) + "\\file" + std::to_string(n) + ".dat"; }

class StagedApplyE2E : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        installed_ = folder_.At("tolvek install");
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "tolvek 2.9.2");
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, (installed_ + "\\").c_str());
    }
    void TearDown() override {
        holder_.Release();
        std::error_code ignored;
        if (!outside_.empty()) fs::remove_all(outside_, ignored);
        if (!unpacked_.empty()) fs::remove_all(unpacked_, ignored);
        EndToEndTest::TearDown();
    }
    static void CleanRegistry() { e2e::ForgetInstallation(); }
    static std::string LogPath() { return e2e::RunLogPath("Update.log"); }
    static std::string Log() { return ReadFileBytes(LogPath()); }

    void WriteVersion(const std::string& folder, const Version& version) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        for (int n = 0; n < files_; ++n) WriteFileMakingFolders(folder + "\\" + SmallName(n), version.Small(n));
        WriteFileMakingFolders(folder + "\\big\\client.pak", version.Large(largeSize_));
    }

    // Every file of the package at its place: old, new, absent (set aside
    // or not yet placed) or neither; counted.
    struct Census {
        int old = 0, fresh = 0, absent = 0, mixed = 0, truncated = 0;
        bool AllOld(int total) const { return old == total; }
        bool AllNew(int total) const { return fresh == total; }
    };
    Census Count(const std::string& folder) const {
        Census census;
        const Version oldVersion{"old"}, newVersion{"new"};
        auto tally = [&](const std::string& path, const std::string& oldBytes, const std::string& newBytes) {
            if (!PathExists(path)) return void(++census.absent);
            std::string bytes = ReadFileBytes(path);
            if (bytes == oldBytes) return void(++census.old);
            if (bytes == newBytes) return void(++census.fresh);
            ++census.mixed;
            if (bytes.size() != oldBytes.size() && bytes.size() != newBytes.size()) ++census.truncated;
        };
        for (int n = 0; n < files_; ++n) {
            tally(folder + "\\" + SmallName(n), oldVersion.Small(n), newVersion.Small(n));
        }
        tally(folder + "\\big\\client.pak", oldVersion.Large(largeSize_), newVersion.Large(largeSize_));
        return census;
    }
    int Total() const { return files_ + 1; }

    std::string Command(const std::string& source) const { return "-update2 -silent -source \"" + source + "\""; }

    FileHolder holder_;
    std::string installed_, outside_, unpacked_;
    int files_ = 300;
    size_t largeSize_ = 0;
};

}  // namespace

// Half the kills apply from the unpacked download in the temporary folder
// (files moved), half from a folder elsewhere (files copied beside their
// target, then renamed). UPDATER_KILL_RUNS and UPDATER_KILL_LARGE_MB make
// the long run (30 kills, 100 MB).
TEST_F(StagedApplyE2E, KilledAtRandomMomentsEveryFileIsOldOrNewAndTheNextRunSettlesIt) {
    const int runs = EnvNumber("UPDATER_KILL_RUNS", 6);
    largeSize_ = static_cast<size_t>(EnvNumber("UPDATER_KILL_LARGE_MB", 16)) << 20;
    // Named as the program names what it unpacks: only such a folder is
    // its own to empty.
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    char name[32];
    std::snprintf(name, sizeof name, "U%lx7e57", static_cast<unsigned long>(GetCurrentProcessId()));
    const std::string moved = std::string(temp) + name;
    unpacked_ = moved;
    outside_ = "C:\\UpdaterKillTest_" + std::to_string(GetCurrentProcessId());
    const std::string copied = outside_ + "\\package";
    WriteVersion(copied, Version{"new"});

    // Whole runs, to learn when the copy starts and ends. The quickest of
    // three counts: a run slowed by whatever else the machine does would
    // put most kills after the end.
    double firstFile = 1e30, end = 1e30;
    for (int run = 0; run < 3; ++run) {
        WriteVersion(installed_, Version{"old"});
        WriteVersion(moved, Version{"new"});
        DeleteFileA(LogPath().c_str());
        const Clock::time_point start = Clock::now();
        {
            e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), Command(moved));
            ASSERT_TRUE(updater.Started());
            while (updater.Running() && !Contains(Log(), "[CreateFile]")) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            firstFile = std::min(firstFile, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            ASSERT_EQ(0, updater.Wait(kLongWaitMs)) << Log();
        }
        end = std::min(end, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ASSERT_TRUE(Count(installed_).AllNew(Total())) << Log();
    }

    std::mt19937 random(20261217);
    std::uniform_real_distribution<double> moment(firstFile * 0.8, end);
    int kills = 0, attempts = 0, mixed = 0, truncated = 0, settledOld = 0, settledNew = 0;
    WriteVersion(installed_, Version{"old"});
    WriteVersion(moved, Version{"new"});
    while (kills < runs && attempts < runs * 4) {
        ++attempts;
        const std::string& source = kills % 2 ? copied : moved;
        DeleteFileA(LogPath().c_str());
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), Command(source));
        ASSERT_TRUE(updater.Started());
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(moment(random)));
        bool killed = updater.Running() && updater.Kill();
        const std::string log = Log();
        bool inCopy = killed && Contains(log, "[CreateFile]");
        if (inCopy) {
            ++kills;
            Census census = Count(installed_);
            mixed += census.mixed;
            truncated += census.truncated;
            EXPECT_EQ(0, census.mixed) << "kill " << kills;
        } else if (!killed) {
            updater.Wait(kLongWaitMs);
        }
        // The next run of the installed updater settles what it finds.
        ASSERT_EQ(0, e2e::RunToEnd("\"" + e2e::UpdaterWithoutBuiltIns() + "\" -restart -silent")) << Log();
        Census after = Count(installed_);
        EXPECT_TRUE(after.AllOld(Total()) || after.AllNew(Total()))
            << "old " << after.old << " new " << after.fresh << " absent " << after.absent << "\n" << Log();
        EXPECT_FALSE(PathExists(installed_ + "\\UpdaterJournal.txt"));
        EXPECT_FALSE(BackupLeft(installed_));
        if (after.AllOld(Total())) {
            ++settledOld;
            EXPECT_TRUE(Count(source).AllNew(Total())) << "the package is whole again";
        } else {
            ++settledNew;  // the kill came after the update was recorded as complete
            WriteVersion(installed_, Version{"old"});
            if (source == moved) WriteVersion(moved, Version{"new"});
        }
    }
    EXPECT_EQ(runs, kills) << "kills that landed in the copy, of " << attempts << " tries";
    std::printf("[ figures  ] kill test: %d kills in the apply step (%d tries), %d small files and one of %zu MB; "
                "mixed files found %d, truncated files found %d; after the next run all old %d times, all new %d times\n",
                kills, attempts, files_, largeSize_ >> 20, mixed, truncated, settledOld, settledNew);

    // The resume after a kill applies the same package again: all new.
    DeleteFileA(LogPath().c_str());
    {
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), Command(moved));
        ASSERT_TRUE(updater.Started());
        while (updater.Running() && !Contains(Log(), "[CreateFile]")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        updater.Kill();
    }
    ASSERT_EQ(0, e2e::RunToEnd("\"" + e2e::UpdaterWithoutBuiltIns() + "\" " + Command(moved) +
                               " -noreboot -rightafterreboot"))
        << Log();
    EXPECT_TRUE(Count(installed_).AllNew(Total())) << Log();
    EXPECT_TRUE(Contains(Log(), "[Recover] rolled back the unfinished update found in " + installed_)) << Log();
}

// A file of the installation stays locked: the run puts back what it had
// placed, starts the client again, and only then asks; No leaves the resume
// pending. A Cancel during the copy does the same and ends the run.
TEST_F(StagedApplyE2E, ALockedFileAnsweredNoOrACancelDuringTheCopyLeavesAllOldAndTheClientRunning) {
    files_ = 20;
    largeSize_ = 1000;
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "Cancel" : "No");
        CleanRegistry();
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "tolvek 2.9.2");
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, (installed_ + "\\").c_str());
        const std::string package = folder_.At("unpacked");
        WriteVersion(installed_, Version{"old"});
        WriteVersion(package, Version{"new"});
        // "zz" comes last: every other file is placed before it fails.
        WriteFileMakingFolders(installed_ + "\\zz\\held.dat", "old held");
        WriteFileMakingFolders(package + "\\zz\\held.dat", "new held");
        const std::string client = standin::InstallInto(standin::Program::Client, installed_ + "\\");
        ASSERT_TRUE(standin::Start(client, installed_, false));
        ASSERT_TRUE(holder_.Hold(installed_ + "\\zz\\held.dat", folder_.At("held.txt")));
        DeleteFileA(LogPath().c_str());

        std::string command = "-update2 -source \"" + package + "\"";
        if (!cancel) command += " -silent";
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), command);
        ASSERT_TRUE(updater.Started());
        if (cancel) {
            wd::MessagePump pump;
            ASSERT_TRUE(pump.Until([] { return Contains(Log(), "held.dat \n"); }, kLongWaitMs)) << Log();
            HWND progress = e2e::WaitForProcessDialog(updater.Id(), 1003, nullptr, kLongWaitMs);
            ASSERT_NE(nullptr, progress);
            PostMessageA(progress, WM_COMMAND, IDCANCEL, 0);
            HWND question = e2e::WaitForMessageBox(updater.Id(), kCancelQuestion, kLongWaitMs);
            ASSERT_NE(nullptr, question) << Log();
            wd::ClickButton(question, IDYES);
        } else {
            HWND question = e2e::WaitForMessageBox(updater.Id(), kRebootQuestion, kLongWaitMs);
            ASSERT_NE(nullptr, question) << Log();
            // Asked only once the files are back and the client runs again.
            EXPECT_TRUE(Count(installed_).AllOld(Total()));
            EXPECT_TRUE(standin::IsRunning(standin::Program::Client));
            wd::ClickButton(question, IDNO);
        }
        // Cancelled, or finished only by the restart the question offered.
        ASSERT_EQ(cancel ? 1602 : 3010, updater.Wait(kLongWaitMs)) << Log();
        ASSERT_TRUE(holder_.Release());

        EXPECT_TRUE(Count(installed_).AllOld(Total())) << Log();
        EXPECT_EQ("old held", ReadFileBytes(installed_ + "\\zz\\held.dat"));
        EXPECT_TRUE(Count(package).AllNew(Total())) << "the package is whole for the resume";
        EXPECT_TRUE(standin::IsRunning(standin::Program::Client)) << Log();
        EXPECT_FALSE(BackupLeft(installed_));
        const std::string resume = ReadRegistryString(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue, "").Text();
        if (cancel) {
            EXPECT_TRUE(Contains(Log(), "[Cancel] The installation was restored")) << Log();
            EXPECT_EQ("", resume) << "a Cancel gives up the resume";
        } else {
            EXPECT_NE("", resume) << "No keeps the resume for the next logon";
        }
        standin::EndAll();
    }
}

// What the finishing steps change outside the installation folder goes back
// with the files: after a Cancel confirmed once the uninstall entry and the
// uninstaller copy were written, and after a kill at that moment followed by
// the next run of the installed updater. The update comes from the unpacked
// download in the temporary folder, as a user's does.
TEST_F(StagedApplyE2E, ACancelOrAKillDuringTheFinishingStepsPutsBackTheEntryTheCopyAndTheLogonStart) {
    SharedResourceLock runKey;
    ASSERT_TRUE(runKey.Acquire("Local\\UpdaterRunKeyTests"));
    files_ = 20;
    largeSize_ = 1000;
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    char name[32];
    std::snprintf(name, sizeof name, "U%lxf1e", static_cast<unsigned long>(GetCurrentProcessId()));
    unpacked_ = std::string(temp) + name;
    const std::string copy = e2e::DataFolder() + "uninstall.exe";
    const std::string oldRun = "\"D:\\Old\\tolvekAssistant.exe\"";
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "killed" : "cancelled");
        CleanRegistry();
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "tolvek 2.9.2");
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayVersion", "2.9.2");
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, (installed_ + "\\").c_str());
        WriteRegistryString(HKEY_CURRENT_USER, kRunKey, kAssistantRunValue, oldRun.c_str());
        WriteVersion(installed_, Version{"old"});
        WriteVersion(unpacked_, Version{"new"});
        WriteFileMakingFolders(unpacked_ + "\\Uninstaller.exe", "uninstaller 2");
        WriteFileMakingFolders(copy, "uninstaller 1");
        DeleteFileA(LogPath().c_str());

        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-update2 -source \"" + unpacked_ + "\"");
        ASSERT_TRUE(updater.Started());
        wd::MessagePump pump;
        // The entry is written (its last value is logged before it is
        // written, the version long before), the copy too.
        ASSERT_TRUE(pump.Until([] { return Contains(Log(), "\\Uninstall\\Vantrel\\NoRepair 1"); }, kLongWaitMs)) << Log();
        EXPECT_EQ("uninstaller 2", ReadFileBytes(copy));
        HWND progress = e2e::WaitForProcessDialog(updater.Id(), 1003, nullptr, kLongWaitMs);
        ASSERT_NE(nullptr, progress);
        PostMessageA(progress, WM_COMMAND, IDCANCEL, 0);
        HWND question = e2e::WaitForMessageBox(updater.Id(), kCancelQuestion, kLongWaitMs);
        ASSERT_NE(nullptr, question) << Log();
        if (kill) {
            // The step waits for the answer before its next report: no
            // commit yet.
            ASSERT_TRUE(updater.Kill());
            EXPECT_EQ("2.9.3", std::string(ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayVersion", "").Text()));
            const std::string journal = ReadFileBytes(installed_ + "\\UpdaterJournal.txt");
            ASSERT_FALSE(Contains(journal, "\ncommit\n")) << journal;
            const std::string restartLog = e2e::RunLogPath("Restart.log");
            DeleteFileA(restartLog.c_str());
            ASSERT_EQ(0, e2e::RunToEnd("\"" + e2e::UpdaterWithoutBuiltIns() + "\" -restart -silent")) << Log();
            EXPECT_TRUE(Contains(ReadFileBytes(restartLog), "[Recover] rolled back the unfinished update found in " + installed_))
                << ReadFileBytes(restartLog);
        } else {
            wd::ClickButton(question, IDYES);
            ASSERT_EQ(1602, updater.Wait(kLongWaitMs)) << Log();
        }
        EXPECT_TRUE(Count(installed_).AllOld(Total())) << Log();
        EXPECT_EQ("2.9.2", std::string(ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayVersion", "").Text()));
        EXPECT_EQ("tolvek 2.9.2", std::string(ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "").Text()));
        EXPECT_EQ("", std::string(ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayIcon", "").Text()));
        EXPECT_EQ(oldRun, std::string(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAssistantRunValue, "").Text()));
        EXPECT_EQ("uninstaller 1", ReadFileBytes(copy));
        std::vector<std::string> kept;
        for (const std::string& name : FilesBelow(e2e::DataFolder())) {
            if (name.rfind("uninstall.exe.", 0) == 0) kept.push_back(name);
        }
        EXPECT_TRUE(kept.empty()) << kept.front();
        EXPECT_FALSE(PathExists(installed_ + "\\UpdaterJournal.txt"));
        EXPECT_FALSE(BackupLeft(installed_));
        EXPECT_TRUE(Count(unpacked_).AllNew(Total())) << "the download is whole again";
    }
    DeleteFileA(copy.c_str());
}
