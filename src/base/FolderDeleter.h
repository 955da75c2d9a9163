#pragma once
#include "base/SString.h"

// Deletes a folder tree: every file below the folder, the sub-folders, then
// the folder itself. A locked file gets one patient retry per run when
// retry-once is set. One object per run.
//
// Links are never followed: a junction or symbolic link (the folder itself
// or anything below it) is removed as a link, and what it points to stays
// untouched. A name that leads out of the tree without showing itself as a
// link is refused rather than deleted.
class FolderDeleter {
public:
    explicit FolderDeleter(const char* folder, bool ignoreErrors = false, bool retryOnce = false);
    virtual ~FolderDeleter();

    // Called with the full path of every file (or link) just before it is
    // deleted.
    virtual void OnDeleteItem(const char* path);

    // True when every file was deleted, or when failures are ignored. Refuses
    // (false, nothing touched, the reason in ErrorText) paths shorter than 5
    // characters, such as "C:\", and paths that are not absolute.
    bool DeleteFolder();

    // Why the run stopped when errors are not ignored, or why it was refused.
    const SString& ErrorText() const { return errorText_; }
    void SetIgnoreErrors(bool ignore) { ignoreErrors_ = ignore; }
    void SetRetryOnce(bool retry) { retryOnce_ = retry; }

private:
    bool DeleteContents(const SString& relative);
    bool RemoveLink(const SString& path, bool folder);
    // The handling of an item that could not be deleted or was refused:
    // logged and passed over when errors are ignored, else the run stops.
    bool Failed(const SString& text, const char* detail);
    bool Refused(const SString& path, const SString& resolved);

    SString errorText_;
    bool ignoreErrors_;
    SString folder_;
    bool retryOnce_;
    SString resolvedFolder_;  // where the folder really lies
};
