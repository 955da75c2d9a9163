#pragma once
#include "base/SList.h"
#include "base/SString.h"

// Deletes the entries of an installation's checklist in list order: "[File]"
// entries as files, "[Folder]" entries as empty folders (the checklist names a
// folder after its contents); other entries are skipped. A locked entry gets
// one patient retry per run when retry-once is set. One object per run.
class ChecklistDeleter {
public:
    // The checklist is not owned and must outlive the run.
    explicit ChecklistDeleter(const SList& checklist, bool ignoreErrors = false,
                              bool retryOnce = false);
    virtual ~ChecklistDeleter();

    // Called with the path of every entry, whatever its kind, before it is
    // handled.
    virtual void OnDeleteItem(const char* path);

    // Goes through the whole list even after a failure; false when an entry
    // could not be deleted and errors are not ignored.
    bool DeleteEntries();

    // The checklist is a file the user can write to, so it may name anything.
    // With a containing folder set, an entry is deleted only when it lies
    // strictly below that folder (no "." or ".." component, not on another
    // drive) and does not lead out of it through a link; any other entry is
    // logged and skipped, which is not a failure. Without one, every entry
    // is taken as it stands.
    void SetContainingFolder(const char* folder) { containingFolder_.Assign(folder); }

    // The last failure when errors are not ignored.
    const SString& ErrorText() const { return errorText_; }
    void SetIgnoreErrors(bool ignore) { ignoreErrors_ = ignore; }
    void SetRetryOnce(bool retry) { retryOnce_ = retry; }

private:
    bool IsInsideContainingFolder(const char* path, SString& reason) const;

    SString errorText_;
    const SList& checklist_;
    bool retryOnce_;
    bool ignoreErrors_;
    SString containingFolder_;
};
