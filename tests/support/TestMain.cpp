#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/ScopedHandle.h"
#include "runtime/RunFolders.h"
#include "runtime/RunLog.h"

namespace {

// Test programs run side by side under ctest, and a run holds its log file
// open from the first line to its end: each test program logs into a folder
// of its own, removed when it ends.
std::string OwnLogFolder() {
    return std::string(GetTempFolder().Text()) + "UpdaterTestLogs." + std::to_string(GetCurrentProcessId()) + "\\";
}

// The folder holds log files only.
void RemoveLogFolder(const std::string& folder) {
    WIN32_FIND_DATAA found;
    FindHandle search(FindFirstFileA((folder + "*").c_str(), &found));
    if (search.Valid()) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((folder + found.cFileName).c_str());
        } while (FindNextFileA(search.Get(), &found));
    }
    search.Close();
    RemoveDirectoryA(folder.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const std::string logs = OwnLogFolder();
    RunLog::Instance().SetFolderForTests(logs.c_str());
    const int result = RUN_ALL_TESTS();
    RunLog::Instance().Close();
    RemoveLogFolder(logs);
    return result;
}
