/*
 * Tests CopyFolder on trees built afresh in a temporary folder: a full copy with nested and empty
 * folders and binary bytes, a missing source, and a source file held open without sharing. Retry
 * waits are captured through StartRecordingWaits and RecordedWaits, so each case checks the
 * result, the copied contents and the exact list of waits together. The fixture starts recording
 * in SetUp and stops it in TearDown.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/CopyFolder.h"
#include "base/RetrySleep.h"
#include "support/TestFolder.h"

namespace fs = std::filesystem;

namespace {


class CopyFolderTest : public testing::Test {
protected:
    // Only the base folder is created; source and destination are left for each test to make, so
    // the missing-source test can see that nothing was created.
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        base_ = folder_.Path();
        source_ = base_ + "source";
        destination_ = base_ + "destination";
        StartRecordingWaits();
    }
    void TearDown() override { StopRecordingWaits(); }

    // Creating the parent folders first lets relative paths such as "sub\\deeper\\c.txt" be
    // written in one call; binary mode keeps the bytes exactly as given.
    void Make(const std::string& relative, const std::string& bytes) {
        fs::path path = source_ + "\\" + relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Returns "<missing>" for an absent file, so presence and contents are checked with one string
    // comparison.
    std::string Copied(const std::string& relative) const {
        std::ifstream in(destination_ + "\\" + relative, std::ios::binary);
        if (!in) return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TestFolder folder_;
    std::string base_, source_, destination_;
};

TEST_F(CopyFolderTest, CopiesTheWholeTree) {
    // The explicit length keeps the leading NUL, and "\r\n" would reveal any text-mode translation
    // during the copy.
    const std::string binary("\0\x01\xff\r\n", 5);
    Make("a.txt", "a");
    Make("sub\\b.bin", binary);
    Make("sub\\deeper\\c.txt", "c");
    fs::create_directories(source_ + "\\empty");
    fs::create_directories(destination_);
    // A longer file already at the destination checks that the copy replaces and truncates it:
    // "older and longer" must become "a".
    std::ofstream(destination_ + "\\a.txt") << "older and longer";

    EXPECT_TRUE(CopyFolder(source_.c_str(), destination_.c_str(), 1));
    EXPECT_EQ("a", Copied("a.txt"));
    EXPECT_EQ(binary, Copied("sub\\b.bin"));
    EXPECT_EQ("c", Copied("sub\\deeper\\c.txt"));
    EXPECT_TRUE(fs::is_directory(destination_ + "\\empty"));
    // With nothing locked, no retry wait is taken.
    EXPECT_TRUE(RecordedWaits().empty());
}

TEST_F(CopyFolderTest, MissingSourceCopiesNothing) {
    // A missing source still counts as success and leaves no destination behind.
    EXPECT_TRUE(CopyFolder((base_ + "missing").c_str(), destination_.c_str(), 1));
    EXPECT_FALSE(fs::exists(destination_));
}

TEST_F(CopyFolderTest, LockedSourceFile) {
    struct Case {
        const char* file;
        int retries;
        bool releasedDuringWait;
        bool result;
        std::vector<unsigned> waits;
    } cases[] = {
        {"locked.txt", 0, false, false, {}},
        {"locked.txt", 1, false, false, {2000}},
        {"locked.txt", 1, true, true, {2000}},
        {"sub\\locked.txt", 0, false, false, {2000}},  // a sub-folder has a retry of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << ", retries " << c.retries << ", released "
                                        << c.releasedDuringWait);
        // Each case clears the recorded waits and rebuilds both trees so earlier cases leave no
        // trace.
        RecordedWaits().clear();
        fs::remove_all(source_);
        fs::remove_all(destination_);
        Make(c.file, "contents");
        // Share mode 0 keeps the file from being opened for reading by anyone else while the
        // handle is open.
        HANDLE lock = CreateFileA((source_ + "\\" + c.file).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, lock);
        // The handle is passed on here, which is why it is closed below only in the other cases.
        if (c.releasedDuringWait) ReleaseOnNextWait(lock);

        EXPECT_EQ(c.result, CopyFolder(source_.c_str(), destination_.c_str(), c.retries));
        EXPECT_EQ(c.waits, RecordedWaits());
        // A failed copy leaves the locked file absent from the destination.
        EXPECT_EQ(c.result ? "contents" : "<missing>", Copied(c.file));
        if (!c.releasedDuringWait) CloseHandle(lock);
    }
}

}  // namespace
