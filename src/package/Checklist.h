#pragma once
#include <string>
#include <unordered_set>
#include <vector>

#include "base/SString.h"

// The installation's checklist "Uninstaller.txt": what the uninstall deletes,
// in the order it deletes it. One "[File] <path>" line per installed file,
// then one "[Folder] <path>" line per folder, every line ended by a single
// LF. Files keep the order of the earlier checklist, followed by the files
// added since; folders list every folder after all folders inside it, so one
// forward pass empties each before removing it. No line appears twice.
// Plain text code without the system's headers, so it can be fuzzed natively.
class Checklist {
public:
    // Takes the "[File]" lines of an earlier checklist, in order, repeated
    // ones once. Its folder lines are kept apart (EarlierFolders): every run
    // lists the folders anew (SetFolders).
    void Load(const char* text);

    // Appended unless the path (compared exactly) is there already.
    void AddFile(const char* path);
    // The file's line goes (a file the update removed); compared exactly.
    void RemoveFile(const char* path);

    // Replaces the folder entries by these paths, ordered so that each comes
    // after every folder inside it.
    void SetFolders(std::vector<std::string> paths);

    // The file's bytes.
    SString Text() const;

    const std::vector<std::string>& Files() const { return files_; }
    const std::vector<std::string>& Folders() const { return folders_; }
    // The "[Folder]" lines of the earlier checklist, in order.
    const std::vector<std::string>& EarlierFolders() const { return earlierFolders_; }

private:
    void AddFolder(const char* path);

    std::vector<std::string> files_;
    std::unordered_set<std::string> fileSet_;
    std::vector<std::string> folders_;
    std::unordered_set<std::string> folderSet_;
    std::vector<std::string> earlierFolders_;
};

// True when folder a must come before folder b: a lies inside b, or, for two
// folders on different branches, a's branch sorts first.
bool FolderComesFirst(const std::string& a, const std::string& b);
