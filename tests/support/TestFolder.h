#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <utility>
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
// Files by their path below a folder ("\\data\\a.txt") with their bytes.
using FileTree = std::map<std::string, std::string>;
void MakeTree(const std::string& folder, const FileTree& files);
FileTree ReadTree(const std::string& folder);
// The same in UTF-8, read through the UTF-16 names, so a name the ANSI code
// page cannot hold comes out as it is.
std::vector<std::string> Utf8FilesBelow(const std::string& folder);

// A file that other tests and programs share (the data folder's "Hash.txt"),
// given back as it was however the test ends: its bytes, or its absence.
class RestoredFile {
public:
    explicit RestoredFile(std::string path)
        : path_(std::move(path)), existed_(PathExists(path_)), bytes_(ReadFileBytes(path_)) {}
    ~RestoredFile() {
        if (existed_) {
            WriteFileBytes(path_, bytes_);
        } else {
            DeleteFileA(path_.c_str());
        }
    }
    RestoredFile(const RestoredFile&) = delete;
    RestoredFile& operator=(const RestoredFile&) = delete;

private:
    const std::string path_;
    const bool existed_;
    const std::string bytes_;
};

// Retry waits recorded instead of spent. A handle passed to ReleaseOnNextWait
// is closed at the next wait, as a program that lets go of its file would.
void StartRecordingWaits();  // also forgets earlier waits
void StopRecordingWaits();   // back to real sleeping; closes a pending handle
std::vector<unsigned>& RecordedWaits();
void ReleaseOnNextWait(HANDLE handle);
