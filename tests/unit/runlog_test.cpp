#include <gtest/gtest.h>

#include "support/SharedResourceLock.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/RunLogHook.h"
#include "runtime/Paths.h"
#include "runtime/RunLog.h"

namespace {

const char* const kLogNames[] = {"Install.log", "Update.log", "Uninstall.log", "Restart.log",
                                 "Updater.log"};

std::string LogPath(const char* name) { return std::string(GetDataFolder().Text()) + name; }

// The file's bytes, or "<missing>".
std::string ReadLog(const char* name) {
    FILE* file = std::fopen(LogPath(name).c_str(), "rb");
    if (!file) return "<missing>";
    std::string contents;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) contents.append(chunk, n);
    std::fclose(file);
    return contents;
}

void WriteLog(const char* name, const std::string& contents) {
    FILE* file = std::fopen(LogPath(name).c_str(), "wb");
    ASSERT_NE(nullptr, file) << LogPath(name);
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fclose(file);
}

void RemoveLogs() {
    for (const char* name : kLogNames) std::remove(LogPath(name).c_str());
}

// The logs live in the prefix's real data folder, which every case (each its
// own process under ctest, possibly in parallel) shares: one case at a time,
// and each starts and leaves the folder without logs.
class SharedDataFolder : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lock_.Acquire("Local\\UpdaterRunLogTests"));
        RemoveLogs();
        CreateDirectoryA(GetDataFolder().Text(), nullptr);  // for the older files the cases plant
    }
    void TearDown() override {
        RemoveLogs();
        lock_.Release();
    }

private:
    SharedResourceLock lock_;
};

class RunLogFile : public SharedDataFolder {
protected:
    void SetUp() override {
        SharedDataFolder::SetUp();
        ForgetRun();
    }
    void TearDown() override {
        ForgetRun();
        SharedDataFolder::TearDown();
    }
    static void ForgetRun() {
        RunLog::Instance().SetMode(0);
        RunLog::Instance().Reset();
    }
};

TEST_F(RunLogFile, OneCallIsOneLineWithEscapedBreaks) {
    RunLog& log = RunLog::Instance();
    log.SetMode(7);
    log.Log("Ctx", "x\ry\nz", "a\r\nb");
    log.Log("Ctx", "number", -42);
    log.Log("Ctx", "", "");
    EXPECT_EQ("[Ctx] x\\ry\\nz a\\r\\nb\n"
              "[Ctx] number -42\n"
              "[Ctx]  \n",
              ReadLog("Restart.log"));
}

TEST_F(RunLogFile, ModeOfTheFirstLinePicksTheFile) {
    const struct {
        int mode;
        const char* file;
        bool afresh;
    } cases[] = {
        {0, "Updater.log", false},   {1, "Install.log", true},    {2, "Install.log", false},
        {3, "Update.log", true},     {4, "Update.log", false},    {5, "Uninstall.log", true},
        {6, "Uninstall.log", false}, {7, "Restart.log", true},    {8, "Updater.log", false},
        {-1, "Updater.log", false},
    };
    RunLog& log = RunLog::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        WriteLog(c.file, "[Startup] earlier run\n");
        log.Reset();
        log.SetMode(c.mode);
        EXPECT_TRUE(log.Path().IsEmpty());
        log.Log("Startup", "now", "cmd");
        EXPECT_EQ(LogPath(c.file), log.Path().Text());
        std::string line = "[Startup] now cmd\n";
        EXPECT_EQ(c.afresh ? line : "[Startup] earlier run\n" + line, ReadLog(c.file));
        std::remove(LogPath(c.file).c_str());
    }
}

TEST_F(RunLogFile, FirstPhaseStartsTheFileSecondPhaseContinuesIt) {
    RunLog& log = RunLog::Instance();
    WriteLog("Install.log", "[Startup] last week\n");
    log.SetMode(1);
    log.Log("Startup", "phase", "one");
    log.Reset();  // the second process
    log.SetMode(2);
    log.Log("Startup", "phase", "two");
    EXPECT_EQ("[Startup] phase one\n[Startup] phase two\n", ReadLog("Install.log"));
}

