// Servers that answer slowly, not at all, or without end: every request ends
// within its limits, with a text naming the address and what happened. The
// limits are shortened per request, and the one-minute deadline is reached
// through a clock that runs fast.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "net/Downloader.h"
#include "net/PersonalizeClient.h"
#include "net/UpdateChecker.h"
#include "support/HttpTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/RequestRecorder.h"
#include "support/ScopedClock.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"

namespace {

using request_recorder::AccountMaker;
using request_recorder::CheckMaker;
using request_recorder::Delivered;
using request_recorder::DownloadMaker;
using request_recorder::g_delivered;

// Thirty seconds pass at every look at the clock.
std::atomic<ULONGLONG> g_fastTime{0};
// Half a minute passes at every reading; pauses are not spent, as under the
// fixture's recorder that this clock stands in for.
class FastClock : public Clock {
public:
    uint64_t Now() override { return g_fastTime += 30000; }
    void Sleep(unsigned) override {}
};
FastClock g_fastClock;

class BoundedWaits : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(HttpClient::Init("tolvek Updater 2.9.3")); }
    static void TearDownTestSuite() { HttpClient::Shutdown(); }
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        ASSERT_TRUE(server_.Start(folder_.Path()));
    }

    // Runs the request to its result; the real time it took, or -1 when no
    // result came within two minutes.
    long Run(HttpRequest* request) {
        g_delivered = Delivered();
        PauseRecorder::Clear();
        const DWORD begin = GetTickCount();
        if (!request->Start()) return -1;
        if (!pump_.Until([] { return g_delivered.done; }, 120000)) return -1;
        return static_cast<long>(GetTickCount() - begin);
    }

    HttpRequest* Check(const std::string& url, HttpWaitLimits limits) {
        HttpRequest* request = new UpdateChecker(url.c_str(), new CheckMaker(), true);
        request->SetWaitLimits(limits);
        return request;
    }

    TestFolder folder_;
    LoopbackServer server_;
    wd::TestMessageWindow window_;
    wd::MessagePump pump_;
    PauseRecorder pauses_;
};

}  // namespace

TEST_F(BoundedWaits, TheUpdateCheckAndTheAccountRequestEndAtTheirLimits) {
    struct Case {
        const char* path;
        const char* ending;  // after "<url>: "
    };
    // Deadline 3 s, silence 2 s at most.
    const Case cases[] = {
        {"/hostile/silent", "the server sent nothing for 2 s"},
        {"/hostile/slow?interval=0.5", "no whole answer within 3 s"},
        {"/hostile/endless?rate=20", "no whole answer within 3 s"},
    };
    const HttpWaitLimits limits = {3000, 2000};
    for (bool account : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(account ? "account " : "check ") + c.path);
            const std::string url = server_.BaseUrl() + c.path;
            HttpRequest* request = Check(url, limits);
            if (account) {
                delete request;
                request = new PersonalizeClient(url.c_str(), new AccountMaker(), true);
                request->SetWaitLimits(limits);
            }
            const long elapsed = Run(request);
            ASSERT_GE(elapsed, 0) << "no result";
            EXPECT_FALSE(g_delivered.success);
            // The account result carries its failure text as the message.
            EXPECT_EQ(url + ": " + c.ending, account ? g_delivered.message : g_delivered.error);
            EXPECT_LT(elapsed, 3000 + 2000);
        }
    }
}

// An answer that never ends is not read past the body limit: the request
// ends at once, whatever its deadline.
TEST_F(BoundedWaits, AnEndlessAnswerIsReadOnlyToTheBodyLimit) {
    const long elapsed = Run(Check(server_.BaseUrl() + "/hostile/endless", {kHttpDeadlineMs, kHttpStallMs}));
    ASSERT_GE(elapsed, 0) << "no result";
    EXPECT_FALSE(g_delivered.success);  // no "status" line in it
    EXPECT_LT(elapsed, 10000);
}

// The minute of the deadline, reached through the clock: a body that keeps
// coming a byte at a time ends there.
TEST_F(BoundedWaits, TheOneMinuteDeadlineHolds) {
    const std::string url = server_.BaseUrl() + "/hostile/slow?interval=0.2";
    long elapsed;
    {
        ScopedClock fast(g_fastClock);
        elapsed = Run(Check(url, {kHttpDeadlineMs, kHttpStallMs}));
    }
    ASSERT_GE(elapsed, 0) << "no result";
    EXPECT_EQ(url + ": no whole answer within 60 s", g_delivered.error);
    EXPECT_LT(elapsed, 10000);
}

// The download has no deadline while bytes keep coming; a silent server
// ends it after its stall limit on every try.
TEST_F(BoundedWaits, TheDownloadEndsOnSilenceOnly) {
    const std::string slow = server_.BaseUrl() + "/hostile/slow?size=8&interval=0.4";
    const std::string target = folder_.At("t.zip");
    Downloader* downloader = new Downloader(slow.c_str(), target.c_str(), new DownloadMaker(), true);
    downloader->SetWaitLimits({0, 1000});
    ASSERT_GE(Run(downloader), 0) << "no result";
    EXPECT_TRUE(g_delivered.success) << g_delivered.error;  // 3.2 s, longer than the stall limit
    DeleteFileA(target.c_str());

    const std::string silent = server_.BaseUrl() + "/hostile/silent";
    downloader = new Downloader(silent.c_str(), target.c_str(), new DownloadMaker(), true);
    downloader->SetWaitLimits({0, 1000});
    const long elapsed = Run(downloader);
    ASSERT_GE(elapsed, 0) << "no result";
    EXPECT_FALSE(g_delivered.success);
    EXPECT_EQ(silent + ": the server sent nothing for 1 s (6 tries)", g_delivered.error);
    EXPECT_EQ((std::vector<unsigned>{1000, 2000, 4000, 8000, 16000}), PauseRecorder::Pauses());
    EXPECT_LT(elapsed, 6 * 1000 + 5000);
    EXPECT_FALSE(PathExists(target));
}
