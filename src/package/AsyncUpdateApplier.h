#pragma once
#include <memory>

#include "base/SString.h"
#include "runtime/Messages.h"
#include "runtime/PacedProgress.h"
#include "runtime/TextLookup.h"
#include "runtime/Thread.h"

class UpdateApplier;

// The result's error text after a confirmed Cancel (the installation is then
// as it was).
extern const char kApplyCancelledText[];

// The apply step's result: the success flag and the error text only. Handle
// is the receiver's (it calls OnApplyUpdateResult).
// A delta whose result did not match its manifest was rolled back; the
// result then names the full package to fetch instead (success stays 0).
class ApplyResult : public ResultMessage {
public:
    void SetFullPackage(const char* mismatch, const char* url, const char* sha256) {
        mismatch_.Assign(mismatch);
        fullUrl_.Assign(url);
        fullSha256_.Assign(sha256);
    }
    bool FallsBack() const { return !fullUrl_.IsEmpty(); }
    const SString& Mismatch() const { return mismatch_; }
    const SString& FullUrl() const { return fullUrl_; }
    const SString& FullSha256() const { return fullSha256_; }

private:
    SString mismatch_, fullUrl_, fullSha256_;
};

// Makes the apply step's messages. A null message is not posted (and a null
// result means the task does nothing at all).
class ApplyMessageMaker : public MessageMaker {
public:
    // detail: the installed file ("C:\P\tolvek.exe", "patch: C:\P\x.dll")
    // or the finishing step's text; percentage 0 to 70 for the files, then
    // 70, 80, 90, 95 and 100.
    virtual MessageObject* Progress(const char* detail, int percentage) = 0;
    // An empty result (success 0, no text) that the task fills in.
    virtual ApplyResult* Result() = 0;
};

// Deploys the browser add-on from the package's folder of it; false with the
// reason in error (may stay empty).
using ExtensionDeploy = bool (*)(const char* extensionSource, SString& error);

// The run's settings the step reads, copied at construction.
struct ApplySettings {
    SString reference;                   // -iref; empty writes no "iref.txt"
    SString dataFolder;                  // receives "uninstall.exe"; empty: no copy
    bool installExtension = false;       // deploy the add-on (with a deploy function)
    bool assistantAutostart = false;     // -assistantautostart
    bool silent = false;                 // no pause after the finishing steps' reports
    bool moveFromSource = false;         // the package folder is the unpacked download
    bool flushMoved = true;              // moved files flushed before the commit (off: benchmarks only)
    SString manifestToCheck;             // a delta's manifest the full package must match
    TextLookup lookup = nullptr;         // null shows the keys themselves
    ExtensionDeploy deployExtension = nullptr;  // null deploys nothing
};

// The second phase's copy step on a worker thread: applies the unpacked
// package (source) to the installation folder, then copies the uninstaller
// to the data folder, writes the uninstall entry, deploys the browser add-on
// and refreshes the assistant's logon start. A Cancel or a failure before
// the files are final puts back the files, the uninstall entry, the logon
// start and the uninstaller copy as they were. Posts progress for the files
// (at most about 30 a second, the last file always) and for each finishing
// step, then the result; at each file and before each post it waits while
// its progress dialog holds the pause flag.
class AsyncUpdateApplier : public AsyncTask {
public:
    // Takes ownership of maker. fileTotal: the package's file count for the
    // progress (-filecount); 0 when unknown.
    AsyncUpdateApplier(ApplyMessageMaker* maker, const char* source, const char* folder,
                       int fileTotal, const ApplySettings& settings);
    ~AsyncUpdateApplier() override;
    void Execute() override;

    // Posts one progress message after the pause flag is clear.
    void Report(const char* detail, int percentage);
    // One file's report: the worker waits while paused, and the report is
    // posted when its frame has come.
    void ReportFile(const char* detail, int percentage);

private:
    // False when the step ends without its finishing steps: a delta that
    // did not fit, rolled back, with the full package named in result.
    bool Run(ApplyResult& result);
    bool RebuildPatches(ApplyResult& result);
    bool CheckInstallation(UpdateApplier& engine, ApplyResult& result);
    void Finish(const UpdateApplier& engine);
    void Milestone(int percentage, const char* key);
    SString UninstallCopyPath() const;  // "" without a data folder
    void CopyUninstaller(const SString& folder);
    void DeployExtension(const SString& folder);
    void UpdateAutostart(const SString& folder);

    std::unique_ptr<ApplyMessageMaker> maker_;
    SString source_;
    SString folder_;
    int fileTotal_;
    ApplySettings settings_;
    PacedProgress files_{[this](const char* detail, int percentage) { Report(detail, percentage); }};
};
