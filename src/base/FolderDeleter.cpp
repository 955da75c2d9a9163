#include "base/FolderDeleter.h"

#include <windows.h>

#include "base/LastErrorText.h"
#include "base/RetrySleep.h"
#include "base/RunLogHook.h"

namespace {

bool DeleteOneFile(const char* path) { return DeleteFileA(path) != FALSE; }

bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

FolderDeleter::FolderDeleter(const char* folder, bool ignoreErrors, bool retryOnce)
    : ignoreErrors_(ignoreErrors), folder_(folder), retryOnce_(retryOnce) {}

FolderDeleter::~FolderDeleter() = default;

void FolderDeleter::OnDeleteItem(const char*) {}

bool FolderDeleter::DeleteFolder() {
    // A short path is a drive root or a mistake; never empty a whole drive.
    if (folder_.Length() < 5) {
        WriteRunLog("Error", "Refused to delete folder", folder_.Text());
        return false;
    }
    folder_.AddTrailingBackslash();
    bool deleted = DeleteContents(SString(""));
    RemoveDirectoryA(folder_.Text());
    return deleted;
}

bool FolderDeleter::DeleteContents(const SString& relative) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder_ + relative + "*").Text(), &found);
    if (search == INVALID_HANDLE_VALUE) return true;
    bool deleted = true;
    do {
        if (IsDotEntry(found.cFileName)) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            SString subfolder = relative + found.cFileName + "\\";
            if (!DeleteContents(subfolder)) {
                deleted = false;
                break;
            }
            RemoveDirectoryA((folder_ + subfolder).Text());
            continue;
        }
        SString path = folder_ + relative + found.cFileName;
        OnDeleteItem(path.Text());
        if (AttemptWithPatience(DeleteOneFile, path.Text(), retryOnce_)) continue;
        SString reason = LastErrorText();
        SString text;
        text.AppendFormat("Failed to delete %s", path.Text());
        if (ignoreErrors_) {
            WriteRunLog("Error", text.Text(), reason.Text());
            continue;
        }
        errorText_ = text;
        deleted = false;
        break;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return deleted;
}
