// The real program against Debian's nginx serving the configuration that
// tools/emit-nginx writes from a releases file, as a publisher runs it: an
// installation and updates ask nginx the update question and download the
// package from it, a release is published by emitting again and reloading,
// and a download that breaks off continues with a Range request that nginx
// answers with 206.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/NginxServer.h"
#include "support/RunLogs.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"
#include "support/WindowDriver.h"

namespace {

const char kReference[] = "NGINXREF000000000001";

class NginxServing : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        if (!HaveSignedPackages()) GTEST_SKIP() << kNoSignedPackages;
        packages_ = folder_.At("packages");
        CreateDirectoryA(packages_.c_str(), nullptr);
        CopyPackages(packages_, {"full.zip", "package.zip"});
        if (HasFatalFailure()) return;
        recordFile_ = folder_.At("record.txt");
        SetEnvironmentVariableA("UPDATER_RECORD_FILE", recordFile_.c_str());
        e2e::ForgetRunLogs({"Install.log", "Update.log"});
    }
    void TearDown() override {
        nginx_.Stop();
        SetEnvironmentVariableA("UPDATER_RECORD_FILE", nullptr);
        // The links an installation made; its files lie in the test's folder.
        ForgetShortcuts();
        EndToEndTest::TearDown();
    }

    void StartNginx(const std::string& releases, long long cutAfter = 100000) {
        WriteFileBytes(folder_.At("releases.json"), releases);
        if (!nginx_.Start(folder_.At("releases.json"), packages_, folder_.Path(), cutAfter)) {
            if (Contains(nginx_.Failure(), "nginx is not installed")) GTEST_SKIP() << nginx_.Failure();
            FAIL() << nginx_.Failure();
        }
    }
    // A release published: the releases file rewritten, emitted, reloaded.
    void Publish(const std::string& releases) {
        WriteFileBytes(folder_.At("releases.json"), releases);
        ASSERT_TRUE(nginx_.Reload()) << nginx_.Failure();
    }
    static int Run(const std::string& program, const std::string& arguments) {
        e2e::UpdaterProcess updater(program, arguments);
        EXPECT_TRUE(updater.Started());
        return updater.Wait(120000);
    }

    NginxServer nginx_;
    std::string packages_;
    std::string recordFile_;
};

}  // namespace

// The partner's installation gets the partner's package; an installation
// that is up to date gets nothing; a published release is installed over it.
TEST_F(NginxServing, InstallationAndUpdatesFollowTheReleasesFile) {
    StartNginx(std::string("{\"current\": \"1.0\", \"package\": null, \"references\": {\"") + kReference +
               "\": \"full.zip\"}}");
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string check = nginx_.BaseUrl() + "/update.php";
    const std::string installed = folder_.At("installed");
    ASSERT_EQ(0, Run(e2e::UpdaterWithoutBuiltIns(), "-install -silent -lang en -iref " + std::string(kReference) +
                                                        " -folder \"" + installed + "\" -updateurl " + check));
    ASSERT_TRUE(e2e::BothPhasesEnded("Install.log")) << Log("Install.log");
    std::string log = Log("Install.log");
    EXPECT_FALSE(Contains(log, "[Error]")) << log;
    EXPECT_TRUE(Contains(log, "[HTTPRequest] " + check + "?iref=" + kReference + " \n")) << log;
    EXPECT_TRUE(Contains(log, "[HTTPRequest] " + nginx_.BaseUrl() + "/packages/full.zip \n")) << log;
    EXPECT_TRUE(PathExists(installed + "\\tolvekAssistant.exe"));
    const std::string version = ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, kDisplayVersionValue, "").Text();
    ASSERT_FALSE(version.empty());

    // The installed version is the current one: nothing to do.
    Publish("{\"current\": \"" + version + "\", \"package\": \"full.zip\"}");
    ASSERT_EQ(0, Run(e2e::UpdaterWithoutBuiltIns(), "-update -silent -lang en -updateurl " + check));
    log = Log("Update.log");
    EXPECT_TRUE(Contains(log, "[HTTPRequest] " + check + "?old=" + version + " \n")) << log;
    EXPECT_TRUE(Contains(log, "[Terminate]")) << log;
    EXPECT_FALSE(Contains(log, "/packages/")) << "nothing may be downloaded: " << log;
    EXPECT_FALSE(Contains(log, "[CreateProcess]")) << "nothing may be started: " << log;

    // A newer release: downloaded from nginx and applied.
    e2e::ForgetRunLogs({"Update.log"});
    DeleteFileA((installed + "\\tolvekAssistant.exe").c_str());
    Publish("{\"current\": \"99.0\", \"package\": \"full.zip\"}");
    ASSERT_EQ(0, Run(e2e::UpdaterWithoutBuiltIns(), "-update -silent -lang en -updateurl " + check));
    ASSERT_TRUE(e2e::BothPhasesEnded("Update.log")) << Log("Update.log");
    log = Log("Update.log");
    EXPECT_FALSE(Contains(log, "[Error]")) << log;
    EXPECT_TRUE(Contains(log, "[HTTPRequest] " + nginx_.BaseUrl() + "/packages/full.zip \n")) << log;
    EXPECT_TRUE(PathExists(installed + "\\tolvekAssistant.exe")) << "the update put the package's files back";
}

// The first answer breaks off in the middle; the program asks for the rest
// and nginx sends it with 206, so each byte comes once and the package's
// updater is started.
TEST_F(NginxServing, ADownloadCutInTheMiddleContinuesWithARangeAnswered206) {
    const long long size = static_cast<long long>(ReadFileBytes(packages_ + "\\package.zip").size());
    StartNginx("{\"current\": \"1.0\", \"package\": \"package.zip\"}", size / 2);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string url = nginx_.RelayUrl() + "/cut/packages/package.zip";
    Run(e2e::FaultTwinPath(), "-install -silent -testwaitlimit 2000 -downloadurl " + url);
    EXPECT_FALSE(e2e::WaitForRecord(recordFile_)["module"].empty()) << "the package's updater was not started";
    const std::string log = Log("Install.log");
    EXPECT_EQ(1, CountOf(log, "[DownloadRetry] " + url)) << log;

    const std::string relayed = nginx_.RelayLog();
    const size_t first = relayed.find('\n');
    ASSERT_NE(std::string::npos, first) << relayed;
    EXPECT_EQ("GET /packages/package.zip HTTP/1.0\t\tHTTP/1.1 200 OK", relayed.substr(0, first)) << relayed;
    const std::string second = relayed.substr(first + 1, relayed.find('\n', first + 1) - first - 1);
    const size_t range = second.find("\tbytes=");
    ASSERT_NE(std::string::npos, range) << relayed;
    const long long from = std::atoll(second.c_str() + range + 7);
    EXPECT_GT(from, 0);
    EXPECT_LT(from, size / 2) << "no more than was let through";
    EXPECT_EQ(second.substr(second.size() - 29), "\tHTTP/1.1 206 Partial Content") << relayed;
    EXPECT_EQ(2, CountOf(relayed, "\n")) << relayed;
}
