/*
 * Exercises the downloader end to end against a loopback server and a simulated transport. The
 * fixture starts one shared HTTP client for the suite, a fresh folder and server per test, and a
 * message pump. Each run resets the shared delivery record and the pause recorder, starts a
 * downloader, and pumps messages until the maker reports it is done. The tests then compare the
 * written bytes, the failure text, the progress sequence and the recorded pauses with expected
 * values.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "base/LastErrorText.h"
#include "net/Downloader.h"
#include "net/PartialDownload.h"
#include "runtime/Paths.h"
#include "support/HttpTestSupport.h"
#include "support/LoopbackServer.h"
#include "support/RequestRecorder.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"

namespace {

using request_recorder::Delivered;
using request_recorder::g_delivered;
using request_recorder::DownloadMaker;


// Builds its bytes from PatternByte, so a body the loopback server generates, as at /nolength, can
// be compared byte for byte.
std::string Pattern(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = PatternByte(i);
    return bytes;
}

// The system's text for an error code, as the failure texts carry it.
std::string SystemText(DWORD code) {
    // The error code must be set before LastErrorText reads it; otherwise the text would be that
    // of whatever call last failed.
    SetLastError(code);
    return LastErrorText().Text();
}

class DownloaderTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(HttpClient::Init("tolvek Updater 2.9.3")); }
    static void TearDownTestSuite() { HttpClient::Shutdown(); }
    // Every test gets its own folder and a server serving from it, so files written by one test
    // never reach another.
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        ASSERT_TRUE(server_.Start(folder_.Path()));
    }

    // Downloads url to target and handles the messages until the result.
    bool Download(const std::string& url, const std::string& target, bool silent = true,
                  const std::string& index = "") {
        // Cleared before every run because test cases loop over several downloads and would
        // otherwise read the previous run's results and pauses.
        g_delivered = Delivered();
        PauseRecorder::Clear();
        Downloader* downloader =
            new Downloader(url.c_str(), target.c_str(), new DownloadMaker(), silent);
        downloader->SetIndexFile(index.c_str());
        if (!downloader->Start()) return false;
        // Fails the assertion when no result arrives within 60 seconds, not only when the download
        // fails.
        return pump_.Until([] { return g_delivered.done; }, 60000);
    }

    TestFolder folder_;
    LoopbackServer server_;
    wd::TestMessageWindow window_;
    wd::MessagePump pump_;
    PauseRecorder pauses_;  // pauses are recorded, not spent
};

}  // namespace

TEST_F(DownloaderTest, APackageOverTenMillionBytesArrivesWhole) {
    std::string package(10 * 1000 * 1000 + 1234567, '\0');
    for (size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>((i * 7919) >> 5);
    WriteFileBytes(folder_.At("package.zip"), package);
    const std::string url = server_.BaseUrl() + "/files/package.zip";
    // The target name is derived from the URL path, so its extension must come out as ".zip".
    const std::string target = MakeDownloadPath(url.c_str()).Text();
    ASSERT_EQ(".zip", target.substr(target.size() - 4));

    ASSERT_TRUE(Download(url, target));
    const std::string downloaded = ReadFileBytes(target);
    DeleteFileA(target.c_str());
    EXPECT_TRUE(g_delivered.success) << g_delivered.error;
    EXPECT_EQ(target, g_delivered.path);
    EXPECT_EQ("application/zip", g_delivered.contentType);
    EXPECT_EQ(package.size(), downloaded.size());
    EXPECT_TRUE(downloaded == package);
    // Request sent, headers, one report per new percentage, the end.
    const std::vector<int>& p = g_delivered.progress;
    // At least request sent, headers, one data report and the end.
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(0, p[0]);
    EXPECT_EQ(10, p[1]);
    EXPECT_EQ(100, p.back());
    // Starts at index 3 because the first data report may be below the 10 shown for the headers.
    // It stops before the last pair because the final 100 may repeat the last data report.
    for (size_t i = 3; i + 1 < p.size(); ++i) EXPECT_LT(p[i - 1], p[i]) << "report " << i;
}

TEST_F(DownloaderTest, AFailedWriteEndsTheDownloadNamingTheFile) {
    WriteFileBytes(folder_.At("package.zip"), Pattern(3000000));
    // A file another program holds open without sharing it.
    const std::string locked = folder_.At("locked.zip");
    WriteFileBytes(locked, "kept");
    // Opening with share mode 0 keeps the downloader from replacing the file, so the move of the
    // finished part fails.
    HANDLE holder = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, holder);
    const std::string url = server_.BaseUrl() + "/files/package.zip";
    auto part = [&](const std::string& target) {
        return std::string(PartialDownload::PartPath(url.c_str(), target.c_str()).Text());
    };
    // The bytes go to a file beside the target, which becomes the target
    // when the package is whole.
    struct Case {
        std::string target;
        std::string error;
    };
    // A folder that does not exist makes the first write of the part fail, before any move is
    // tried.
    const std::string missing = folder_.At("missing\\package.zip");
    const Case cases[] = {
        {missing, "Downloader::Execute() writing " + part(missing) + " failed: " + SystemText(ERROR_PATH_NOT_FOUND)},
        {locked, "Downloader::OnFinished() moving " + part(locked) + " to " + locked + " failed: " +
                     SystemText(ERROR_ACCESS_DENIED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_TRUE(Download(url, c.target));
        EXPECT_FALSE(g_delivered.success);
        EXPECT_EQ(c.error, g_delivered.error);
        EXPECT_EQ("", g_delivered.path);
    }
    CloseHandle(holder);
    // The locked file's content is unchanged, so a failed move leaves the target as it was.
    EXPECT_EQ("kept", ReadFileBytes(locked).substr(0, 100));
}

TEST_F(DownloaderTest, AnswersWithoutAWholePackageFail) {
    const std::string base = server_.BaseUrl();
    // The server announces 3000000 bytes but sends 1000000, which is a third: 1000000 * 100 /
    // 3000000 gives 33.
    const std::string cut = base + "/truncate?size=3000000&send=1000000";
    struct Case {
        std::string url, error;
        std::vector<int> progress;
    };
    // The body of an error answer is not kept, but its pieces are reported.
    const Case cases[] = {
        {base + "/status/404", "", {0, 10, 0, 100}},
        {base + "/status/500", "", {0, 10, 0, 100}},
        {base + "/large?size=0", "", {0, 10, 100}},
        // The announced length tells a cut connection from the end.
        // Tried again, from the start: the server names no validator.
        {cut, "Downloader::OnFinished() " + cut + " ended after 1000000 of 3000000 bytes (6 tries)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string target = folder_.At("target.zip");
        ASSERT_TRUE(Download(c.url, target));
        EXPECT_FALSE(g_delivered.success);
        EXPECT_EQ(c.error, g_delivered.error);
        EXPECT_EQ("", g_delivered.path);
        if (!c.progress.empty()) {
            EXPECT_EQ(c.progress, g_delivered.progress);
        } else {  // however the pieces came, the last one reached a third
            ASSERT_GE(g_delivered.progress.size(), 4u);
            // The report before the final one shows the last data report, which stopped at 33
            // percent.
            EXPECT_EQ(33, g_delivered.progress[g_delivered.progress.size() - 2]);
        }
        DeleteFileA(target.c_str());
    }
}

TEST_F(DownloaderTest, ABodyWithoutLengthEndsWithTheConnection) {
    const std::string target = folder_.At("target.dat");
    // The size is past two million, so progress without a length wraps; 2500001 counts as 500001
    // of 1000000, which gives 50.
    ASSERT_TRUE(Download(server_.BaseUrl() + "/nolength?size=2500001", target));
    EXPECT_TRUE(g_delivered.success) << g_delivered.error;
    EXPECT_TRUE(ReadFileBytes(target) == Pattern(2500001));
    for (int percentage : g_delivered.progress) EXPECT_LE(percentage, 100);
}

TEST_F(DownloaderTest, ANetworkFailureCarriesTheClientsText) {
    const std::string url = server_.BaseUrl() + "/files/package.zip";
    // With nothing listening, sending the request fails, and the error carries the client's own
    // text.
    server_.Stop();
    ASSERT_TRUE(Download(url, folder_.At("target.zip")));
    EXPECT_FALSE(g_delivered.success);
    EXPECT_EQ(0u, g_delivered.error.find("HttpSendRequest failed with ")) << g_delivered.error;
}

TEST_F(DownloaderTest, PausesOnlyOutsideASilentRun) {
    WriteFileBytes(folder_.At("small.zip"), "PK");
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "not silent");
        ASSERT_TRUE(Download(server_.BaseUrl() + "/files/small.zip", folder_.At("t.zip"), silent));
        EXPECT_TRUE(g_delivered.success);
        EXPECT_EQ((std::vector<int>{0, 10, 100, 100}), g_delivered.progress);
        // A 2-byte package gives progress 0, 10, 100, 100. Only a run that is not silent records
        // the two 500 ms pauses.
        const std::vector<unsigned> pauses = silent ? std::vector<unsigned>() : std::vector<unsigned>{500, 500};
        EXPECT_EQ(pauses, PauseRecorder::Pauses());
        DeleteFileA(folder_.At("t.zip").c_str());
    }
}

// The simulated transport hands over 50000 bytes at a time; the header file
// announces the length, or the progress runs against 1000000 bytes.
TEST_F(DownloaderTest, ASimulatedDownloadReportsAgainstTheAnnouncedLength) {
    const char url[] = "http://downloads.example.com/package.zip";
    const std::string body = Pattern(125000);
    WriteFileBytes(folder_.At("body.zip"), body);
    WriteFileBytes(folder_.At("index.txt"), std::string(url) + " " + folder_.At("body.zip"));
    struct Case {
        const char* headers;  // null: no header file
        std::vector<int> progress;
    };
    const Case cases[] = {
        {"content-type: application/zip\r\ncontent-length: 125000\r\n", {0, 10, 40, 80, 100, 100}},
        {nullptr, {0, 10, 5, 10, 12, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers ? c.headers : "(no header file)");
        // Removed first so the second case really has no header file left over from the first.
        DeleteFileA(folder_.At("body.zip.http").c_str());
        if (c.headers) WriteFileBytes(folder_.At("body.zip.http"), c.headers);
        const std::string target = folder_.At("target.zip");
        ASSERT_TRUE(Download(url, target, true, folder_.At("index.txt")));
        EXPECT_TRUE(g_delivered.success) << g_delivered.error;
        EXPECT_EQ(c.progress, g_delivered.progress);
        EXPECT_EQ(c.headers ? "application/zip" : "", g_delivered.contentType);
        EXPECT_TRUE(ReadFileBytes(target) == body);
        // Only the simulated transport's own pacing, none of a silent run.
        EXPECT_EQ((std::vector<unsigned>{500, 500, 50, 50, 50}), PauseRecorder::Pauses());
        DeleteFileA(target.c_str());
    }
}

TEST(DownloaderPercentage, ShareOfTheAnnouncedLengthWrappingPastIt) {
    struct Case {
        unsigned long long received;
        long long length;
        int percentage;
    };
    // Past the length the count wraps: 3000 of 2000 counts as 1000, giving 50. A length of 0 reads
    // as 1000000, so 1500000 gives 50 and 5000000000 gives 0. 3000000000 of 4000000000 gives 75,
    // which needs arithmetic wider than 32 bits.
    const Case cases[] = {
        {0, 2000, 0},          {1000, 2000, 50},          {2000, 2000, 100},
        {3000, 2000, 50},      {1, 3, 33},                {500000, 0, 50},
        {1500000, 0, 50},      {5000000000ULL, 0, 0},     {3000000000ULL, 4000000000LL, 75},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.percentage, Downloader::Percentage(c.received, c.length))
            << c.received << " of " << c.length;
    }
}

// The downloaded file is named after the URL's path: a query or a fragment
// would put "?", "=" or "&" into a name no file can have.
TEST(DownloadTarget, TheExtensionComesFromThePathOnly) {
    struct Case {
        const char* url;
        const char* extension;
    };
    // The extension is what follows the last dot of the path's last segment, without query or
    // fragment. It falls back to "dat" when that is empty, absent, or holds a character a file
    // name cannot have. Percent escapes stay undecoded, so "tar%2Egz" is kept as it is.
    const Case cases[] = {
        {"http://updates.example/files/package.zip", "zip"},
        {"http://cdn.example/get.php?id=5", "php"},
        {"http://cdn.example/files/package.zip?id=5&name=a.b", "zip"},
        {"http://cdn.example/package.zip#part.2", "zip"},
        {"http://cdn.example/get?file=package.zip", "dat"},
        {"http://cdn.example/v2.0/download", "dat"},
        {"http://cdn.example/package.", "dat"},
        // What is left must be usable in a file name.
        {"http://cdn.example/a.z:p", "dat"},
        {"http://cdn.example/a.z*p", "dat"},
        {"http://cdn.example/a.z\"p", "dat"},
        {"http://cdn.example/a.z|p", "dat"},
        {"http://cdn.example/a.z<p>", "dat"},
        {"http://cdn.example/a.z\tp", "dat"},
        {"http://cdn.example/a.tar%2Egz", "tar%2Egz"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.extension, DownloadExtension(c.url).Text()) << c.url;

    char temp[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    // The target lies directly in the system temp folder and is named "U", then hex digits, then
    // the extension taken from the path.
    const std::string path = DownloadTargetPath("http://cdn.example/get.php?id=5").Text();
    ASSERT_EQ(0u, path.find(temp)) << path;
    const std::string name = path.substr(std::strlen(temp));
    EXPECT_TRUE(std::regex_match(name, std::regex("U[0-9a-f]+\\.php"))) << path;
}
