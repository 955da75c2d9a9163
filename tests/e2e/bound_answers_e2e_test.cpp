// What the update answer promises is what gets installed: the package it
// names by hash and size and nothing else a host may serve at that address,
// and no older version over a newer one unless the answer asks for that
// rollback. The real program installs full.zip from a loopback server, then
// updates from the answers below; everything starts with the first phase.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/LoopbackServer.h"
#include "support/ProcessSurroundings.h"
#include "support/RunLogs.h"
#include "support/StandInPrograms.h"
#include "support/SystemSha256.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"

namespace {

std::string Repeat(const std::string& text, int times) {
    std::string repeated;
    for (int n = 0; n < times; ++n) repeated += text;
    return repeated;
}

// A file of full.zip, and the same file as full2.zip, the release after it,
// has it.
const char kChangedFile[] = "data\\sounds\\ping.txt";

class BoundAnswers : public EndToEndTest {
protected:
    void SetUp() override {
        if (!HaveSignedPackages()) GTEST_SKIP() << kNoSignedPackages;
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(server_.Start(folder_.Path()));
        installed_ = folder_.At("installed");
        temp_.Use(folder_.At("temp"));
        e2e::ForgetRunLogs({"Install.log", "Update.log"});
    }
    void TearDown() override {
        standin::EndAll();
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunKey, "kestrovane Assistant");
        DeleteRegistryEntry(HKEY_CURRENT_USER, kRunOnceKey, "kestrovane Updater");
        ForgetShortcuts();
        EndToEndTest::TearDown();
    }

    static std::string Package(const char* name) { return ReadFileBytes(e2e::PackagesFolder() + "\\" + name); }
    // The loopback server serves bytes at /files/<name>.
    std::string Serve(const char* name, const std::string& bytes) {
        WriteFileBytes(folder_.At(name), bytes);
        return server_.BaseUrl() + "/files/" + name;
    }
    // An update answer that names url as the package of these bytes.
    std::string Offer(const std::string& url, const std::string& bytes, const std::string& more = "") {
        WriteFileBytes(folder_.At("offer.txt"), "status=1\r\nurl=" + url + "\r\nsha256=" + SystemSha256(bytes) +
                                                    "\r\nsize=" + std::to_string(bytes.size()) + "\r\n" + more);
        return server_.BaseUrl() + "/update/offer.txt";
    }
    void Install() {
        e2e::UpdaterProcess run(e2e::UpdaterWithoutBuiltIns(), "-install -silent -lang en -folder \"" + installed_ +
                                                                   "\" -downloadurl " + Serve("full.zip", Package("full.zip")));
        ASSERT_TRUE(run.Started());
        ASSERT_EQ(0, run.Wait(120000));
        ASSERT_TRUE(e2e::BothPhasesEnded("Install.log")) << Log("Install.log");
        ASSERT_EQ(Repeat("ping", 300), InstalledFile());
        standin::EndAll();
    }
    int Update(const std::string& checkUrl) {
        e2e::ForgetRunLogs({"Update.log"});
        tempBefore_ = TemporaryFiles();
        e2e::UpdaterProcess run(e2e::UpdaterWithoutBuiltIns(), "-update -silent -lang en -updateurl " + checkUrl);
        EXPECT_TRUE(run.Started());
        const int exitValue = run.Wait(120000);
        standin::EndAll();
        return exitValue;
    }
    std::string InstalledFile() const { return ReadFileBytes(installed_ + "\\" + kChangedFile); }
    // Every file below the temporary folder: a download or an unpacked
    // package would be among them.
    std::vector<std::string> TemporaryFiles() const {
        std::vector<std::string> files;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder_.At("temp"), error);
             it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file()) files.push_back(it->path().string());
        }
        return files;
    }
    // The first phase refused the download: nothing of it stays, nothing
    // was unpacked or started, the installation is as it was.
    void ExpectRefusedDownload(const std::string& served, const std::string& named) {
        const std::string log = Log("Update.log");
        EXPECT_TRUE(Contains(log, "[Error] Controller::OnDownloadUpdateResult() Download update failed: "
                                  "Downloader::OnFinished() the package is not the one the update answer names: "
                                  "its SHA-256 is " + SystemSha256(served) + " (" + std::to_string(served.size()) +
                                  " bytes), the answer's " + SystemSha256(named) + " (" +
                                  std::to_string(named.size()) + " bytes); the download is deleted"))
            << log;
        EXPECT_FALSE(Contains(log, "[CreateProcess]")) << "nothing may be started: " << log;
        for (const std::string& file : TemporaryFiles()) {
            EXPECT_NE(tempBefore_.end(), std::find(tempBefore_.begin(), tempBefore_.end(), file))
                << "the run left " << file;
        }
        EXPECT_EQ(Repeat("ping", 300), InstalledFile());
    }

    LoopbackServer server_;
    e2e::TemporaryFolderSwitch temp_;
    std::string installed_;
    std::vector<std::string> tempBefore_;
};

}  // namespace

