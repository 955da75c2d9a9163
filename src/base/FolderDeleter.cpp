#include "base/FolderDeleter.h"

#include <windows.h>

#include "base/FolderDeleterPaths.h"
#include "base/LastErrorText.h"
#include "base/RetrySleep.h"
#include "base/RunLogHook.h"
#include "base/ScopedHandle.h"
#include "base/WideFiles.h"

namespace {

bool DeleteOneFile(const char* path) { return DeleteFileU(path) != FALSE; }

bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool IsLink(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

FolderDeleter::FolderDeleter(const char* folder, bool ignoreErrors, bool retryOnce)
    : ignoreErrors_(ignoreErrors), folder_(folder), retryOnce_(retryOnce) {}

FolderDeleter::~FolderDeleter() = default;

void FolderDeleter::OnDeleteItem(const char*) {}

bool FolderDeleter::DeleteFolder() {
    // A short path is a drive root or a mistake, and a relative one depends
    // on wherever the process happens to run: never empty either.
    const bool tooShort = folder_.Length() < 5;
    if (tooShort || !IsAbsolutePath(folder_.Text())) {
        WriteRunLog("Error", "Refused to delete folder", folder_.Text());
        errorText_.Assign(nullptr);
        errorText_.AppendFormat("Refused to delete folder \"%s\": the path is %s", folder_.Text(),
                                tooShort ? "too short" : "not absolute");
        return false;
    }
    folder_.AddTrailingBackslash();
    // The folder itself may be a link; then only the link goes. (With a
    // trailing backslash the name would stand for what it leads to.)
    const SString itself = folder_.Mid(0, static_cast<int>(folder_.Length()) - 1);
    if (IsLink(GetFileAttributesU(itself.Text()))) return RemoveLink(itself, true);
    resolvedFolder_ = ResolvedPath(folder_.Text());
    resolvedFolder_.AddTrailingBackslash();
    bool deleted = DeleteContents(SString(""));
    RemoveDirectoryU(folder_.Text());
    return deleted;
}

bool FolderDeleter::DeleteContents(const SString& relative) {
    FindDataU found;
    FindHandle search(FindFirstFileU((folder_ + relative + "*").Text(), &found));
    if (!search.Valid()) return true;
    bool deleted = true;
    do {
        if (IsDotEntry(found.cFileName)) continue;
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const SString path = folder_ + relative + found.cFileName;
        if (IsLink(found.dwFileAttributes)) {
            if (RemoveLink(path, isFolder)) continue;
            deleted = false;
            break;
        }
        // A link the system does not mark as one (a host file system's
        // symbolic link) shows only in where the name leads.
        const SString resolved = ResolvedPath(path.Text());
        const SString expected = resolvedFolder_ + relative + found.cFileName;
        if (!resolved.IsEmpty() && !SamePath(resolved.Text(), expected.Text())) {
            if (Refused(path, resolved)) continue;
            deleted = false;
            break;
        }
        if (isFolder) {
            SString subfolder = relative + found.cFileName + "\\";
            if (!DeleteContents(subfolder)) {
                deleted = false;
                break;
            }
            RemoveDirectoryU((folder_ + subfolder).Text());
            continue;
        }
        OnDeleteItem(path.Text());
        if (AttemptWithPatience(DeleteOneFile, path.Text(), retryOnce_)) continue;
        SString reason = LastErrorText();
        SString text;
        text.AppendFormat("Failed to delete %s", path.Text());
        if (Failed(text, reason.Text())) continue;
        deleted = false;
        break;
    } while (FindNextFileU(search.Get(), &found));
    return deleted;
}

// Removing a link removes the link alone: a folder link goes with
// RemoveDirectory, a file link with DeleteFile. A link that cannot be
// removed is not waited for: it will not become removable.
bool FolderDeleter::RemoveLink(const SString& path, bool folder) {
    OnDeleteItem(path.Text());
    if (folder ? RemoveDirectoryU(path.Text()) : DeleteFileU(path.Text())) return true;
    SString reason = LastErrorText();
    SString text;
    text.AppendFormat("Failed to delete %s", path.Text());
    return Failed(text, reason.Text());
}

bool FolderDeleter::Refused(const SString& path, const SString& resolved) {
    SString text;
    text.AppendFormat("Refused to delete %s", path.Text());
    const SString detail = SString("it leads to ") + resolved;
    if (ignoreErrors_) {
        WriteRunLog("Error", text.Text(), detail.Text());
        return true;
    }
    errorText_ = text + ": " + detail;
    return false;
}

bool FolderDeleter::Failed(const SString& text, const char* detail) {
    if (ignoreErrors_) {
        WriteRunLog("Error", text.Text(), detail);
        return true;
    }
    errorText_ = text;
    return false;
}
