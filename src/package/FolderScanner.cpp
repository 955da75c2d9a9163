/*
 * Lists every subfolder below a base folder, depth first. Each folder is listed after the folders
 * inside it. "." and ".." are skipped, and so is any reparse point, so links are neither listed
 * nor entered.
 */
#include "package/FolderScanner.h"

#include <windows.h>

#include "base/ScopedHandle.h"
#include "base/WideFiles.h"

namespace {

void ScanLevel(const std::string& folder, std::vector<std::string>& found) {
    FindDataU entry;
    FindHandle search(FindFirstFileU((folder + "\\*").c_str(), &entry));
    if (!search.Valid()) return;
    do {
        if (IsDotEntry(entry.cFileName)) continue;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        std::string path = folder + "\\" + entry.cFileName;
        // Recursing before the push is what puts a folder after its contents: base\a\b is listed
        // before base\a.
        ScanLevel(path, found);
        found.push_back(path);
    } while (FindNextFileU(search.Get(), &entry));
}

}  // namespace

std::vector<std::string> ScanSubFolders(const char* base) {
    std::string folder = base;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    std::vector<std::string> found;
    if (!folder.empty()) ScanLevel(folder, found);  // never the current drive's root
    return found;
}

bool IsDotEntry(const char* name) {
    // Names such as "..." or ".x" fail this test and are treated as real entries.
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}
