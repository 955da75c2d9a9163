// The second phase of an update and -restart, run as the first phase runs
// them: the real Updater.exe with the stand-in client and assistant, a
// prepared package folder and installation, and the prefix's registry.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/RunLogs.h"
#include "support/StandInPrograms.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"

namespace {

using standin::Program;

// The value name of the RunOnce resume entry; the update must leave it absent, and the fixture
// deletes it before and after each test.
const char kResumeValue[] = "kestrovane Updater";
// The key and value name under which the update registers the deployed add-on folder.
const char kFirefoxKey[] = "Software\\Mozilla\\Firefox\\Extensions";
const char kAddOnId[] = "{5a0c7e12-93b4-4d6f-a1e8-2c47d9b03f65}";

// Matches whole lines exactly, so a line with a trailing carriage return or extra text does not
// count.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Splits on line feeds only and keeps any carriage return; a final line feed adds no empty line,
// so "a\n\nb\n" gives "a", "", "b", and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class SecondPhase : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        // A fatal failure in the base setup already skips the test body; returning here also
        // leaves the registry and logs untouched.
        if (HasFatalFailure()) return;
        // Removes what an earlier run may have left, so no check below can pass on a stale value.
        CleanRegistry();
        e2e::ForgetRunLogs({"Update.log", "Restart.log"});
        profiles_ = std::string(GetAppDataFolder().Text()) + "Mozilla\\Firefox\\Profiles\\";
    }
    void TearDown() override {
        CleanRegistry();
        // Each file the update test creates or the updater renames is deleted first, because
        // RemoveDirectoryA removes only empty folders.
        for (const char* profile : {"upd1.default", "upd2.work"}) {
            for (const char* file : {"extensions.ini", "extensions.ini.bak", "extensions.cache.bak",
                                     "extensions.cache", "extensions.rdf.bak"}) {
                DeleteFileA((profiles_ + profile + "\\" + file).c_str());
            }
            RemoveDirectoryA((profiles_ + profile).c_str());
        }
        // The copy of the package's Uninstaller.exe that the update test expects in the data
        // folder.
        DeleteFileA((std::string(GetDataFolder().Text()) + "uninstall.exe").c_str());
        EndToEndTest::TearDown();
    }
    // Static and run from both SetUp and TearDown: it clears the registry values the tests read
    // back and the folder the add-on is deployed to.
    static void CleanRegistry() {
        DeleteRegistryEntry(HKEY_CURRENT_USER, kUninstallKey, nullptr);
        DeleteRegistryEntry(HKEY_CURRENT_USER, kClientRuntimeKey, "RebootRequired");
        DeleteRegistryEntry(HKEY_CURRENT_USER, kClientRuntimeKey, "UpdateTime");
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue);
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunKey, "kestrovane Assistant");
        DeleteRegistryEntry(HKEY_CURRENT_USER, kClientThemesKey, "Using");
        DeleteRegistryEntry(HKEY_CURRENT_USER, kFirefoxKey, kAddOnId);
        // The error_code overload of remove_all reports failure instead of throwing, so a missing
        // folder is not an error.
        std::error_code ignored;
        std::filesystem::remove_all(std::string(GetAppDataFolder().Text()) + "kestrovane\\auto", ignored);
    }

    // An installation of the stand-ins, registered as "tolvek".
    std::string Install() {
        // At returns a path ending in a backslash; callers strip it where the checklist's form is
        // needed.
        std::string installed = folder_.At("tolvek install\\");
        InstallStandIns(installed);
        return installed;
    }

    std::vector<std::string> StandInLog() { return standin::LogLines(folder_.At("standin.log")); }

    std::string profiles_;
};

