// The hand-over to the next updater, seen from outside: a recorder plays the
// next Updater.exe and writes down how it was started.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"
#include "ui/LanguageTable.h"

namespace {

constexpr int kDeleteProfileBox = 1037;  // the "Delete profile data." box

class HandOver : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        recordFile_ = folder_.At("record.txt");
        SetEnvironmentVariableA("UPDATER_RECORD_FILE", recordFile_.c_str());
        DeleteRegistryEntry(HKEY_CURRENT_USER, kUninstallKey, nullptr);
        DeleteFileA((e2e::DataFolder() + "Uninstall.log").c_str());
    }
    void TearDown() override {
        DeleteRegistryEntry(HKEY_CURRENT_USER, kUninstallKey, nullptr);
        SetEnvironmentVariableA("UPDATER_RECORD_FILE", nullptr);
    }

    // An installation whose folder holds the recorder as its Updater.exe.
    std::string Install(const std::string& name) {
        std::string installed = folder_.At(name);
        CreateDirectoryA(installed.c_str(), nullptr);
        EXPECT_TRUE(CopyFileA(e2e::WindowsPath(RECORDER_EXE).c_str(), (installed + "\\Updater.exe").c_str(), FALSE));
        WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, installed.c_str());
        return installed;
    }

    std::map<std::string, std::string> Record() { return e2e::WaitForRecord(recordFile_); }
    static std::string UninstallLog() { return ReadFileBytes(e2e::DataFolder() + "Uninstall.log"); }
    // The run log of a run that has ended: it started, and it started no
    // other program (the line is written before the start).
    static void ExpectNothingStarted() {
        const std::string log = UninstallLog();
        EXPECT_NE(std::string::npos, log.find("[Startup] ")) << log;
        EXPECT_EQ(std::string::npos, log.find("[CreateProcess]")) << "nothing may be started: " << log;
    }

    TestFolder folder_;
    std::string recordFile_;
};

TEST_F(HandOver, SilentUninstallStartsACopyOfTheInstalledUpdater) {
    std::string installed = Install("Installed Folder");
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-uninstall -silent -deletereg -lang de");
    ASSERT_TRUE(updater.Started());
    EXPECT_EQ(0, updater.Wait());
    auto record = Record();
    const std::string module = record["module"];
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // A copy in a run folder of its own in the temporary folder, never the
    // installed program. The silent first phase waits for it, so it is not
    // told to wait for the first phase.
    EXPECT_EQ(0u, module.find(std::string(temp) + "tolvekUpdater.")) << module;
    EXPECT_EQ("\\Updater.exe", module.substr(module.rfind('\\')));
    EXPECT_EQ(std::string::npos, module.find("Installed Folder"));
    EXPECT_EQ("\"" + module + "\" -uninstall2 -deletereg -lang \"de\"", record["commandline"]);

    std::string log = UninstallLog();
    EXPECT_NE(std::string::npos, log.find("[Startup] "));
    EXPECT_NE(std::string::npos, log.find("[CreateProcess] " + record["commandline"] + " \n"));
    EXPECT_NE(std::string::npos, log.find("[Terminate]  \n"));
    DeleteFileA(module.c_str());
}

// The ready-to-uninstall page as a user meets it: the profile-data box opens
// as the command line asks, and what the box shows when Uninstall is pressed
// is what the second phase is told; Cancel hands over nothing.
TEST_F(HandOver, UninstallPageDecidesTheHandOver) {
    enum Box { Leave, Tick, Untick };
    struct Case {
        const char* name;
        const char* options;
        UINT opensAs;
        Box box;
        int button;
        const char* expectedArguments;  // empty: no hand-over
    };
    const Case cases[] = {
        {"box left clear, Uninstall", "", BST_UNCHECKED, Leave, IDOK, " -uninstall2 -lang \"en\""},
        {"box ticked, Uninstall", "", BST_UNCHECKED, Tick, IDOK, " -uninstall2 -deletereg -lang \"en\""},
        {"-deletereg, box left ticked, Uninstall", " -deletereg", BST_CHECKED, Leave, IDOK,
         " -uninstall2 -deletereg -lang \"en\""},
        {"-deletereg, box cleared, Uninstall", " -deletereg", BST_CHECKED, Untick, IDOK, " -uninstall2 -lang \"en\""},
        {"Cancel", "", BST_UNCHECKED, Tick, IDCANCEL, ""},
    };
    Install("Installed");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(recordFile_.c_str());
        DeleteFileA((e2e::DataFolder() + "Uninstall.log").c_str());
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), std::string("-uninstall -lang en") + c.options);
        ASSERT_TRUE(updater.Started());
        HWND page = e2e::WaitForProcessWindow(updater.Id(), "#32770", GetLanguageTable("en").Lookup("Updater"));
        ASSERT_NE(nullptr, page);
        wd::MessagePump pump;
        ASSERT_TRUE(pump.Until([&] { return IsWindowVisible(page) != FALSE; }, 20000));
        EXPECT_EQ(c.opensAs, static_cast<UINT>(SendMessageA(GetDlgItem(page, kDeleteProfileBox), BM_GETCHECK, 0, 0)));
        if (c.box != Leave) {
            WPARAM state = c.box == Tick ? BST_CHECKED : BST_UNCHECKED;
            SendMessageA(GetDlgItem(page, kDeleteProfileBox), BM_SETCHECK, state, 0);
        }
        wd::ClickButton(page, c.button);
        EXPECT_EQ(c.button == IDCANCEL ? 1602 : 0, updater.Wait());
        if (*c.expectedArguments) {
            auto record = Record();
            EXPECT_EQ("\"" + record["module"] + "\"" + c.expectedArguments + " -waitpid " +
                          std::to_string(updater.Id()),
                      record["commandline"]);
            DeleteFileA(record["module"].c_str());
        } else {
            ExpectNothingStarted();
        }
    }
}

TEST_F(HandOver, UninstallWithoutInstallationSaysSoAndEnds) {
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-uninstall -lang en");
    ASSERT_TRUE(updater.Started());
    HWND box = e2e::WaitForProcessWindow(updater.Id(), "#32770", GetLanguageTable("en").Lookup("Updater"));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(GetLanguageTable("en").Lookup("No installation registered."), wd::ControlText(box, 0xFFFF));
    wd::ClickButton(box, IDOK);
    EXPECT_EQ(0, updater.Wait());
    ExpectNothingStarted();
}

}  // namespace
