#include "package/InstallFolderRoom.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/ScopedHandle.h"
#include "base/WideFiles.h"
#include "base/WidePath.h"
#include "package/FolderScanner.h"
#include "package/StagedApply.h"

namespace {

const size_t kLongestPath = 259;        // MAX_PATH less its terminating NUL
const size_t kLongestFolderPath = 247;  // CreateDirectory's: room for an 8.3 name left

// The files the updater writes into the installation folder.
const char* const kOwnFiles[] = {"\\Uninstaller.txt", "\\iref.txt", "\\UpdaterJournal.txt"};

size_t Utf16Length(const std::string& utf8) { return WidePath(utf8.c_str()).size(); }

// What the deepest of the three places adds to a relative path: the backup
// folder (a separator and its name), or the staging suffix.
size_t LongestAddition() {
    return std::max<size_t>(1 + kLongestBackupName, kLongestStagedSuffix);
}

// The longest folder for a relative path (beginning with "\") of that
// length, within limit.
size_t RoomFor(size_t relLength, size_t limit) {
    const size_t needed = relLength + LongestAddition();
    return needed < limit ? limit - needed : 0;
}

struct Deepest {
    size_t file = 0;    // the longest relative file path
    size_t folder = 0;  // the longest relative folder path
};

// relative begins and ends with "\"; links are not entered, as the apply
// does not follow them.
void Walk(const std::string& base, const std::string& relative, Deepest& deepest) {
    FindDataU entry;
    FindHandle search(FindFirstFileU((base + relative + "*").c_str(), &entry));
    if (!search.Valid()) return;
    do {
        if (IsDotEntry(entry.cFileName)) continue;
        const std::string rel = relative + entry.cFileName;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            deepest.file = std::max(deepest.file, Utf16Length(rel));
        } else if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            deepest.folder = std::max(deepest.folder, Utf16Length(rel));
            Walk(base, rel + "\\", deepest);
        }
    } while (FindNextFileU(search.Get(), &entry));
}

}  // namespace

size_t LongestInstallFolder(const char* packageFolder) {
    Deepest deepest;
    for (const char* own : kOwnFiles) deepest.file = std::max(deepest.file, std::string(own).size());
    std::string base(packageFolder ? packageFolder : "");
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    if (!base.empty()) Walk(base, "\\", deepest);
    return std::min(RoomFor(deepest.file, kLongestPath), RoomFor(deepest.folder, kLongestFolderPath));
}
