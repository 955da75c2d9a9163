/*
 * Gives each test a fresh folder under the temporary folder, removed when the object ends, plus
 * file helpers. A recording clock can replace the global clock. It logs each Sleep without
 * waiting, closes one handle given to ReleaseOnNextWait at the next Sleep, and reads a frame later
 * at each reading. StartRecordingWaits and StopRecordingWaits put it in force and take it out.
 */
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <iterator>

#include "base/Clock.h"
#include "runtime/PacedProgress.h"

namespace fs = std::filesystem;

bool TestFolder::Create() {
    char temp[MAX_PATH];
    if (!GetTempPathA(MAX_PATH, temp)) return false;
    // The process id and test name keep parallel test processes and successive tests apart. A
    // folder left under the same name is removed first.
    path_ = std::string(temp) + "UpdaterTests_" + std::to_string(GetCurrentProcessId()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    // False also when the old folder could not be removed, since then no folder is newly made.
    return fs::create_directories(path_, ignored);
}

TestFolder::~TestFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

namespace {
std::vector<unsigned> g_waits;
HANDLE g_releaseOnWait = INVALID_HANDLE_VALUE;

void ClosePendingHandle() {
    // INVALID_HANDLE_VALUE means no handle is pending. Resetting to it means each handle is closed
    // once.
    if (g_releaseOnWait != INVALID_HANDLE_VALUE) CloseHandle(g_releaseOnWait);
    g_releaseOnWait = INVALID_HANDLE_VALUE;
}

class WaitRecordingClock : public Clock {
public:
    void Sleep(unsigned milliseconds) override {
        g_waits.push_back(milliseconds);
        ClosePendingHandle();
    }
    // Each reading is a frame later than the one before, so that every
    // paced progress report is passed on and its order can be checked.
    uint64_t Now() override { return now_ += PacedProgress::kFrameMs; }

private:
    std::atomic<uint64_t> now_{0};
};
WaitRecordingClock g_recordingClock;
}  // namespace

void StartRecordingWaits() {
    g_waits.clear();
    ReplaceClock(&g_recordingClock);
}

void StopRecordingWaits() {
    // Closes a pending handle even when no Sleep came after it.
    ReplaceClock(nullptr);
    ClosePendingHandle();
}

std::vector<unsigned>& RecordedWaits() { return g_waits; }

void ReleaseOnNextWait(HANDLE handle) { g_releaseOnWait = handle; }

void WriteFileMakingFolders(const std::string& path, const std::string& bytes) {
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    WriteFileBytes(path, bytes);
}

bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Returns paths relative to folder, sorted. An iteration error ends the listing with what
        // was found so far.
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void MakeTree(const std::string& folder, const FileTree& files) {
    for (const auto& file : files) WriteFileMakingFolders(folder + file.first, file.second);
}

FileTree ReadTree(const std::string& folder) {
    FileTree files;
    // Keys are relative paths with a leading backslash, for example "\sub\a.txt".
    for (const std::string& name : FilesBelow(folder)) files["\\" + name] = ReadFileBytes(folder + "\\" + name);
    return files;
}

std::vector<std::string> Utf8FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // The same listing as FilesBelow, but with each name as UTF-8.
        if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).u8string());
    }
    std::sort(files.begin(), files.end());
    return files;
}
