#pragma once
#include <cstdint>
#include <memory>

#include "base/SString.h"
#include "runtime/Messages.h"
#include "runtime/TextLookup.h"
#include "runtime/Thread.h"

// Makes the messages of the step "InitializeEnvironment". A null message is
// not posted.
class EnvironmentMessageMaker : public MessageMaker {
public:
    // detail: what is being set up now, for the progress dialog's detail line.
    virtual MessageObject* Progress(const char* detail, int percentage) = 0;
    // An empty result (success 0, no text) that the task fills in.
    virtual ResultMessage* Result() = 0;
};

// Makes a new installation known to Windows, on a worker thread: the
// uninstall command (with the size, the date and the quiet form that the
// list of installed programs shows), the start-menu links "Start tolvek" and
// "Uninstall tolvek" in the folder "tolvek", the desktop link "Start tolvek",
// the removal of an older generation's start-menu folder "kestrovane", and
// the assistant's start at logon. The first failure ends the work; what was
// done before stays.
class AsyncEnvironmentInitializer : public AsyncTask {
public:
    // folder: the installation folder (normally with a trailing backslash);
    // dataFolder: the product's data folder, kept but not used; localize:
    // the link names' and progress texts' lookup. Takes the maker.
    AsyncEnvironmentInitializer(EnvironmentMessageMaker* maker, const char* folder,
                                const char* dataFolder, TextLookup localize);
    ~AsyncEnvironmentInitializer() override;

    // The pauses after each report let a user read what is set up; they
    // are made only while a window shows the progress (the default).
    void SetProgressShown(bool shown) { progressShown_ = shown; }

    void Execute() override;

    const SString& Folder() const { return folder_; }
    const SString& DataFolder() const { return dataFolder_; }

private:
    // Runs the steps; false with error_ set (possibly empty) on failure.
    bool SetUp();
    bool RegisterUninstaller(const SString& uninstaller);
    void RemoveOldStartMenuFolder();
    bool Link(int specialFolder, const char* subFolder, const char* placeKey,
              const char* nameKey, const SString& target, const char* failure);
    bool RegisterAssistant();
    // Posts the next step's report and pauses.
    void Report(const char* text);
    void Post(MessageObject* message);
    const char* Text(const char* key) const;
    bool Fail(const char* format, const char* detail);

    std::unique_ptr<EnvironmentMessageMaker> maker_;
    int32_t stepTotal_ = 0;
    int32_t stepCount_ = 0;
    SString folder_;
    SString dataFolder_;
    TextLookup localize_;
    bool progressShown_ = true;
    bool success_ = true;
    SString error_;
};
