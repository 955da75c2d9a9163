#include "support/EndToEndTest.h"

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
