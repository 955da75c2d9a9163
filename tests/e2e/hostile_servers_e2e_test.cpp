// Misbehaving servers met by the real program: a silent first phase ends in
// its logged error line, within a bounded time, and leaves nothing in the
// temporary folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/LoopbackServer.h"
#include "support/ProcessSurroundings.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"

namespace {

// Each test gets its own folder, which the loopback server serves and which also holds the
// temporary folder the updater is pointed at; temp_ keeps that path so the cases can check it
// stays empty.
class HostileServersE2e : public testing::Test {
protected:
    void SetUp() override {
        // The folder must exist before the server starts serving it, and a failed assert ends
        // SetUp before the temporary folder is switched.
        ASSERT_TRUE(folder_.Create());
        ASSERT_TRUE(server_.Start(folder_.Path()));
        // The updater sees a temporary folder of the test's own.
        temp_ = switch_.Use(folder_.At("temp"));
    }

    TestFolder folder_;
    LoopbackServer server_;
    e2e::TemporaryFolderSwitch switch_;
    std::string temp_;
};

}  // namespace

TEST_F(HostileServersE2e, EachEndsInItsErrorLineAndLeavesNoDownload) {
    // The explicit length of 11 keeps the bytes after the embedded zero byte, which the string
    // constructor would otherwise cut off.
    WriteFileBytes(folder_.At("garbage.txt"), std::string("\x01\x7f\xff\x00PK\x03\x04\r\n\x8e", 11));
    const std::string base = server_.BaseUrl();
    const std::string halfway = base + "/hostile/halfway?size=300000";
    const std::string huge = base + "/hostile/huge_length?send=5000";
    struct Case {
        std::string arguments;
        std::string errorLine;
    };
    // Each error line is matched exactly, with its trailing space and newline, so a changed
    // message or a changed count fails the case.
    const Case cases[] = {
        {"-updateurl " + base + "/hostile/redirect_loop",
         "[Error] Check updates failed: Too many redirects (10): " + base +
             "/hostile/redirect_loop?code=302&step=10 \n"},
        {"-updateurl " + base + "/update/garbage.txt", "[Error] Check updates failed:  \n"},
        {"-updateurl " + base + "/status/503",
         "[Error] Check updates failed: status=503, failed=0, length=0 \n"},
        {"-downloadurl " + halfway,
         "[Error] Controller::OnDownloadUpdateResult() Download update failed: "
         "Downloader::OnFinished() " + halfway + " ended after 150000 of 300000 bytes (6 tries) \n"},
        {"-downloadurl " + huge,
         "[Error] Controller::OnDownloadUpdateResult() Download update failed: "
         "Downloader::OnFinished() " + huge + " ended after 5000 of 4294967296 bytes (6 tries) \n"},
        {"-downloadurl " + base + "/status/404",
         "[Error] Controller::OnDownloadUpdateResult() Download update failed:  \n"},
    };
    // The same log path serves every case; deleting it first means only the current run's line can
    // match.
    const std::string log = e2e::DataFolder() + "Install.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        DeleteFileA(log.c_str());
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-install -silent " + c.arguments);
        ASSERT_TRUE(updater.Started());
        EXPECT_EQ(1603, updater.Wait(90000));  // failed
        const std::string written = ReadFileBytes(log);
        EXPECT_NE(std::string::npos, written.find(c.errorLine)) << written;
        // Every case, however it fails, must leave the test's temporary folder empty, partial
        // downloads included.
        EXPECT_EQ(std::vector<std::string>(), FilesBelow(temp_));
    }
}
