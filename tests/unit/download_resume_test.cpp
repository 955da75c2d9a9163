// A download over a connection that breaks or stalls: it continues from the
// last byte written where the server lets it ("Range" with "If-Range"),
// starts again where it answers with the whole package, fails where it
// answers anything else, and keeps what it could not finish for the next run.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/Downloader.h"
#include "net/PartialDownload.h"
#include "support/HttpTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/RequestRecorder.h"
#include "support/SystemSha256.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"

namespace {

using request_recorder::Delivered;
using request_recorder::g_delivered;
using request_recorder::DownloadMaker;

const size_t kPackageSize = 1000000;

std::string Package() {
    std::string bytes(kPackageSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 7);
    return bytes;
}

struct Stats {
    int requests = 0;
    long long sent = 0;
};

class DownloadResume : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(HttpClient::Init("tolvek Updater 2.9.3")); }
    static void TearDownTestSuite() { HttpClient::Shutdown(); }
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        ASSERT_TRUE(server_.Start(folder_.Path()));
        WriteFileBytes(folder_.At("p.zip"), Package());
        target_ = folder_.At("target.zip");
    }

    std::string Url(const std::string& query) const { return server_.BaseUrl() + "/flaky/p.zip?" + query; }

    bool Download(const std::string& url, unsigned stallMs = 60000, const PackageBinding& binding = {}) {
        g_delivered = Delivered();
        PauseRecorder::Clear();
        Downloader* downloader = new Downloader(url.c_str(), target_.c_str(), new DownloadMaker(), true);
        downloader->SetWaitLimits(HttpWaitLimits{0, stallMs});
        downloader->SetBinding(binding);
        if (!downloader->Start()) return false;
        return pump_.Until([] { return g_delivered.done; }, 120000);
    }

    Stats ServerStats(bool reset = false) {
        HookRecord record;
        std::string url = server_.BaseUrl() + "/flakystats/p.zip" + (reset ? "?reset=1" : "");
        RecordingClient client(url.c_str(), &record);
        client.SendRequest();
        Stats stats;
        std::sscanf(record.body.c_str(), "requests=%d\nsent=%lld", &stats.requests, &stats.sent);
        return stats;
    }

    bool PartialKept(const std::string& url) const {
        return PathExists(PartialDownload::PartPath(url.c_str(), target_.c_str()).Text());
    }
    bool RecordKept(const std::string& url) const {
        return PathExists(PartialDownload::RecordPath(url.c_str(), target_.c_str()).Text());
    }

    TestFolder folder_;
    LoopbackServer server_;
    std::string target_;
    wd::TestMessageWindow window_;
    wd::MessagePump pump_;
    PauseRecorder pauses_;  // the pauses between tries are recorded, not spent
};

}  // namespace

