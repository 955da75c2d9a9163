#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/CopyFolder.h"
#include "base/RetrySleep.h"

namespace fs = std::filesystem;

namespace {

std::vector<unsigned> g_waits;
HANDLE g_releaseOnWait = INVALID_HANDLE_VALUE;

void RecordWait(unsigned milliseconds) {
    g_waits.push_back(milliseconds);
    if (g_releaseOnWait != INVALID_HANDLE_VALUE) CloseHandle(g_releaseOnWait);
    g_releaseOnWait = INVALID_HANDLE_VALUE;
}

class CopyFolderTest : public testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_NE(0u, GetTempPathA(MAX_PATH, temp));
        base_ = std::string(temp) + "UpdaterTests_" + std::to_string(GetCurrentProcessId()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
        fs::remove_all(base_);
        ASSERT_TRUE(fs::create_directories(base_));
        source_ = base_ + "source";
        destination_ = base_ + "destination";
        g_waits.clear();
        SetRetrySleep(RecordWait);
    }
    void TearDown() override {
        SetRetrySleep(nullptr);
        if (g_releaseOnWait != INVALID_HANDLE_VALUE) CloseHandle(g_releaseOnWait);
        g_releaseOnWait = INVALID_HANDLE_VALUE;
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    void Make(const std::string& relative, const std::string& bytes) {
        fs::path path = source_ + "\\" + relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string Copied(const std::string& relative) const {
        std::ifstream in(destination_ + "\\" + relative, std::ios::binary);
        if (!in) return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string base_, source_, destination_;
};

TEST_F(CopyFolderTest, CopiesTheWholeTree) {
    const std::string binary("\0\x01\xff\r\n", 5);
    Make("a.txt", "a");
    Make("sub\\b.bin", binary);
    Make("sub\\deeper\\c.txt", "c");
    fs::create_directories(source_ + "\\empty");
    fs::create_directories(destination_);
    std::ofstream(destination_ + "\\a.txt") << "older and longer";

    EXPECT_TRUE(CopyFolder(source_.c_str(), destination_.c_str(), 1));
    EXPECT_EQ("a", Copied("a.txt"));
    EXPECT_EQ(binary, Copied("sub\\b.bin"));
    EXPECT_EQ("c", Copied("sub\\deeper\\c.txt"));
    EXPECT_TRUE(fs::is_directory(destination_ + "\\empty"));
    EXPECT_TRUE(g_waits.empty());
}

TEST_F(CopyFolderTest, MissingSourceCopiesNothing) {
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
        g_waits.clear();
        fs::remove_all(source_);
        fs::remove_all(destination_);
        Make(c.file, "contents");
        HANDLE lock = CreateFileA((source_ + "\\" + c.file).c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, lock);
        if (c.releasedDuringWait) g_releaseOnWait = lock;

        EXPECT_EQ(c.result, CopyFolder(source_.c_str(), destination_.c_str(), c.retries));
        EXPECT_EQ(c.waits, g_waits);
        EXPECT_EQ(c.result ? "contents" : "<missing>", Copied(c.file));
        if (!c.releasedDuringWait) CloseHandle(lock);
    }
}

}  // namespace
