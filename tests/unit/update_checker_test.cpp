/*
 * Tests the update check against a loopback HTTP server that serves files from a fresh temporary
 * folder. It also holds unit tests of query building, body capture and the machine-hash file. The
 * fixture starts the server for each test and builds checkers whose results land in the global
 * g_delivered record. RunCheck pumps window messages until that record is marked done. Because
 * g_delivered is global, every check clears it before starting, so an earlier result cannot end a
 * later wait. Machine-hash tests replace the adapter-address source with Addresses, which returns
 * whatever g_addresses holds.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/SFile.h"
#include "net/MachineHash.h"
#include "net/UpdateChecker.h"
#include "runtime/Paths.h"
#include "support/HttpTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/RequestRecorder.h"
#include "support/SharedResourceLock.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"

namespace {

using request_recorder::CheckMaker;
using request_recorder::Delivered;
using request_recorder::g_delivered;

class UpdateCheckTest : public testing::Test {
protected:
    // The HTTP client is set up once for the whole suite, and the suite fails at once if that
    // fails. TearDownTestSuite shuts it down after the last test.
    static void SetUpTestSuite() { ASSERT_TRUE(HttpClient::Init("tolvek Updater 2.9.3")); }
    static void TearDownTestSuite() { HttpClient::Shutdown(); }
    // Each test gets its own folder and a server rooted in it, so files written by one test are
    // not served to another.
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        ASSERT_TRUE(server_.Start(folder_.Path()));
        g_delivered = Delivered();
    }

    // Silent defaults to true, so checks run without the stage pauses unless a test asks for them.
    // Each checker gets its own new CheckMaker.
    UpdateChecker* NewChecker(const std::string& url, bool silent = true) {
        return new UpdateChecker(url.c_str(), new CheckMaker(), silent);
    }
    // Starts the check and handles its messages until its result arrived.
    bool RunCheck(UpdateChecker* checker) {
        // This is cleared again here because a test may run several checks in a row.
        g_delivered = Delivered();
        if (!checker->Start()) return false;
        // This returns false if Start refuses or if no result arrives within 30 seconds.
        return pump_.Until([] { return g_delivered.done; }, 30000);
    }
    // The server serves folder files under /update/, so Answer("a.txt", ...) returns BaseUrl() +
    // "/update/a.txt".
    std::string Answer(const std::string& name, const std::string& text) {
        WriteFileBytes(folder_.At(name), text);
        return server_.BaseUrl() + "/update/" + name;
    }

    TestFolder folder_;
    LoopbackServer server_;
    wd::TestMessageWindow window_;
    wd::MessagePump pump_;
    PauseRecorder pauses_;  // pauses are recorded, not spent
};

}  // namespace

TEST_F(UpdateCheckTest, TheServerReceivesTheEncodedQueryAndTheMachineHash) {
    const std::string base = Answer("answer.txt", "status=1\r\nurl=http://example.com/p.zip\r\n");
    // In the query, "&" becomes %26 and a space becomes "+", so "a&b c" gives iref=a%26b+c.
    // Parameters keep the order iref, name, old.
    const SString url = UpdateCheckUrl(base.c_str(), "a&b c", "Vantrel Client", "2.9.3");
    EXPECT_EQ(base + "?iref=a%26b+c&name=Vantrel+Client&old=2.9.3", url.Text());
    UpdateChecker* checker = NewChecker(url.Text());
    checker->AddHeader(UpdateChecker::kMachineHashHeader, "00163E5A0B1C");
    ASSERT_TRUE(RunCheck(checker));
    // The server records each request as path and query, a tab, the machine-hash header value, and
    // a newline.
    EXPECT_EQ("/update/answer.txt?iref=a%26b+c&name=Vantrel+Client&old=2.9.3\t00163E5A0B1C\n",
              server_.RecordedRequests());
    EXPECT_EQ(1, g_delivered.status);
    EXPECT_EQ("http://example.com/p.zip", g_delivered.url);
    EXPECT_EQ("", g_delivered.error);
}

// A parameter with an empty value is dropped. With all three empty, no "?" is added at all.
TEST(UpdateCheckUrl, EmptyValuesAreLeftOut) {
    const char base[] = "http://updates.example.com/update.php";
    EXPECT_STREQ(base, UpdateCheckUrl(base, "", "", "").Text());
    EXPECT_STREQ("http://updates.example.com/update.php?name=n",
                 UpdateCheckUrl(base, "", "n", "").Text());
    // With name empty, iref and old are joined directly by "&".
    EXPECT_STREQ("http://updates.example.com/update.php?iref=i&old=1.0",
                 UpdateCheckUrl(base, "i", "", "1.0").Text());
}

TEST_F(UpdateCheckTest, TheAnswerDecidesTheResult) {
    const std::string filler(12000, 'x');  // a body over the capture limit, in one piece
    struct Case {
        std::string route;  // under the server's base URL
        std::string answer;
        int status;
        std::string url, error;
    };
    // A missing status reads as 0. An empty 200 body, or an error code, yields an error built from
    // the HTTP status, the failed flag and the body length. The filler arrives as a single piece,
    // so the lines after it are still kept.
    const Case cases[] = {
        {"/update/a.txt", "status=1\nurl=http://example.com/p.zip\n", 1, "http://example.com/p.zip", ""},
        // Names ignore case; the first line of a name counts.
        {"/update/a.txt", "Status: 2\r\nURL=first\r\nurl=second\r\nstatus=0\r\n", 2, "first", ""},
        {"/update/a.txt", "status=3\n", 3, "", ""},
        {"/update/a.txt", "url=http://example.com/p.zip\n", 0, "http://example.com/p.zip", ""},
        // A URL with status 0 is a failure, not an update.
        {"/update/a.txt", "status=0\nurl=http://example.com/p.zip\n", 0, "http://example.com/p.zip", ""},
        {"/update/a.txt", filler + "\nstatus=1\nurl=late\n", 1, "late", ""},
        {"/update/a.txt", "", 0, "", "status=200, failed=0, length=0"},
        {"/status/404", "", 0, "", "status=404, failed=0, length=0"},
        {"/status/500", "", 0, "", "status=500, failed=0, length=0"},
    };
    // Every case rewrites the same a.txt. The /status/ routes answer with the code named in the
    // path, as the expected errors show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route + " " + c.answer.substr(0, 40));
        WriteFileBytes(folder_.At("a.txt"), c.answer);
        ASSERT_TRUE(RunCheck(NewChecker(server_.BaseUrl() + c.route)));
        EXPECT_EQ(c.status, g_delivered.status);
        EXPECT_EQ(c.url, g_delivered.url);
        EXPECT_EQ(c.error, g_delivered.error);
    }
}

// "sha256" and "size" bind the package named; both or neither, and a value
// that does not read fails the check rather than fetch an unchecked package.
TEST_F(UpdateCheckTest, TheAnswerBindsThePackageAndMayAskForARollback) {
    // These are the same digits in upper and lower case. The checker is expected to deliver the
    // lower-case form.
    const std::string hex = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
    const std::string lower = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    struct Case {
        const char* label;
        std::string answer;
        int status;
        std::string sha256;
        long long size;
        bool rollback;
        std::string error;
    };
    // When the answer is rejected, status drops to 0, sha256 stays empty and size reads -1, which
    // is also the value for an absent size. Rollback is set only when its value is exactly 1.
    const Case cases[] = {
        {"bound", "status=1\nurl=u\nsha256=" + lower + "\nsize=4\n", 1, lower, 4, false, ""},
        {"upper-case hex, names in any case", "status=1\nurl=u\nSHA256: " + hex + "\nSize=4\nRollback=1\n", 1,
         lower, 4, true, ""},
        {"an old server's answer", "status=1\nurl=u\n", 1, "", -1, false, ""},
        {"rollback other than 1", "status=1\nurl=u\nrollback=yes\n", 1, "", -1, false, ""},
        {"hash without size", "status=1\nurl=u\nsha256=" + lower + "\n", 0, "", -1, false,
         "the answer gives the package's sha256 without its size"},
        {"size without hash", "status=1\nurl=u\nsize=4\n", 0, "", -1, false,
         "the answer gives the package's size without its sha256"},
        {"short hash", "status=1\nurl=u\nsha256=" + lower.substr(1) + "\nsize=4\n", 0, "", -1, false,
         "the answer's sha256 \"" + lower.substr(1) + "\" is not 64 hex digits"},
        {"size with a sign", "status=1\nurl=u\nsha256=" + lower + "\nsize=-4\n", 0, "", -1, false,
         "the answer's size \"-4\" is not a number of bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(RunCheck(NewChecker(Answer("a.txt", c.answer))));
        EXPECT_EQ(c.status, g_delivered.status);
        EXPECT_EQ(c.sha256, g_delivered.sha256);
        EXPECT_EQ(c.size, g_delivered.size);
        EXPECT_EQ(c.rollback, g_delivered.rollback);
        EXPECT_EQ(c.error, g_delivered.error);
    }
}

TEST_F(UpdateCheckTest, ANetworkFailureCarriesTheClientsText) {
    const std::string url = server_.BaseUrl() + "/update/a.txt";
    // With the server stopped, the request itself fails. The error is then the client's own text,
    // and only the final progress of 100 is reported.
    server_.Stop();
    ASSERT_TRUE(RunCheck(NewChecker(url)));
    EXPECT_EQ(0, g_delivered.status);
    EXPECT_EQ(0u, g_delivered.error.find("HttpSendRequest failed with ")) << g_delivered.error;
    EXPECT_EQ((std::vector<int>{100}), g_delivered.progress);
}

TEST_F(UpdateCheckTest, ReportsAndPausesOnlyOutsideASilentRun) {
    const std::string url = Answer("a.txt", "status=1\nurl=u\n");
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "not silent");
        // The recorder is static, so it is cleared before each run to keep pauses from the silent
        // run out of the other.
        PauseRecorder::Clear();
        ASSERT_TRUE(RunCheck(NewChecker(url, silent)));
        // Both runs report the four stages. Only a non-silent run adds the 800, 500, 300 and 200
        // pauses between them.
        EXPECT_EQ((std::vector<int>{10, 50, 80, 100}), g_delivered.progress);
        std::vector<unsigned> pauses;
        if (!silent) pauses = {800, 500, 300, 200};
        EXPECT_EQ(pauses, PauseRecorder::Pauses());
    }
}

TEST_F(UpdateCheckTest, ThePauseFlagHoldsBackPieceReportsAndTheResult) {
    UpdateChecker* checker = NewChecker(Answer("a.txt", "status=1\nurl=u\n"));
    checker->SetPaused(true);
    // The flag is shared with the running check, so storing into it from the test releases the
    // check while it is already running.
    PauseFlag flag = checker->SharedPauseFlag();
    g_delivered = Delivered();
    ASSERT_TRUE(checker->Start());
    // The stage reports do not wait; everything after them does.
    ASSERT_TRUE(pump_.Until([] { return g_delivered.progress.size() == 2; }));
    // This wait is expected to time out: while the flag is set, no third report and no result may
    // arrive within 1.5 seconds.
    EXPECT_FALSE(pump_.Until([] { return g_delivered.progress.size() > 2 || g_delivered.done; },
                             1500));
    flag->store(0);
    ASSERT_TRUE(pump_.Until([] { return g_delivered.done; }));
    EXPECT_EQ((std::vector<int>{10, 50, 80, 100}), g_delivered.progress);
    EXPECT_EQ(1, g_delivered.status);
}

TEST(UpdateCheckBody, KeepsPiecesUntilTheLimitIsReached) {
    struct Case {
        int status;
        std::vector<int> pieces;
        size_t kept;
    };
    // The limit is 10000 bytes, checked before each piece is added. 15000 in one piece is kept
    // whole. With 4000-byte pieces, totals of 4000, 8000 and 12000 are kept, then the rest are
    // dropped. With 9999, 1, 5, the total reaches 10000 and the 5 is dropped.
    const Case cases[] = {
        {200, {15000}, 15000},
        {200, {4000, 4000, 4000, 4000, 4000}, 12000},
        {200, {9999, 1, 5}, 10000},
        {404, {5000}, 0},
    };
    for (const Case& c : cases) {
        // No maker is given and there is no network: the callbacks are driven directly.
        UpdateChecker checker("http://example.com/update.php", nullptr, true);
        // The numeric status decides, not the header text. In the 404 case nothing is kept even
        // though the text says 200.
        checker.OnHeaders(c.status, "HTTP/1.0 200 OK\r\n\r\n");
        std::string bytes(20000, 'b');
        for (int piece : c.pieces) checker.OnData(bytes.data(), piece);
        EXPECT_EQ(c.kept, checker.Body().DataLength()) << c.pieces.size() << " pieces";
    }
}

namespace {
SString g_addresses;
SString Addresses() { return g_addresses; }
}  // namespace

TEST(MachineHash, MadeOnceAndKeptInHashTxt) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::string file = folder.At("Hash.txt");
    struct Case {
        const char* before;  // null: no file
        const char* addresses;
        std::string hash;
        bool stored;  // the file holds the hash afterwards, else what it held
    };
    // A stored first line of at least three characters is used as it is and the file is left
    // alone. A shorter or absent one is replaced by the addresses and written back.
    const Case cases[] = {
        {nullptr, "0016AABBCCDD", "0016AABBCCDD", true},
        {"ab", "0016AABBCCDD", "0016AABBCCDD", true},
        {"", "0016AABBCCDD", "0016AABBCCDD", true},
        {"stored-hash", "0016AABBCCDD", "stored-hash", true},
        // The value goes into a request header: only the first line counts,
        // without its line end, so the file cannot add header lines.
        {"xyz\r\n", "0016AABBCCDD", "xyz", false},
        {"abc\r\nX-Injected: 1", "0016AABBCCDD", "abc", false},
        {"abcd\nX-Injected: 1\n", "0016AABBCCDD", "abcd", false},
        {"ab\nX-Injected: 1", "0016AABBCCDD", "0016AABBCCDD", true},
        {"ab", "", "", true},  // no addresses: a generated text, see below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "(no file)");
        DeleteFileA(file.c_str());
        if (c.before) WriteFileBytes(file, c.before);
        g_addresses = c.addresses;
        std::string hash = MachineHash(folder.Path().c_str(), Addresses).Text();
        // An empty expected hash stands for the generated case. The test checks only its form
        // (three or more lower-case hex digits) and that a second call returns the same value.
        if (c.hash.empty()) {
            ASSERT_GE(hash.size(), 3u);
            EXPECT_EQ(std::string::npos, hash.find_first_not_of("0123456789abcdef")) << hash;
            // Kept: the next run sends the same.
            EXPECT_EQ(hash, MachineHash(folder.Path().c_str(), Addresses).Text());
        } else {
            EXPECT_EQ(c.hash, hash);
        }
        // The file must then hold the returned value, or, when the stored line was used, exactly
        // its old bytes.
        EXPECT_EQ(c.stored ? hash : std::string(c.before), ReadFileBytes(file));
    }
    // A file that cannot be written does not matter: the value is still used.
    g_addresses = "0016AABBCCDD";
    // This path names a folder that does not exist, so the write fails, yet the addresses are
    // still returned.
    EXPECT_STREQ("0016AABBCCDD", MachineHash(folder.At("missing\\").c_str(), Addresses).Text());
}

TEST(MachineHash, AdapterAddressesAreTwelveUpperCaseHexDigitsEach) {
    // Addresses arrive concatenated, twelve characters per adapter. The test is skipped when there
    // are none.
    std::string addresses = GetMacAddresses().Text();
    if (addresses.empty()) GTEST_SKIP() << "this machine shows no network adapter: no address to check";
    EXPECT_EQ(0u, addresses.size() % 12) << addresses;
    EXPECT_EQ(std::string::npos, addresses.find_first_not_of("0123456789ABCDEF")) << addresses;
}

TEST_F(UpdateCheckTest, TheHeaderCarriesHashTxtOfTheDataFolder) {
    // This test writes Hash.txt in the real data folder, so a named lock keeps other processes
    // that take it from using that file at the same time.
    SharedResourceLock lock;
    ASSERT_TRUE(lock.Acquire("Local\\UpdaterHashFile"));
    const std::string hashFile = std::string(GetDataFolder().Text()) + "Hash.txt";
    RestoredFile restore(hashFile);
    SFile(hashFile.c_str()).CreateFolders();
    WriteFileBytes(hashFile, "stored-hash-value");

    UpdateChecker* checker = NewChecker(Answer("a.txt", "status=1\n"));
    // The header value is read from the data folder's Hash.txt, so the server records exactly the
    // text written above.
    checker->AddMachineHashHeader();
    ASSERT_TRUE(RunCheck(checker));
    EXPECT_EQ("/update/a.txt\tstored-hash-value\n", server_.RecordedRequests());
}