// The answer names full2.zip; the host serves the older full.zip, signed as
// well, in its place. Then the host serves what the answer names.
TEST_F(BoundAnswers, AnotherSignedPackageAtTheNamedAddressIsRefused) {
    Install();
    if (HasFatalFailure()) return;
    const std::string older = Package("full.zip"), named = Package("full2.zip");
    const std::string check = Offer(Serve("full2.zip", older), named);
    EXPECT_EQ(1603, Update(check));  // failed
    ExpectRefusedDownload(older, named);

    Serve("full2.zip", named);
    ASSERT_EQ(0, Update(check));
    ASSERT_TRUE(e2e::BothPhasesEnded("Update.log")) << Log("Update.log");
    EXPECT_FALSE(Contains(Log("Update.log"), "[Error]")) << Log("Update.log");
    EXPECT_EQ(Repeat("pong", 300), InstalledFile());
}

// A delta that falls back to its own full package: an older delta served in
// place of the one named would bring its older release that way.
TEST_F(BoundAnswers, AnotherSignedDeltaAtTheNamedAddressIsRefused) {
    Install();
    if (HasFatalFailure()) return;
    const std::string older = Package("delta1.zip"), named = Package("delta2.zip");
    EXPECT_EQ(1603, Update(Offer(Serve("delta2.zip", older), named)));
    ExpectRefusedDownload(older, named);
}

// The package is the build's own version; the installation says it has a
// newer one. Refused, naming both, unless the answer asks for the rollback.
TEST_F(BoundAnswers, AnOlderVersionIsInstalledOnlyAsARollback) {
    Install();
    if (HasFatalFailure()) return;
    WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kDisplayVersionValue, "9.0");
    const std::string package = Package("full2.zip");
    const std::string url = Serve("full2.zip", package);
    // The silent first phase waited for the second, whose exit value it
    // ends with.
    EXPECT_EQ(1638, Update(Offer(url, package)));  // ERROR_PRODUCT_VERSION
    std::string log = Log("Update.log");
    EXPECT_TRUE(Contains(log, "[Error] Controller::RefuseDowngrade() version 2.9.3 is not installed over the newer "
                              "version 9.0 \n"))
        << log;
    EXPECT_EQ(Repeat("ping", 300), InstalledFile());
    EXPECT_STREQ("9.0", ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, kDisplayVersionValue, "").Text());
    EXPECT_STREQ("", ReadRegistryString(HKEY_CURRENT_USER, kRunOnceKey, "kestrovane Updater", "").Text())
        << "a refused version leaves no resume behind";

    // Not silent, the second phase says so in the error box.
    {
        e2e::UpdaterProcess run(e2e::UpdaterWithoutBuiltIns(),
                                "-update -wait -lang en -updateurl " + Offer(url, package));
        ASSERT_TRUE(run.Started());
        HWND box = wd::WaitForWindow("#32770", "Updater Error", 90000);
        ASSERT_NE(nullptr, box);
        EXPECT_EQ("Controller::RefuseDowngrade() version 2.9.3 is not installed over the newer version 9.0",
                  wd::ControlText(box, 0xFFFF));
        wd::ClickButton(box, IDOK);
        EXPECT_EQ(1638, run.Wait(60000));
        EXPECT_EQ(Repeat("ping", 300), InstalledFile());
    }

    ASSERT_EQ(0, Update(Offer(url, package, "rollback=1\r\n")));
    ASSERT_TRUE(e2e::BothPhasesEnded("Update.log")) << Log("Update.log");
    log = Log("Update.log");
    EXPECT_FALSE(Contains(log, "[Error]")) << log;
    EXPECT_TRUE(Contains(log, "[Downgrade] The update answer asks for this older version 9.0\n")) << log;
    EXPECT_EQ(Repeat("pong", 300), InstalledFile());
    EXPECT_STREQ("2.9.3", ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, kDisplayVersionValue, "").Text());
}
