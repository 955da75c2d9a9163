// Servers that misbehave, met by the real update check and download: each
// case ends within a bounded time in its failure text, and a failed download
// leaves no file behind. The closing lines print every case's outcome.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "net/Downloader.h"
#include "net/UpdateChecker.h"
#include "support/HttpTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/RequestRecorder.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"

namespace {

// Far above what any case needs: the slowest, the drip, sends 3 bytes at
// one a second. A request still running then hangs.
const int kCaseLimitMs = 60000;

using request_recorder::CheckMaker;
using request_recorder::Delivered;
using request_recorder::DownloadMaker;
using request_recorder::g_delivered;

struct Case {
    std::string path;   // on the loopback server
    std::string error;  // "*" before the end: the text begins so
};

bool Matches(const std::string& expected, const std::string& actual) {
    if (!expected.empty() && expected.back() == '*') {
        return actual.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
    }
    return expected == actual;
}

class HostileServers : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(HttpClient::Init("tolvek Updater 2.9.3")); }
    static void TearDownTestSuite() { HttpClient::Shutdown(); }
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        ASSERT_TRUE(server_.Start(folder_.Path()));
    }

    // Runs the request to its result; false when none came within the limit.
    bool Run(HttpRequest* request, DWORD& elapsed) {
        g_delivered = Delivered();
        const DWORD begin = GetTickCount();
        if (!request->Start()) return false;
        const bool done = pump_.Until([] { return g_delivered.done; }, kCaseLimitMs);
        elapsed = GetTickCount() - begin;
        return done;
    }

    void Report(const char* step, const std::string& path, DWORD elapsed) {
        char line[512];
        std::snprintf(line, sizeof line, "  %-8s %-46s %6lu ms  %s: \"%s\"\n", step, path.c_str(),
                      static_cast<unsigned long>(elapsed), g_delivered.success ? "success" : "failed",
                      g_delivered.error.substr(0, 200).c_str());
        report_ += line;
    }

    void Check(const Case& c) {
        SCOPED_TRACE(c.path);
        DWORD elapsed = 0;
        ASSERT_TRUE(Run(new UpdateChecker((server_.BaseUrl() + c.path).c_str(), new CheckMaker(), true),
                        elapsed))
            << "no result within " << kCaseLimitMs << " ms";
        Report("check", c.path, elapsed);
        EXPECT_FALSE(g_delivered.success);
        EXPECT_EQ(0, g_delivered.status);
        EXPECT_TRUE(Matches(c.error, g_delivered.error)) << g_delivered.error;
    }

    void Download(const Case& c) {
        SCOPED_TRACE(c.path);
        const std::string url = server_.BaseUrl() + c.path;
        const std::string target = DownloadTargetPath(url.c_str()).Text();
        ASSERT_FALSE(PathExists(target));
        DWORD elapsed = 0;
        ASSERT_TRUE(Run(new Downloader(url.c_str(), target.c_str(), new DownloadMaker(), true), elapsed))
            << "no result within " << kCaseLimitMs << " ms";
        Report("download", c.path, elapsed);
        EXPECT_FALSE(g_delivered.success);
        EXPECT_EQ("", g_delivered.path);
        std::string expected = c.error;
        const size_t at = expected.find("<url>");
        if (at != std::string::npos) expected.replace(at, 5, url);
        EXPECT_TRUE(Matches(expected, g_delivered.error)) << g_delivered.error;
        EXPECT_FALSE(PathExists(target)) << "the failed download stayed behind";
        DeleteFileA(target.c_str());
    }

    TestFolder folder_;
    LoopbackServer server_;
    wd::TestMessageWindow window_;
    wd::MessagePump pump_;
    PauseRecorder pauses_;  // the pacing of a shown dialog is recorded, not spent
    std::string report_;
};

// Every registered error status, and two that are not.
std::vector<int> ErrorStatuses() {
    std::vector<int> codes;
    for (int code = 400; code <= 418; ++code) codes.push_back(code);
    for (int code : {421, 422, 423, 424, 425, 426, 428, 429, 431, 451, 499}) codes.push_back(code);
    for (int code = 500; code <= 508; ++code) codes.push_back(code);
    for (int code : {510, 511, 599}) codes.push_back(code);
    return codes;
}

std::string StatusText(int code) {
    return "status=" + std::to_string(code) + ", failed=0, length=0";
}

}  // namespace

// An answer the check cannot use fails it: with the status for an error
// answer, and with no text at all for a body without a "status" line.
TEST_F(HostileServers, TheUpdateCheckFailsOnEveryBadAnswer) {
    std::vector<Case> cases = {
        {"/hostile/garbage?size=4096&seed=1", ""},
        {"/hostile/garbage?size=3000000&seed=2", ""},
        {"/hostile/long_answer?size=8000000", ""},
        {"/hostile/halfway?size=200000", ""},
        {"/hostile/drip?size=100&send=3", ""},
        {"/hostile/huge_length?send=1000", ""},
        {"/hostile/redirect_loop", "Too many redirects (10): *"},
        {"/hostile/redirect_loop?code=307", "Too many redirects (10): *"},
        {"/hostile/redirect_loop?after=2&to=ftp://127.0.0.1/x",
         "Redirect to an unsupported URL: ftp://127.0.0.1/x"},
    };
    for (int code : ErrorStatuses()) cases.push_back({"/status/" + std::to_string(code), StatusText(code)});
    for (const Case& c : cases) Check(c);
    std::printf("hostile servers, update check: %d cases\n%s", static_cast<int>(cases.size()),
                report_.c_str());
}

