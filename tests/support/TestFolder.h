#pragma once
#include <windows.h>

#include <string>
#include <vector>

// A folder of the running test's own below the temp folder
// ("UpdaterTests_<process>_<test>\"), empty at the start and removed with the
// object.
class TestFolder {
public:
    TestFolder() = default;
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    bool Create();
    const std::string& Path() const { return path_; }  // with a trailing backslash
    std::string At(const std::string& relative) const { return path_ + relative; }

private:
    std::string path_;
};

// Whole files through the standard library, independent of the code under
// test. Reading a missing file gives "".
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// The same, making the file's missing folders first.
void WriteFileMakingFolders(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);  // a file or a folder
// Every file below folder, relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& folder);
// The same in UTF-8, read through the UTF-16 names, so a name the ANSI code
// page cannot hold comes out as it is.
std::vector<std::string> Utf8FilesBelow(const std::string& folder);

// Retry waits recorded instead of spent. A handle passed to ReleaseOnNextWait
// is closed at the next wait, as a program that lets go of its file would.
void StartRecordingWaits();  // also forgets earlier waits
void StopRecordingWaits();   // back to real sleeping; closes a pending handle
std::vector<unsigned>& RecordedWaits();
void ReleaseOnNextWait(HANDLE handle);