// Each try continues where the last one broke off: the server sends every
// byte once, and a try that brought bytes starts the count of tries again.
TEST_F(DownloadResume, ABrokenOrStalledConnectionContinuesFromTheLastByte) {
    struct Case {
        const char* query;
        int requests;  // of the server, all tries
    };
    const Case cases[] = {
        {"drop=100000", 10},
        {"drop=300000&validator=modified", 4},
        // The first silence loses its block of a megabyte; the next tries
        // read small blocks.
        {"drop=400000&stall=1", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        ServerStats(true);
        const std::string url = Url(c.query);
        ASSERT_TRUE(Download(url, 1500));
        EXPECT_TRUE(g_delivered.success) << g_delivered.error;
        EXPECT_EQ(target_, g_delivered.path);
        EXPECT_TRUE(ReadFileBytes(target_) == Package());
        const Stats stats = ServerStats();
        EXPECT_EQ(c.requests, stats.requests);
        // A silence costs at most the block being read.
        EXPECT_GE(stats.sent, static_cast<long long>(kPackageSize));
        EXPECT_LE(stats.sent, static_cast<long long>(kPackageSize + (c.requests - 1) * HttpClient::kPieceSize));
        EXPECT_EQ(std::vector<unsigned>(c.requests - 1, 1000), PauseRecorder::Pauses());
        // From the first bytes on the bar never goes back: it shows the
        // whole package.
        const std::vector<int>& p = g_delivered.progress;
        for (size_t i = 3; i < p.size(); ++i) EXPECT_LE(p[i - 1], p[i]) << "report " << i;
        EXPECT_FALSE(PartialKept(url));
        EXPECT_FALSE(RecordKept(url));
        DeleteFileA(target_.c_str());
    }
}

// A server that does not continue: the whole package again on a 200, a
// failure naming the answer on anything else, and without a validator that
// could be sent in "If-Range" no continuation at all.
TEST_F(DownloadResume, AnswersToTheContinuationDecide) {
    struct Case {
        const char* query;
        bool success;
        std::string error;  // "<url>" stands for the URL
        std::vector<unsigned> pauses;
    };
    const std::vector<unsigned> allPauses = {1000, 2000, 4000, 8000, 16000};
    const Case cases[] = {
        {"drop=100000&cuts=1&range=ignore", true, "", {1000}},
        {"drop=100000&cuts=1&range=shifted", false,
         "Downloader::OnHeaders() <url> answered the request for the bytes from 100000 with "
         "Content-Range \"bytes 100001-999999/1000000\" (2 tries)",
         {1000}},
        {"drop=100000&cuts=1&range=status", false,
         "Downloader::OnHeaders() <url> answered 416 to the request for the bytes from 100000 (2 tries)",
         {1000}},
        {"drop=100000&validator=weak", false,
         "Downloader::OnFinished() <url> ended after 100000 of 1000000 bytes (6 tries)", allPauses},
        {"drop=100000&validator=none", false,
         "Downloader::OnFinished() <url> ended after 100000 of 1000000 bytes (6 tries)", allPauses},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        ServerStats(true);
        const std::string url = Url(c.query);
        ASSERT_TRUE(Download(url));
        EXPECT_EQ(c.success, g_delivered.success) << g_delivered.error;
        std::string error = c.error;
        if (error.find("<url>") != std::string::npos) error.replace(error.find("<url>"), 5, url);
        EXPECT_EQ(error, g_delivered.error);
        EXPECT_EQ(c.pauses, PauseRecorder::Pauses());
        if (c.success) {
            EXPECT_TRUE(ReadFileBytes(target_) == Package());
        }
        EXPECT_EQ(c.success, PathExists(target_));
        // Nothing is kept that a later run could not continue.
        EXPECT_FALSE(PartialKept(url));
        EXPECT_FALSE(RecordKept(url));
        DeleteFileA(target_.c_str());
    }
}

// A run that gives up keeps the bytes it has; the next run of the same URL
// asks only for the rest.
TEST_F(DownloadResume, TheNextRunContinuesAnUnfinishedDownload) {
    const std::string url = Url("drop=300000&cuts=1&downfrom=1");
    ServerStats(true);
    ASSERT_TRUE(Download(url));
    EXPECT_FALSE(g_delivered.success);
    EXPECT_NE(std::string::npos, g_delivered.error.find("(6 tries)")) << g_delivered.error;
    EXPECT_FALSE(PathExists(target_));
    ASSERT_TRUE(PartialKept(url));
    EXPECT_EQ(300000u, ReadFileBytes(PartialDownload::PartPath(url.c_str(), target_.c_str()).Text()).size());

    // The server is back, and sends whole answers.
    const Stats before = ServerStats();
    ASSERT_TRUE(Download(url));
    EXPECT_TRUE(g_delivered.success) << g_delivered.error;
    EXPECT_TRUE(ReadFileBytes(target_) == Package());
    const Stats after = ServerStats();
    EXPECT_EQ(1, after.requests - before.requests);
    EXPECT_EQ(static_cast<long long>(kPackageSize - 300000), after.sent - before.sent);
    // From the bytes already there, not from zero.
    ASSERT_GE(g_delivered.progress.size(), 3u);
    EXPECT_EQ(0, g_delivered.progress[0]);
    EXPECT_EQ(30, g_delivered.progress[1]);
    EXPECT_FALSE(PartialKept(url));
    EXPECT_FALSE(RecordKept(url));
}

// A run ended between the last byte written and the rename (a kill, a power
// cut) left the whole package in its part. It is used as it is, without
// asking the server for the bytes after its end (a real server answers that
// with 416); the package's own check follows the download.
TEST_F(DownloadResume, APartThatHoldsTheWholePackageIsUsedAsItIs) {
    const std::string url = Url("drop=300000&cuts=1&downfrom=1");
    ServerStats(true);
    ASSERT_TRUE(Download(url));
    EXPECT_FALSE(g_delivered.success);
    ASSERT_TRUE(PartialKept(url));
    ASSERT_TRUE(RecordKept(url));
    WriteFileBytes(PartialDownload::PartPath(url.c_str(), target_.c_str()).Text(), Package());

    const Stats before = ServerStats();
    ASSERT_TRUE(Download(url));
    EXPECT_TRUE(g_delivered.success) << g_delivered.error;
    EXPECT_TRUE(ReadFileBytes(target_) == Package());
    EXPECT_EQ(0, ServerStats().requests - before.requests) << "nothing is asked of the server";
    EXPECT_FALSE(PartialKept(url));
    EXPECT_FALSE(RecordKept(url));
}

// The update answer names the package by hash and size. Bytes kept from an
// earlier run that are not of that package (a mirror that sent another
// package's start) make a whole file of the wrong hash: it is deleted, part
// and record too, so the next run starts from zero instead of continuing
// into the same file.
TEST_F(DownloadResume, AContinuedDownloadMustBeThePackageTheAnswerNames) {
    const std::string url = Url("drop=300000&cuts=1&downfrom=1");
    PackageBinding binding;
    binding.sha256 = SystemSha256(Package());
    binding.size = static_cast<int64_t>(kPackageSize);
    ASSERT_EQ(64u, binding.sha256.size());
    ServerStats(true);
    ASSERT_TRUE(Download(url, 60000, binding));
    EXPECT_FALSE(g_delivered.success);
    const std::string part = PartialDownload::PartPath(url.c_str(), target_.c_str()).Text();
    ASSERT_EQ(300000u, ReadFileBytes(part).size());
    std::string poisoned = Package().substr(0, 300000);
    poisoned[1000] ^= 0x5A;
    WriteFileBytes(part, poisoned);

    ASSERT_TRUE(Download(url, 60000, binding));
    EXPECT_FALSE(g_delivered.success);
    const std::string whole = poisoned + Package().substr(300000);
    EXPECT_EQ("Downloader::OnFinished() the package is not the one the update answer names: its SHA-256 is " +
                  SystemSha256(whole) + " (1000000 bytes), the answer's " + binding.sha256 +
                  " (1000000 bytes); the download is deleted",
              g_delivered.error);
    EXPECT_FALSE(PathExists(target_));
    EXPECT_FALSE(PartialKept(url));
    EXPECT_FALSE(RecordKept(url));

    const Stats before = ServerStats();
    ASSERT_TRUE(Download(url, 60000, binding));
    EXPECT_TRUE(g_delivered.success) << g_delivered.error;
    EXPECT_TRUE(ReadFileBytes(target_) == Package());
    EXPECT_EQ(static_cast<long long>(kPackageSize), ServerStats().sent - before.sent) << "from zero";
}

// No more than the named size is taken: a server that sends on and on is
// cut off, and what it sent is not kept.
TEST_F(DownloadResume, NoMoreThanTheNamedSizeIsTaken) {
    const std::string url = server_.BaseUrl() + "/files/p.zip";
    PackageBinding binding;
    binding.sha256 = SystemSha256(Package().substr(0, 400000));
    binding.size = 400000;
    ASSERT_TRUE(Download(url, 60000, binding));
    EXPECT_FALSE(g_delivered.success);
    EXPECT_EQ("Downloader::OnData() " + url + " sends more than the 400000 bytes the update answer names",
              g_delivered.error);
    EXPECT_FALSE(PathExists(target_));
    EXPECT_FALSE(PartialKept(url));
    EXPECT_FALSE(RecordKept(url));
}

TEST(ContentRange, OnlyAWholeByteRangeIsRead) {
    struct Case {
        const char* value;
        bool valid;
        unsigned long long first, last;
        long long total;
    };
    const Case cases[] = {
        {"bytes 100-999/1000", true, 100, 999, 1000},
        {"bytes 0-0/1", true, 0, 0, 1},
        {"bytes 5-9/*", true, 5, 9, -1},
        {"bytes 100-999/999", false, 0, 0, 0},
        {"bytes 9-5/10", false, 0, 0, 0},
        {"bytes */1000", false, 0, 0, 0},
        {"bytes -5/10", false, 0, 0, 0},
        {"items 1-2/3", false, 0, 0, 0},
        {"bytes 1-2/3x", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        uint64_t first = 0, last = 0;
        long long total = 0;
        EXPECT_EQ(c.valid, ParseContentRange(c.value, first, last, total)) << c.value;
        if (!c.valid) continue;
        EXPECT_EQ(c.first, first) << c.value;
        EXPECT_EQ(c.last, last) << c.value;
        EXPECT_EQ(c.total, total) << c.value;
    }
}

// The figures of the closing note: a 200 MB package from a server that drops
// the connection, or falls silent, after every 20 MB. Set
// UPDATER_NETWORK_FIGURES=1 to run (a few minutes, 600 MB of disk).
TEST_F(DownloadResume, FiguresOfABadConnection) {
    if (!std::getenv("UPDATER_NETWORK_FIGURES")) GTEST_SKIP() << "UPDATER_NETWORK_FIGURES not set";
    const size_t size = 200u * 1000 * 1000;
    std::string package(size, '\0');
    for (size_t i = 0; i < size; ++i) package[i] = static_cast<char>((i * 2654435761u) >> 13);
    WriteFileBytes(folder_.At("big.zip"), package);
    struct Case {
        const char* query;
        const char* name;
        unsigned stallMs;
    };
    const Case cases[] = {
        {"drop=20000000", "dropped after every 20 MB", 60000},
        // The silence limit shortened from 60 s to 3 s, so the run takes
        // half a minute instead of ten.
        {"drop=20000000&stall=1", "silent after every 20 MB (silence limit 3 s)", 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookRecord reset;
        RecordingClient(((server_.BaseUrl() + "/flakystats/big.zip?reset=1").c_str()), &reset).SendRequest();
        const std::string url = server_.BaseUrl() + "/flaky/big.zip?" + c.query;
        const DWORD begin = GetTickCount();
        ASSERT_TRUE(Download(url, c.stallMs));
        const double seconds = (GetTickCount() - begin) / 1000.0;
        EXPECT_TRUE(g_delivered.success) << g_delivered.error;
        EXPECT_TRUE(ReadFileBytes(target_) == package) << "the package did not arrive whole";
        HookRecord stats;
        RecordingClient((server_.BaseUrl() + "/flakystats/big.zip").c_str(), &stats).SendRequest();
        int requests = 0;
        long long sent = 0;
        std::sscanf(stats.body.c_str(), "requests=%d\nsent=%lld", &requests, &sent);
        const double ratio = static_cast<double>(sent) / static_cast<double>(size);
        EXPECT_LE(ratio, 1.05);
        std::printf("figure: 200 MB package, server %s: %s, bytes sent / package size %.4f (goal <= 1.05), "
                    "%d tries, %.1f s (pauses between tries not spent)\n",
                    c.name, g_delivered.success ? "arrived whole" : "FAILED", ratio, requests, seconds);
        DeleteFileA(target_.c_str());
    }
}