// The download fails in the client's text, in ours for a body shorter than
// announced (after its tries again, each from the start: these servers name
// no validator to continue with), or with no text for an error answer; and
// its file is gone.
TEST_F(HostileServers, TheDownloadFailsAndLeavesNoFile) {
    std::vector<Case> cases = {
        {"/hostile/halfway?size=200000",
         "Downloader::OnFinished() <url> ended after 100000 of 200000 bytes (6 tries)"},
        {"/hostile/drip?size=100&send=3", "Downloader::OnFinished() <url> ended after 3 of 100 bytes (6 tries)"},
        {"/hostile/huge_length?send=1000",
         "Downloader::OnFinished() <url> ended after 1000 of 4294967296 bytes (6 tries)"},
        {"/hostile/huge_length?send=1000&length=99999999999999999999",
         "Downloader::OnFinished() <url> ended after 1000 of 9223372036854775807 bytes (6 tries)"},
        {"/hostile/redirect_loop", "Too many redirects (10): *"},
        {"/hostile/redirect_loop?code=301", "Too many redirects (10): *"},
        {"/hostile/redirect_loop?after=5&to=/status/503", ""},
    };
    for (int code : ErrorStatuses()) cases.push_back({"/status/" + std::to_string(code), ""});
    for (const Case& c : cases) Download(c);
    std::printf("hostile servers, download: %d cases\n%s", static_cast<int>(cases.size()),
                report_.c_str());
}

// A server may send a request on a few times, relatively or absolutely; the
// answer at the end counts.
TEST_F(HostileServers, AFewRedirectsAreFollowed) {
    WriteFileBytes(folder_.At("answer.txt"), "status=1\r\nurl=http://example.com/p.zip\r\n");
    const std::string package(150000, 'p');
    WriteFileBytes(folder_.At("package.zip"), package);
    const std::string base = server_.BaseUrl();
    struct Redirect {
        std::string path;  // from the base, to the file
        const char* file;
    };
    const Redirect redirects[] = {
        {"/hostile/redirect_loop?after=9&to=/update/answer.txt", "answer.txt"},
        {"/hostile/redirect_loop?code=307&after=0&to=" + base + "/update/answer.txt", "answer.txt"},
        {"/hostile/redirect_loop?code=301&after=1&to=../files/package.zip", "package.zip"},
        {"/hostile/redirect_loop?code=308&after=3&to=/files/package.zip", "package.zip"},
    };
    for (const Redirect& r : redirects) {
        SCOPED_TRACE(r.path);
        DWORD elapsed = 0;
        if (std::string(r.file) == "answer.txt") {
            ASSERT_TRUE(Run(new UpdateChecker((base + r.path).c_str(), new CheckMaker(), true), elapsed));
            EXPECT_TRUE(g_delivered.success) << g_delivered.error;
            EXPECT_EQ(1, g_delivered.status);
        } else {
            const std::string target = folder_.At("target.zip");
            ASSERT_TRUE(Run(new Downloader((base + r.path).c_str(), target.c_str(), new DownloadMaker(), true),
                            elapsed));
            EXPECT_TRUE(g_delivered.success) << g_delivered.error;
            EXPECT_TRUE(ReadFileBytes(target) == package);
            DeleteFileA(target.c_str());
        }
    }
}

// Where a Location leads, and the targets that are not followed.
TEST(RedirectUrl, ResolvedAgainstTheRequestRefusingOtherSchemesAndAStepDownToHttp) {
    struct Case {
        const char* current;
        const char* location;
        const char* next;     // "" when refused
        const char* refusal;  // "" when followed
    };
    const Case cases[] = {
        {"http://h:81/a/b?x=1", "/c", "http://h:81/c", ""},
        {"http://h:81/a/b?x=1", "c/d?y=2", "http://h:81/a/c/d?y=2", ""},
        {"http://h:81/a/b?q=/z/", "c", "http://h:81/a/c", ""},
        {"http://h", "c", "http://h/c", ""},
        {"https://h/a", "//other:444/x", "https://other:444/x", ""},
        {"http://h/a", "https://s/x", "https://s/x", ""},
        {"https://h/a", "https://s/x", "https://s/x", ""},
        {"https://h/a", "http://s/x", "", "Redirect from https to http refused: http://s/x"},
        {"https://h/a", "HTTP://s/x", "", "Redirect to an unsupported URL: HTTP://s/x"},
        {"http://h/a", "ftp://s/x", "", "Redirect to an unsupported URL: ftp://s/x"},
        {"http://h/a", "file:///C:/x", "", "Redirect to an unsupported URL: file:///C:/x"},
        {"http://h/a", "http://s:99999/x", "", "Redirect to an unsupported URL: http://s:99999/x"},
    };
    for (const Case& c : cases) {
        SString refusal("unchanged");
        EXPECT_STREQ(c.next, RedirectUrl(c.current, c.location, refusal).Text())
            << c.current << " + " << c.location;
        EXPECT_STREQ(c.refusal, refusal.Text()) << c.current << " + " << c.location;
    }
}
