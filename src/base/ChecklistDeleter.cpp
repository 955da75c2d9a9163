/*
 * Deletes the files and folders listed in a checklist, one entry at a time in list order. Each
 * entry named [File] or [Folder] is checked against containingFolder_, then removed through
 * AttemptWithPatience; other entries are skipped. When errors are ignored, a failure is only
 * logged. Otherwise it is stored in errorText_, and DeleteEntries returns false.
 */
#include "base/ChecklistDeleter.h"

#include <windows.h>

#include "base/FolderDeleterPaths.h"
#include "base/LastErrorText.h"
#include "base/RetrySleep.h"
#include "base/RunLogHook.h"
#include "base/WideFiles.h"

namespace {

bool DeleteOneFile(const char* path) { return DeleteFileU(path) != FALSE; }
bool RemoveOneFolder(const char* path) { return RemoveDirectoryU(path) != FALSE; }

}  // namespace

ChecklistDeleter::ChecklistDeleter(const SList& checklist, bool ignoreErrors, bool retryOnce)
    : checklist_(checklist), retryOnce_(retryOnce), ignoreErrors_(ignoreErrors) {}

ChecklistDeleter::~ChecklistDeleter() = default;

void ChecklistDeleter::OnDeleteItem(const char*) {}

bool ChecklistDeleter::DeleteEntries() {
    bool result = true;
    for (SNode* entry = checklist_.First(); entry; entry = entry->Next()) {
        const char* path = entry->GetValue();
        // OnDeleteItem sees every entry, including ones later skipped or refused; the base version
        // does nothing.
        OnDeleteItem(path);
        bool (*remove)(const char*) = nullptr;
        if (entry->MatchesName("[File]")) {
            remove = DeleteOneFile;
        } else if (entry->MatchesName("[Folder]")) {
            remove = RemoveOneFolder;
        } else {
            continue;
        }
        SString refusal;
        if (!IsInsideContainingFolder(path, refusal)) {
            WriteRunLog("Error", (SString("Refused to delete ") + path).Text(), refusal.Text());
            continue;
        }
        if (AttemptWithPatience(remove, path, retryOnce_)) continue;
        SString reason = LastErrorText();
        SString text;
        text.AppendFormat("Failed to delete %s", path);
        if (ignoreErrors_) {
            WriteRunLog("Error", text.Text(), reason.Text());
        } else {
            // Only the last failure's text is kept; later entries are still attempted.
            errorText_ = text;
            result = false;
        }
    }
    return result;
}

bool ChecklistDeleter::IsInsideContainingFolder(const char* path, SString& reason) const {
    // With no containing folder set, every path is accepted.
    if (containingFolder_.IsEmpty()) return true;
    SString rest;
    if (!IsPathBelowFolder(path, containingFolder_.Text(), rest, reason)) return false;
    // Below the folder by name; now by where it really lies. An entry that
    // does not exist leads nowhere, and its deletion simply fails.
    const SString resolved = ResolvedPath(path);
    // The entry's resolved path must equal the folder's resolved path plus the same remainder;
    // otherwise the refusal names where it leads.
    if (resolved.IsEmpty()) return true;
    SString expected = ResolvedPath(containingFolder_.Text());
    expected.AddTrailingBackslash();
    expected += rest.Text();
    if (SamePath(resolved.Text(), expected.Text())) return true;
    reason = SString("it leads to ") + resolved;
    return false;
}
