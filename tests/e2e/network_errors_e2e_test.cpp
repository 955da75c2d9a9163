// A failed update check through the real program: the run log says in words
// why the server could not be reached, with WinINet's number beside it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <string>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/EndToEndTest.h"
#include "support/LoopbackServer.h"
#include "support/RunLogs.h"
#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"

namespace {

// Lowers each byte through unsigned char, so bytes above 127 never reach tolower as negative
// values; the reason is then matched without regard to letter case.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Fixture whose run log is removed before each test and before each install, so a check reads only
// the latest run's lines.
class NetworkErrors : public EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        if (HasFatalFailure()) return;
        DeleteFileA(LogPath().c_str());
    }

    static std::string LogPath() { return e2e::RunLogPath("Install.log"); }

    // A silent install whose update check goes to url; its run log.
    std::string InstallFrom(const std::string& url) {
        // Removing the log first keeps an earlier case's error line from being found when this run
        // writes none.
        DeleteFileA(LogPath().c_str());
        e2e::UpdaterProcess updater(e2e::UpdaterWithoutBuiltIns(), "-install -silent -updateurl " + url);
        EXPECT_TRUE(updater.Started());
        EXPECT_EQ(1603, updater.Wait(90000));  // failed
        return ReadFileBytes(LogPath());
    }
};

}  // namespace

TEST_F(NetworkErrors, TheRunLogSaysWhyTheServerWasNotReached) {
    LoopbackServer secure;
    ASSERT_TRUE(secure.StartWithTls(folder_.Path()));
    WriteFileBytes(folder_.At("offer.txt"), "status=1\nurl=\n");
    const std::string securePort = std::to_string(secure.TlsPort());
    struct Case {
        const char* name;
        std::string url;
        const char* code;
        const char* word;  // part of the reason, in any case
        std::string where;
    };
    // The third case gives no code: only its reason must mention a certificate, so any WinINet
    // number passes.
    const Case cases[] = {
        // Nothing listens on the discard port.
        {"refused connection", "http://127.0.0.1:9/update.php", "12029", "connect", "127.0.0.1:9/update.php"},
        {"certificate from an unknown authority", secure.TlsBaseUrl() + "/update/offer.txt", "12045",
         "not issued by a trusted authority", "127.0.0.1:" + securePort + "/update/offer.txt"},
        {"unknown authority by host name", "https://localhost:" + securePort + "/update/offer.txt", nullptr,
         "certificate", "localhost:" + securePort + "/update/offer.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = InstallFrom(c.url);
        const std::string prefix = "[Error] Check updates failed: HttpSendRequest failed with ";
        const std::string line = LineStartingWith(log, prefix);
        ASSERT_FALSE(line.empty()) << log;
        // "<number> (<reason>): <host>:<port><target> "
        const size_t open = line.find(" (", prefix.size());
        const size_t close = line.rfind("): ");
        ASSERT_NE(std::string::npos, open) << line;
        ASSERT_NE(std::string::npos, close) << line;
        const std::string number = line.substr(prefix.size(), open - prefix.size());
        // Adding 2 skips " (", and the length close - open - 2 ends before ")".
        const std::string reason = line.substr(open + 2, close - open - 2);
        if (c.code) {
            EXPECT_EQ(c.code, number) << line;
        }
        EXPECT_NE(std::string::npos, Lower(reason).find(c.word)) << line;
        // The reason must be real text: neither a generic unknown error nor a bare "Error
        // <number>" in its place.
        EXPECT_EQ(std::string::npos, Lower(reason).find("unknown error")) << line;
        EXPECT_NE("Error " + number, reason) << line;
        // Everything after "): " must be exactly host, port and target with the trailing space the
        // log writes.
        EXPECT_EQ(c.where + " ", line.substr(close + 3)) << line;
    }
    EXPECT_EQ("", secure.RecordedRequests());  // no refused request reached the routes
}
