// The program started as a user starts it: its windows, its boxes, its exit
// value and its run log.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/BuiltInArguments.h"
#include "app/UsageText.h"
#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"
#include "ui/LanguageTable.h"

namespace {

// An update whose first step fails: no server listens on the discard port.
const char kUnreachableUpdate[] = "-update -folder C:\\NotInstalled -updateurl http://127.0.0.1:9/update.php";

const char* LocalizedUpdater() { return GetLanguageTable(GetUserLanguageCode().Text()).Lookup("Updater"); }

class Startup : public testing::Test {
protected:
    void SetUp() override {
        // No installation registered: a plain start is a new installation.
        DeleteRegistryEntry(HKEY_CURRENT_USER, kUninstallKey, nullptr);
        for (const char* log : {"Install.log", "Update.log", "Updater.log"}) {
            DeleteFileA((e2e::DataFolder() + log).c_str());
        }
    }
    std::string Log(const char* name) { return ReadFileBytes(e2e::DataFolder() + name); }
};

TEST_F(Startup, InfoShowsTheCommandLineAndUsageAndEndsWhenClosed) {
    e2e::UpdaterProcess updater("", "-info");
    ASSERT_TRUE(updater.Started());
    HWND dialog = e2e::WaitForProcessWindow(updater.Id(), "#32770", LocalizedUpdater());
    ASSERT_NE(nullptr, dialog);
    // The window exists before its initialisation fills it; it shows itself last.
    wd::MessagePump pump;
    EXPECT_TRUE(pump.Until([&] { return IsWindowVisible(dialog) != FALSE; }, 20000));
    EXPECT_EQ(std::string(GetBuiltInArguments()) + " -info", wd::ControlText(dialog, 1005));
    EXPECT_EQ(UsageText(), wd::ControlText(dialog, 1006));
    EXPECT_TRUE(IsWindowVisible(dialog));
    wd::ClickButton(dialog, IDOK);
    EXPECT_EQ(0, updater.Wait());
}

TEST_F(Startup, AFailingFirstStepShowsOneErrorBoxAndExitsWithZero) {
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), kUnreachableUpdate);
    ASSERT_TRUE(updater.Started());
    HWND box = e2e::WaitForProcessWindow(updater.Id(), "#32770", "Updater Error");
    ASSERT_NE(nullptr, box);
    EXPECT_NE(std::string::npos, wd::ControlText(box, 0xFFFF).find("Check updates failed: "));
    wd::ClickButton(box, IDOK);
    EXPECT_EQ(0, updater.Wait());
    std::string log = Log("Update.log");
    EXPECT_NE(std::string::npos, log.find("[Startup] "));
    EXPECT_NE(std::string::npos, log.find("[Error] Check updates failed: "));
    EXPECT_EQ(std::string::npos, log.find("[Terminate]"));  // no shutdown after a failure
}

TEST_F(Startup, ASilentFailureShowsNoBox) {
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), std::string(kUnreachableUpdate) + " -silent");
    ASSERT_TRUE(updater.Started());
    EXPECT_EQ(0, updater.Wait());
    EXPECT_NE(std::string::npos, Log("Update.log").find("[Error] Check updates failed: "));
    EXPECT_EQ(nullptr, e2e::WaitForProcessWindow(updater.Id(), "#32770", "Updater Error", 0));
}

TEST_F(Startup, UpdateWithoutInstallationEndsAtOnce) {
    e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-update");
    ASSERT_TRUE(updater.Started());
    EXPECT_EQ(0, updater.Wait(20000));
    std::string log = Log("Updater.log");  // mode 8 writes to the general log
    EXPECT_NE(std::string::npos, log.find("[Startup] "));
    EXPECT_NE(std::string::npos, log.find("[Terminate]  \n"));
}

}  // namespace
