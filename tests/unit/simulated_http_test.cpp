/*
 * Drives HttpClient's simulated transport. An index file maps exact URLs to local body files, with
 * an optional headers file named like the body plus ".http". Request runs one RecordingClient
 * against an index and returns a HookRecord with events, piece sizes, body, headers and error.
 * PauseRecorder records pauses instead of spending them.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "net/HttpClient.h"
#include "support/HttpTestSupport.h"
#include "support/TestFolder.h"

namespace {

using Record = HookRecord;

using Events = std::vector<std::string>;


std::string Bytes(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 13 + 5);
    return bytes;
}

// The query string is part of the URL, which the index must match exactly.
const char kUrl[] = "http://updates.example.com/update.php?iref=A&name=B";

class SimulatedHttp : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
    }

    Record Request(const std::string& index, const char* url = kUrl) {
        Record record;
        RecordingClient client(url, &record);
        client.SetIndexFile(index.c_str());
        // The record is read as soon as Execute returns, so these tests depend on the simulated
        // run finishing inside Execute.
        client.Execute();
        return record;
    }

    TestFolder folder_;
    PauseRecorder pauses_;  // pauses are recorded, not spent
};

}  // namespace

TEST_F(SimulatedHttp, TheBodyComesInPacedChunksOfFiftyThousandBytes) {
    const std::string body = Bytes(125000);
    const std::string headers = "content-type: application/zip\r\ncontent-length: 125000\r\n";
    WriteFileBytes(folder_.At("package.zip"), body);
    WriteFileBytes(folder_.At("package.zip.http"), headers);
    WriteFileBytes(folder_.At("index.txt"), std::string(kUrl) + " " + folder_.At("package.zip"));

    Record record = Request(folder_.At("index.txt"));
    EXPECT_EQ((Events{"sent", "headers 200", "data", "finished"}), record.events);
    // 125000 bytes arrive as two pieces of 50000 and a last one of 25000. The events list names
    // data once, while pieces holds each size.
    EXPECT_EQ((std::vector<int>{50000, 50000, 25000}), record.pieces);
    EXPECT_TRUE(record.body == body);
    EXPECT_EQ(headers, record.headers);
    EXPECT_EQ((std::vector<unsigned>{500, 500, 50, 50, 50}), PauseRecorder::Pauses());
}

TEST_F(SimulatedHttp, AnEmptyBodyWithoutHeaderFileGivesHeadersAndTheEnd) {
    WriteFileBytes(folder_.At("empty.bin"), "");
    WriteFileBytes(folder_.At("index.txt"), std::string(kUrl) + " " + folder_.At("empty.bin"));
    Record record = Request(folder_.At("index.txt"));
    // An empty body with no headers file still gives a 200 headers event, but no data event and
    // empty headers.
    EXPECT_EQ((Events{"sent", "headers 200", "finished"}), record.events);
    EXPECT_EQ("", record.headers);
}

TEST_F(SimulatedHttp, TheFirstExactlyMatchingLineNamesTheBody) {
    WriteFileBytes(folder_.At("first.bin"), "first");
    WriteFileBytes(folder_.At("second.bin"), "second");
    WriteFileBytes(folder_.At("with space.bin"), "spaced");
    const std::string url(kUrl);
    std::string upper = url;
    upper.replace(upper.find("iref=A"), 6, "IREF=A");
    struct Case {
        std::string index;
        std::string body;  // empty: the lookup fails
    };
    // The first of two matching lines wins, and its CR LF is not part of the path. Blank lines are
    // skipped, and matching is case-sensitive, so the IREF line is passed over. Several spaces may
    // separate the URL from a path that contains a space. An uppercased query alone, or the URL
    // without its query, finds nothing.
    const Case cases[] = {
        {url + " " + folder_.At("first.bin") + "\r\n" + url + " " + folder_.At("second.bin"),
         "first"},
        {"\n\n" + upper + " " + folder_.At("second.bin") + "\n" + url + "   " +
             folder_.At("with space.bin") + "\n",
         "spaced"},
        {upper + " " + folder_.At("first.bin"), ""},
        {"http://updates.example.com/update.php " + folder_.At("first.bin"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        WriteFileBytes(folder_.At("index.txt"), c.index);
        Record record = Request(folder_.At("index.txt"));
        if (c.body.empty()) {
            EXPECT_EQ((Events{"error", "finished"}), record.events);
            // The failure names the index file and the URL as requested.
            EXPECT_EQ("URL not found in " + folder_.At("index.txt") + ": " + url, record.error);
        } else {
            EXPECT_EQ((Events{"sent", "headers 200", "data", "finished"}), record.events);
            EXPECT_EQ(c.body, record.body);
        }
    }
}

TEST_F(SimulatedHttp, MissingFilesFailBeforeAnyHook) {
    const std::string missingBody = folder_.At("missing.zip");
    WriteFileBytes(folder_.At("index.txt"), std::string(kUrl) + " " + missingBody);
    WriteFileBytes(folder_.At("nopath.txt"), std::string(kUrl) + "\n");
    struct Case {
        std::string index, error;
    };
    const Case cases[] = {
        {folder_.At("no-index.txt"), "f.Load(" + folder_.At("no-index.txt") + ") failed"},
        {folder_.At("index.txt"), "f.Load(" + missingBody + ") failed"},
        {folder_.At("nopath.txt"), "f.Load() failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        Record record = Request(c.index);
        EXPECT_EQ((Events{"error", "finished"}), record.events);
        EXPECT_EQ(c.error, record.error);
    }
    // No pause is recorded, because each failure comes before any pacing.
    EXPECT_TRUE(PauseRecorder::Pauses().empty());
}