TEST_F(RunLogFile, ModeChangeAfterTheFirstLineKeepsTheFile) {
    RunLog& log = RunLog::Instance();
    log.SetMode(4);
    log.Log("Startup", "a", "b");
    SString path = log.Path();
    log.SetMode(2);
    EXPECT_EQ(2, log.Mode());
    log.Log("Error", "c", "d");
    EXPECT_EQ(path, log.Path());
    EXPECT_EQ("[Startup] a b\n[Error] c d\n", ReadLog("Update.log"));
    EXPECT_EQ("<missing>", ReadLog("Install.log"));
}

// Whether some other opener could have the file to itself now.
bool OpenAlone(const char* name) {
    HANDLE file = CreateFileA(LogPath(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// The file stays open from the first line to Close, and every line is in
// the file as soon as Log returns.
TEST_F(RunLogFile, HoldsTheFileFromTheFirstLineToClose) {
    RunLog& log = RunLog::Instance();
    log.SetMode(1);
    log.Log("Startup", "one", "");
    EXPECT_FALSE(OpenAlone("Install.log"));
    log.Log("CreateFile", "two", "");
    EXPECT_EQ("[Startup] one \n[CreateFile] two \n", ReadLog("Install.log"));
    log.Close();
    EXPECT_TRUE(OpenAlone("Install.log"));
    // A line after the end goes to the same file, after the others.
    log.Log("Error", "late", "");
    EXPECT_EQ("[Startup] one \n[CreateFile] two \n[Error] late \n", ReadLog("Install.log"));
}

// The second phase is another process that appends to the same file, and
// may start while the first still holds it (an older second phase opens it
// for each line with the C library): its lines and ours follow each other
// in the order they were written, none over another.
TEST_F(RunLogFile, AnotherWriterAppendsWhileTheRunHoldsTheFile) {
    RunLog& log = RunLog::Instance();
    log.SetMode(1);
    log.Log("Startup", "phase", "one");
    FILE* other = std::fopen(LogPath("Install.log").c_str(), "ab");
    ASSERT_NE(nullptr, other);
    std::fputs("[Startup] phase two\n", other);
    std::fflush(other);
    log.Log("Terminate", "", "");
    std::fputs("[CreateFile] C:\\P\\tolvek.exe\n", other);
    std::fclose(other);
    log.Log("Error", "after", "");
    EXPECT_EQ("[Startup] phase one\n[Startup] phase two\n[Terminate]  \n"
              "[CreateFile] C:\\P\\tolvek.exe\n[Error] after \n",
              ReadLog("Install.log"));
}

using RunLogHook = SharedDataFolder;

// Run as its own process (as ctest does), nothing has asked for the log yet:
// it installs itself as the foundation's writer at start.
TEST_F(RunLogHook, FoundationLinesArriveWithoutAskingForTheLog) {
    WriteRunLog("Refused", "C:\\Windows\\system.ini", "outside\nthe folder");
    EXPECT_EQ("[Refused] C:\\Windows\\system.ini outside\\nthe folder\n", ReadLog("Updater.log"));
    RunLog::Instance().Reset();
}

// Several threads race for the first line of a file started afresh (the
// first must delete the old file, the others must not delete the first's
// line) and then keep writing: every line arrives, whole.
TEST_F(RunLogFile, ConcurrentCallsGiveWholeLines) {
    const int kRounds = 10, kThreads = 6, kLines = 5;
    const std::string filler(300, '.');
    RunLog& log = RunLog::Instance();
    log.SetMode(1);
    for (int round = 0; round < kRounds; ++round) {
        WriteLog("Install.log", "[Startup] earlier run\n");
        log.Reset();
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &filler, &ready, &log] {
                ++ready;
                while (ready.load() < kThreads) std::this_thread::yield();
                for (int i = 0; i < kLines; ++i) {
                    std::string text = "t" + std::to_string(t) + "-" + std::to_string(i) + filler;
                    log.Log("Worker", text.c_str(), "x\ny");
                }
            });
        }
        for (std::thread& thread : threads) thread.join();

        std::istringstream lines(ReadLog("Install.log"));
        std::set<std::string> seen;
        std::string line;
        while (std::getline(lines, line)) {
            ASSERT_EQ(0u, line.rfind("[Worker] t", 0)) << "round " << round << ": " << line;
            size_t end = line.find('.');
            ASSERT_NE(std::string::npos, end) << line;
            ASSERT_EQ(filler + " x\\ny", line.substr(end)) << line;
            seen.insert(line.substr(9, end - 9));
        }
        ASSERT_EQ(static_cast<size_t>(kThreads * kLines), seen.size()) << "round " << round;
    }
}

}  // namespace
