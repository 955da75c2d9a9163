#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/RetrySleep.h"

namespace fs = std::filesystem;

bool TestFolder::Create() {
    char temp[MAX_PATH];
    if (!GetTempPathA(MAX_PATH, temp)) return false;
    path_ = std::string(temp) + "UpdaterTests_" + std::to_string(GetCurrentProcessId()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
    std::error_code ignored;
    fs::remove_all(path_, ignored);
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
    if (g_releaseOnWait != INVALID_HANDLE_VALUE) CloseHandle(g_releaseOnWait);
    g_releaseOnWait = INVALID_HANDLE_VALUE;
}

void RecordWait(unsigned milliseconds) {
    g_waits.push_back(milliseconds);
    ClosePendingHandle();
}
}  // namespace

void StartRecordingWaits() {
    g_waits.clear();
    SetRetrySleep(RecordWait);
}

void StopRecordingWaits() {
    SetRetrySleep(nullptr);
    ClosePendingHandle();
}

std::vector<unsigned>& RecordedWaits() { return g_waits; }

void ReleaseOnNextWait(HANDLE handle) { g_releaseOnWait = handle; }
