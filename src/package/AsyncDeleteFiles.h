#pragma once
#include <memory>

#include "base/SString.h"
#include "runtime/Messages.h"
#include "runtime/PacedProgress.h"
#include "runtime/TextLookup.h"
#include "runtime/Thread.h"

// The uninstall step's result: the success flag and the error text only.
// Handle is the receiver's (it calls OnDeleteFilesResult).
class DeleteFilesResult : public ResultMessage {};

// Makes the uninstall step's messages. A null message is not posted (and a
// null result means the task does nothing at all).
class DeleteFilesMessageMaker : public MessageMaker {
public:
    // text: a step's localised name, a space and its detail (a key path or a
    // folder), or the full path of the file or checklist entry about to go.
    virtual MessageObject* Progress(const char* text, int percentage) = 0;
    // An empty result (success 0, no text) that the task fills in.
    virtual DeleteFilesResult* Result() = 0;
};

// Deletes an installation on a worker thread, in a fixed order: the
// uninstall entry, the start-menu folder, the entries of the installation's
// checklist "Uninstaller.txt" (only those inside the installation folder),
// the client's cache and avatar folders in the application data, the
// browser add-on, the client's registry keys and the assistant's start at
// logon, and, on request, all of the user's profile data. Files that cannot
// be deleted are logged and skipped. Posts progress messages and one result.
class AsyncDeleteFiles : public AsyncTask {
public:
    // Removes the browser add-on (its files and its registration); false
    // with error telling why. Null leaves the add-on alone.
    using ExtensionRemove = bool (*)(SString& error);
    // Removes the desktop link named name when it starts a file inside
    // installFolder. Null leaves the desktop alone.
    using DesktopLinkRemove = void (*)(const char* installFolder, const char* name);
    // The pause after each step message; tests replace it.
    using StepPause = void (*)(unsigned milliseconds);

    // Takes ownership of maker. folder: the installation folder, with or
    // without a trailing backslash. deleteProfileData: remove the maker's
    // whole registry key, settings and stored credentials included.
    AsyncDeleteFiles(DeleteFilesMessageMaker* maker, const char* folder, bool deleteProfileData,
                     TextLookup localize /* null shows the keys themselves */, ExtensionRemove removeExtension);
    ~AsyncDeleteFiles() override;

    void SetStepPause(StepPause pause) { stepPause_ = pause; }
    void SetDesktopLinkRemove(DesktopLinkRemove remove) { removeDesktopLink_ = remove; }
    void Execute() override;

    // One item's report: waits while the task is paused, and posts the
    // report when its frame has come (at most about 30 a second).
    void ReportItem(const char* path, int percentage);

private:
    bool DeleteAll(SString& error);
    bool DeleteApplicationData(SString& error);
    void DeleteRegistryEntries();
    void Step(const char* key, const char* detail, int percentage);
    void PostItem(const char* path, int percentage);

    std::unique_ptr<DeleteFilesMessageMaker> maker_;
    SString folder_;
    bool deleteProfileData_;
    TextLookup localize_;
    ExtensionRemove removeExtension_;
    StepPause stepPause_;
    DesktopLinkRemove removeDesktopLink_ = nullptr;
    PacedProgress items_{[this](const char* path, int percentage) { PostItem(path, percentage); }};
};
