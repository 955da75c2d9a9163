#include "support/EndToEndTest.h"

#include <windows.h>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/ProcessSurroundings.h"
#include "support/StandInPrograms.h"

void EndToEndTest::SetUp() {
    ASSERT_TRUE(windows_.Acquire(standin::kWindowsLock));
    ASSERT_TRUE(entry_.Acquire("Local\\UpdaterUninstallEntryTests"));
    ASSERT_TRUE(resume_.Acquire("Local\\UpdaterResumeTests"));
    ASSERT_TRUE(runLog_.Acquire("Local\\UpdaterRunLogTests"));
    ASSERT_TRUE(standin::EndAll());
    ASSERT_TRUE(folder_.Create());
    standin::SetLog(folder_.At("standin.log"));
    e2e::ForgetInstallation();
}

void EndToEndTest::TearDown() {
    standin::EndAll();
    e2e::ForgetInstallation();
}

void EndToEndTest::InstallStandIns(const std::string& folder) {
    CreateDirectoryA(folder.c_str(), nullptr);
    standin::InstallInto(standin::Program::Client, folder);
    standin::InstallInto(standin::Program::Assistant, folder);
    WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "tolvek 2.9.2");
    WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, folder.c_str());
}

bool EndToEndTest::HaveSignedPackages() { return !std::string(UPDATER_PACKAGE_SIGNING_KEY).empty(); }
