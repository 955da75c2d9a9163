// The program started as a user starts it: its windows, its boxes, its exit
// value and its run log.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/UsageText.h"
#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/RunLogs.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"
#include "ui/LanguageTable.h"

namespace {

// An update whose first step fails: no server listens on the discard port.
const char kUnreachableUpdate[] = "-update -folder C:\\NotInstalled -updateurl http://127.0.0.1:9/update.php";

// The text built into the delivered Updater.exe, made of the build's
// settings (passed to this test by the build).
const char kDeliveredArguments[] = " -iref " UPDATER_DEFAULT_IREF " -updateurl " UPDATER_DEFAULT_UPDATE_URL
                                   " -createuser -createuserurl " UPDATER_DEFAULT_CREATEUSER_URL
                                   " -silent -forceprogress -skiplang -forcelicense";

const char* LocalizedUpdater() { return GetLanguageTable(GetUserLanguageCode().Text()).Lookup("Updater"); }

// The process's "Updater Error" box, looked for while the process runs: a
// box waits for its answer, so a process that ended showed none. Null when
// it ended without one (or did neither within the limit).
HWND ErrorBoxWhileRunning(const e2e::UpdaterProcess& updater, int timeoutMs = 60000) {
    const DWORD start = GetTickCount();
    do {
        if (HWND box = e2e::WaitForProcessWindow(updater.Id(), "#32770", "Updater Error", 0)) return box;
        if (!updater.Running()) return nullptr;
    } while (GetTickCount() - start < static_cast<DWORD>(timeoutMs));
    return nullptr;
}

// No installation registered: a plain start is a new installation.
class Startup : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        e2e::ForgetRunLogs({"Install.log", "Update.log", "Updater.log"});
    }
};

TEST_F(Startup, InfoShowsTheCommandLineAndUsageAndEndsWhenClosed) {
    e2e::UpdaterProcess updater("", "-info");
    ASSERT_TRUE(updater.Started());
    HWND dialog = e2e::WaitForProcessWindow(updater.Id(), "#32770", LocalizedUpdater());
    ASSERT_NE(nullptr, dialog);
    // The window exists before its initialisation fills it; it shows itself last.
    wd::MessagePump pump;
    EXPECT_TRUE(pump.Until([&] { return IsWindowVisible(dialog) != FALSE; }, 20000));
    EXPECT_EQ(std::string(kDeliveredArguments) + " -info", wd::ControlText(dialog, 1005));
    EXPECT_EQ(UsageText(), wd::ControlText(dialog, 1006));
    EXPECT_TRUE(IsWindowVisible(dialog));
    wd::ClickButton(dialog, IDOK);
    EXPECT_EQ(0, updater.Wait());
}

// A failure ends the run with exit value 0 and its "Error" line, without the
// shutdown; the box shows it unless the run is silent.
TEST_F(Startup, AFailingFirstStepIsLoggedAndShownInTheErrorBoxUnlessSilent) {
    struct Case {
        const char* name;
        const char* extraArguments;
        bool box;
    };
    const Case cases[] = {{"interactive", "", true}, {"silent", " -silent", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::ForgetRunLogs({"Update.log"});
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(),
                                    std::string(kUnreachableUpdate) + c.extraArguments);
        ASSERT_TRUE(updater.Started());
        HWND box = ErrorBoxWhileRunning(updater);
        EXPECT_EQ(c.box, box != nullptr);
        if (box) {
            EXPECT_NE(std::string::npos, wd::ControlText(box, 0xFFFF).find("Check updates failed: "));
            wd::ClickButton(box, IDOK);
        }
        EXPECT_EQ(1603, updater.Wait());  // failed
        std::string log = Log("Update.log");
        EXPECT_NE(std::string::npos, log.find("[Startup] ")) << log;
        EXPECT_NE(std::string::npos, log.find("[Error] Check updates failed: ")) << log;
        EXPECT_EQ(std::string::npos, log.find("[Terminate]")) << log;  // no shutdown after a failure
    }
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

// A crash in a run (here the test twin's deliberate null-pointer write, right
// after start-up) leaves an "[Error]" line naming the code, the address and
// the module's offset, and ends the process with the code, without any box
// that would keep it waiting, silent or not.
TEST_F(Startup, ACrashIsLoggedAndEndsTheProcessWithItsCode) {
    const char* cases[] = {" -silent", ""};
    const std::string twin = e2e::FaultTwinPath();
    const unsigned long imageSize = e2e::ImageSize(twin);
    const DWORD code = e2e::NullWriteFaultCode();
    char errorLine[64];
    snprintf(errorLine, sizeof errorLine, "[Error] Unhandled exception %08lX at ", code);
    ASSERT_GT(imageSize, 0u) << twin;
    for (const char* extraArguments : cases) {
        SCOPED_TRACE(extraArguments);
        e2e::ForgetRunLogs({"Update.log"});
        e2e::UpdaterProcess updater(twin, std::string(kUnreachableUpdate) + " -testfault" + extraArguments);
        ASSERT_TRUE(updater.Started());
        EXPECT_EQ(nullptr, ErrorBoxWhileRunning(updater));
        EXPECT_EQ(static_cast<int>(code), updater.Wait());
        const std::string log = Log("Update.log");
        EXPECT_NE(std::string::npos, log.find("[Startup] ")) << log;
        const size_t line = log.find(errorLine);
        ASSERT_NE(std::string::npos, line) << log;
        const size_t module = log.find("(UpdaterFault.exe+", line);
        ASSERT_NE(std::string::npos, module) << log;
        const unsigned long offset = std::strtoul(log.c_str() + module + 18, nullptr, 16);
        EXPECT_GT(offset, 0u) << log;
        EXPECT_LT(offset, imageSize) << log;
        EXPECT_EQ(std::string::npos, log.find("[Terminate]")) << log;
    }
}