TEST_F(SecondPhase, UpdateStopsBothAppliesThePackageAndStartsTheClientAgain) {
    const std::string installed = Install();
    const std::string inst = installed.substr(0, installed.size() - 1);  // as the checklist names it
    // This content must survive, since the tasks file marks this path as patch.
    WriteFileMakingFolders(installed + "data\\keep.cfg", "the user's settings");
    // An earlier checklist: its file entry must stay first, and its folder entry, for a folder
    // that does not exist, must be dropped.
    WriteFileMakingFolders(installed + "Uninstaller.txt", "[File] " + inst + "\\old.dll\n[Folder] " + inst + "\\gone\n");
    const std::string package = folder_.At("package\\");
    CreateDirectoryA(package.c_str(), nullptr);
    standin::InstallInto(Program::Client, package);
    standin::InstallInto(Program::Assistant, package);
    // Expected to end up as uninstall.exe in the data folder.
    WriteFileMakingFolders(package + "Uninstaller.exe", "uninstaller");
    WriteFileMakingFolders(package + "data\\keep.cfg", "shipped defaults");
    WriteFileMakingFolders(package + "data\\sub\\deep.bin", "deep");
    WriteFileMakingFolders(package + "notes\\skip.txt", "not for users");
    // CRLF line ends and both task forms, "=patch" and a space before "ignore"; skip.txt must then
    // stay out of the installation and the checklist.
    WriteFileMakingFolders(package + "UpdaterTasks.txt", "\\data\\keep.cfg=patch\r\n\\notes\\skip.txt ignore\r\n");
    WriteFileMakingFolders(package + "browsers\\Firefox\\extensions\\vantrelhelper\\install.rdf", "add-on");
    // One profile holds only extensions.ini and the other only extensions.cache, so each is moved
    // aside where it exists.
    WriteFileMakingFolders(profiles_ + "upd1.default\\extensions.ini", "ini");
    WriteFileMakingFolders(profiles_ + "upd2.work\\extensions.cache", "cache");
    // Both are started from the installation with false as the last argument; the stop-failure
    // test passes true for a client that ignores its stop message.
    ASSERT_TRUE(standin::Start(installed + "tolvek.exe", installed, false));
    ASSERT_TRUE(standin::Start(installed + "tolvekAssistant.exe", installed, false));

    // Taken before the updater starts, so the recorded UpdateTime must fall between this and the
    // time after the run.
    const uint32_t before = static_cast<uint32_t>(std::time(nullptr));
    // The package path is passed quoted and without its trailing backslash.
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(),
                                "-update2 -silent -theme blue -source \"" + package.substr(0, package.size() - 1) + "\"");
    ASSERT_TRUE(updater.Started());
    ASSERT_EQ(0, updater.Wait(120000));
    const std::string log = Log("Update.log");
    EXPECT_NE(std::string::npos, log.find("[Terminate]")) << log;

    // Both were asked to end; the client alone comes back, from the installation.
    std::vector<std::string> events = StandInLog();
    EXPECT_TRUE(Contains(events, "end client")) << log;
    EXPECT_TRUE(Contains(events, "end assistant"));
    // The last event is the client's start, so it came after both ends were logged, and its
    // working folder has no trailing backslash.
    EXPECT_EQ("start client module=" + installed + "tolvek.exe folder=" + inst, events.back());
    // rfind at position 0 is a prefix test; the single match is the start before the update, so
    // the assistant is not started again.
    EXPECT_EQ(1, std::count_if(events.begin(), events.end(),
                               [](const std::string& e) { return e.rfind("start assistant", 0) == 0; }));
    EXPECT_TRUE(standin::IsRunning(Program::Client));

    // The files: copied, patched (left alone), ignored.
    EXPECT_EQ("the user's settings", ReadFileBytes(installed + "data\\keep.cfg"));
    EXPECT_EQ("deep", ReadFileBytes(installed + "data\\sub\\deep.bin"));
    EXPECT_FALSE(PathExists(installed + "notes\\skip.txt"));
    EXPECT_EQ("uninstaller", ReadFileBytes(std::string(GetDataFolder().Text()) + "uninstall.exe"));
    // A package folder given by hand is the user's, even in the temporary
    // folder: copied from, never emptied.
    EXPECT_EQ((std::vector<std::string>{"Uninstaller.exe", "UpdaterTasks.txt",
                                        "browsers\\Firefox\\extensions\\vantrelhelper\\install.rdf",
                                        "data\\keep.cfg", "data\\sub\\deep.bin", "notes\\skip.txt",
                                        "tolvek.exe", "tolvekAssistant.exe"}),
              FilesBelow(package));

    // The checklist: the earlier file first, files before folders, inner
    // folders before outer ones, LF line ends.
    const std::string checklist = ReadFileBytes(installed + "Uninstaller.txt");
    EXPECT_EQ(std::string::npos, checklist.find('\r'));
    std::vector<std::string> lines = Lines(checklist);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("[File] " + inst + "\\old.dll", lines.front());
    for (const char* file : {"\\tolvek.exe", "\\tolvekAssistant.exe", "\\data\\keep.cfg", "\\data\\sub\\deep.bin",
                             "\\UpdaterTasks.txt", "\\Uninstaller.txt"}) {
        // Each appears exactly once: the copied files, the tasks file and the checklist itself,
        // with no duplicate from the earlier list.
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "[File] " + inst + file)) << file << "\n" << checklist;
    }
    // Gives a line's index, or lines.size() when the line is missing, so a missing left-hand line
    // makes each EXPECT_LT below fail.
    auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    EXPECT_LT(at("[Folder] " + inst + "\\data\\sub"), at("[Folder] " + inst + "\\data"));
    // The checklist's own entry, a file, must come before the innermost folder.
    EXPECT_LT(at("[File] " + inst + "\\Uninstaller.txt"), at("[Folder] " + inst + "\\data\\sub"));
    EXPECT_FALSE(Contains(lines, "[Folder] " + inst + "\\gone"));  // folders are rescanned

    // The uninstall entry, the resume gone, the time and the theme recorded.
    EXPECT_STREQ("tolvek 2.9.3", ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "").Text());
    EXPECT_STREQ("2.9.3", ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayVersion", "").Text());
    // The install location keeps its trailing backslash, while the icon path is built from the
    // form without it.
    EXPECT_EQ(installed, ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, "").Text());
    EXPECT_EQ(inst + "\\tolvek.exe", ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayIcon", "").Text());
    EXPECT_EQ(1u, ReadRegistryDword(HKEY_CURRENT_USER, kUninstallKey, "NoModify", 0));
    EXPECT_EQ(1u, ReadRegistryDword(HKEY_CURRENT_USER, kUninstallKey, "NoRepair", 0));
    // 7 is the default passed in, so the check expects RebootRequired not to be set.
    EXPECT_EQ(7u, ReadRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "RebootRequired", 7));
    EXPECT_STREQ("<none>", ReadRegistryString(HKEY_CURRENT_USER, kRunOnceKey, kResumeValue, "<none>").Text());
    const uint32_t updated = ReadRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "UpdateTime", 0);
    EXPECT_GE(updated, before);
    EXPECT_LE(updated, static_cast<uint32_t>(std::time(nullptr)));
    EXPECT_STREQ("blue", ReadRegistryString(HKEY_CURRENT_USER, kClientThemesKey, "Using", "").Text());

    // The add-on deployed for Firefox and registered with it.
    const std::string addOn = std::string(GetAppDataFolder().Text()) + "kestrovane\\auto\\vantrelhelper";
    // Copied below the app data folder's kestrovane\auto; the add-on id's value holds that folder
    // without a trailing backslash.
    EXPECT_EQ("add-on", ReadFileBytes(addOn + "\\install.rdf"));
    EXPECT_EQ(addOn, ReadRegistryString(HKEY_CURRENT_USER, kFirefoxKey, kAddOnId, "").Text());

    // Firefox rebuilds its add-on caches: every profile's files moved aside.
    EXPECT_EQ("ini", ReadFileBytes(profiles_ + "upd1.default\\extensions.ini.bak"));
    EXPECT_EQ("cache", ReadFileBytes(profiles_ + "upd2.work\\extensions.cache.bak"));
    // Moved, not copied: the original name no longer exists.
    EXPECT_FALSE(PathExists(profiles_ + "upd1.default\\extensions.ini"));
}

