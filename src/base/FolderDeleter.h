#pragma once
#include "base/SString.h"

// Deletes a folder tree: every file below the folder, the sub-folders, then
// the folder itself. A locked file gets one patient retry per run when
// retry-once is set. One object per run.
class FolderDeleter {
public:
    explicit FolderDeleter(const char* folder, bool ignoreErrors = false, bool retryOnce = false);
    virtual ~FolderDeleter();

    // Called with the full path of every file just before it is deleted.
    virtual void OnDeleteItem(const char* path);

    // True when every file was deleted, or when failures are ignored. Refuses
    // (false, nothing touched) paths shorter than 5 characters, such as "C:\".
    bool DeleteFolder();

    // The failure that stopped the run when errors are not ignored.
    const SString& ErrorText() const { return errorText_; }
    void SetIgnoreErrors(bool ignore) { ignoreErrors_ = ignore; }
    void SetRetryOnce(bool retry) { retryOnce_ = retry; }

private:
    bool DeleteContents(const SString& relative);

    SString errorText_;
    bool ignoreErrors_;
    SString folder_;
    bool retryOnce_;
};