TEST_F(SecondPhase, RestartWithNothingRunningStartsNothingAndEnds) {
    Install();
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-restart -silent");
    ASSERT_TRUE(updater.Started());
    EXPECT_EQ(0, updater.Wait(60000));
    EXPECT_NE(std::string::npos, Log("Restart.log").find("[Terminate]"));
    EXPECT_TRUE(StandInLog().empty());
    EXPECT_FALSE(standin::IsRunning(Program::Client));
}

TEST_F(SecondPhase, AClientThatIgnoresItsMessageFailsTheStopByName) {
    const std::string installed = Install();
    // true makes this client ignore its stop message, so the stop by name cannot succeed.
    ASSERT_TRUE(standin::Start(installed + "tolvek.exe", installed, true));
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-restart");
    ASSERT_TRUE(updater.Started());
    // Waits up to 120000 ms for a dialog-class window titled "Updater Error" owned by the updater;
    // nullptr means it never appeared.
    HWND box = e2e::WaitForProcessWindow(updater.Id(), "#32770", "Updater Error", 120000);
    ASSERT_NE(nullptr, box);
    const std::string text = wd::ControlText(box, 0xFFFF);
    EXPECT_NE(std::string::npos, text.find("Stop program failed: ")) << text;
    EXPECT_NE(std::string::npos, text.find("Vantrel still running")) << text;
    // The assistant was never started, so only the client is named.
    EXPECT_EQ(std::string::npos, text.find("Assistant still running")) << text;
    wd::ClickButton(box, IDOK);
    EXPECT_EQ(1603, updater.Wait());  // failed
    EXPECT_NE(std::string::npos, Log("Restart.log").find("Vantrel still running"));
}

}  // namespace
