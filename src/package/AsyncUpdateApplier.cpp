#include "package/AsyncUpdateApplier.h"

#include <windows.h>

#include <new>

#include "base/Registry.h"
#include "base/RunLogHook.h"
#include "base/SException.h"
#include "base/SFile.h"
#include "base/Utf8Text.h"
#include "package/Autostart.h"
#include "package/PatchRebuild.h"
#include "package/UninstallEntry.h"
#include "package/UpdateApplier.h"
#include "runtime/RegistryKeys.h"

const char kApplyCancelledText[] = "Failed to apply update: cancelled by the user";

namespace {

// The engine as the task runs it: each file is reported to the dialog.
class ReportingApplier : public UpdateApplier {
public:
    ReportingApplier(AsyncUpdateApplier& task, int fileTotal) : UpdateApplier(fileTotal), task_(task) {}

protected:
    // Shown texts and file names are both UTF-8.
    void OnFileProgress(const char* text, int percentage) override {
        task_.ReportFile(text, percentage);
    }
    bool StopRequested() override { return task_.IsCancelled(); }

private:
    AsyncUpdateApplier& task_;
};

}  // namespace

AsyncUpdateApplier::AsyncUpdateApplier(ApplyMessageMaker* maker, const char* source,
                                       const char* folder, int fileTotal,
                                       const ApplySettings& settings)
    : maker_(maker), source_(source), folder_(folder), fileTotal_(fileTotal), settings_(settings) {}

AsyncUpdateApplier::~AsyncUpdateApplier() = default;

void AsyncUpdateApplier::Execute() {
    ApplyResult* result = maker_ ? maker_->Result() : nullptr;
    if (!result) return;
    try {
        result->SetSuccess(Run(*result));
    } catch (const SException& failure) {
        result->SetSuccess(false);
        result->SetError(failure.Text());
    } catch (const std::bad_alloc&) {
        result->SetSuccess(false);
        result->SetError("AsyncUpdateApplier::Execute() out of memory");
    }
    files_.Flush();
    WaitWhilePausedUnlessCancelled();
    result->Post();
}

// The files are staged first; whatever fails after that, a Cancel included,
// puts the installation back as it was before the result is posted.
bool AsyncUpdateApplier::Run(ApplyResult& result) {
    if (!RebuildPatches(result)) return false;
    ReportingApplier engine(*this, fileTotal_);
    engine.SetRetryOnce(true);
    engine.SetMoveFromSource(settings_.moveFromSource);
    engine.SetFlushMoved(settings_.flushMoved);
    engine.SetManifestToCheck(settings_.manifestToCheck.Text());
    if (!engine.Stage(source_.Text(), folder_.Text(), settings_.reference.Text())) {
        throw SException("Failed to apply update: %s", engine.ErrorText().Text());
    }
    if (engine.HasManifest() && !CheckInstallation(engine, result)) return false;
    try {
        if (!engine.RecordFinish(UninstallCopyPath().Text())) {
            throw SException("Failed to apply update: %s", engine.ErrorText().Text());
        }
        Finish(engine);
    } catch (const SException& failure) {
        // The files and what the finishing steps changed go back together.
        if (engine.Rollback()) throw;
        throw SException("%s; %s", failure.Text(), engine.ErrorText().Text());
    }
    if (!engine.Commit()) throw SException("Failed to apply update: %s", engine.ErrorText().Text());
    return true;
}

// A delta's patched files are made from the installed ones before anything
// is changed; one that cannot be (the installed file is not the one the
// patch was made for, the patch is damaged or asks too much) leaves the
// installation untouched, and the whole package is fetched instead. The full
// package fetched so has no patches of its own to rebuild.
bool AsyncUpdateApplier::RebuildPatches(ApplyResult& result) {
    if (!settings_.manifestToCheck.IsEmpty()) return true;
    DeltaManifest manifest;
    std::string problem;
    if (RebuildPatchedFiles(source_.Text(), folder_.Text(), manifest, problem)) return true;
    WriteRunLog("Patch", "A patched file cannot be rebuilt", problem.c_str());
    result.SetFullPackage(problem.c_str(), manifest.FullUrl().c_str(), manifest.FullSha256().c_str());
    return false;
}

// A delta is only right on the installation it was made for: every file of
// the new version is checked before the update counts as done. What does
// not match (another base, a file changed or removed by hand) is undone, and
// the whole package is fetched instead.
bool AsyncUpdateApplier::CheckInstallation(UpdateApplier& engine, ApplyResult& result) {
    std::string mismatch;
    if (engine.CheckInstallation(mismatch)) {
        SString count;
        count.AppendFormat("%u files", static_cast<unsigned>(engine.Manifest().Files().size()));
        WriteRunLog("Check", "Every file of the update matches", count.Text());
        return true;
    }
    WriteRunLog("Check", "The installation does not match the update", mismatch.c_str());
    if (!engine.Rollback()) throw SException("Failed to apply update: %s", engine.ErrorText().Text());
    if (!engine.IsDelta()) {
        throw SException("Failed to apply update: the full package does not match the update's file list: %s",
                         mismatch.c_str());
    }
    const DeltaManifest& manifest = engine.Manifest();
    result.SetFullPackage(mismatch.c_str(), manifest.FullUrl().c_str(), manifest.FullSha256().c_str());
    return false;
}

void AsyncUpdateApplier::Finish(const UpdateApplier& engine) {
    const SString& folder = engine.Destination();
    Milestone(70, "Progress: Uninstaller");
    CopyUninstaller(folder);
    Milestone(80, "Progress: Software control panel");
    WriteUninstallEntry(folder.Text(), folder_.Text());
    if (settings_.installExtension) {
        Milestone(90, "Progress: Firefox extension");
        DeployExtension(folder);
    }
    Milestone(95, "Progress: Checking autostart");
    UpdateAutostart(folder);
    Milestone(100, "Progress: Finishing installation");
}

void AsyncUpdateApplier::Report(const char* detail, int percentage) {
    MessageObject* message = maker_->Progress(detail, percentage);
    if (!message) return;
    WaitWhilePausedUnlessCancelled();
    if (IsCancelled()) {
        delete message;
        return;
    }
    message->Post();
}

void AsyncUpdateApplier::ReportFile(const char* detail, int percentage) {
    WaitWhilePausedUnlessCancelled();
    files_.Report(detail, percentage);
}

// The finishing steps pause so that each of their texts can be read. A
// confirmed Cancel ends the step here.
void AsyncUpdateApplier::Milestone(int percentage, const char* key) {
    files_.Flush();
    Report(settings_.lookup ? settings_.lookup(key) : key, percentage);
    if (IsCancelled()) throw SException("%s", kApplyCancelledText);
    if (!settings_.silent) Sleep(400);
}

// Not essential: a failure is logged and the run goes on. Without a data
// folder there is no place of ours to copy to.
SString AsyncUpdateApplier::UninstallCopyPath() const {
    SString target(settings_.dataFolder);
    if (target.IsEmpty()) return target;
    target.AddTrailingBackslash();
    target.Append("uninstall.exe");
    return target;
}

void AsyncUpdateApplier::CopyUninstaller(const SString& folder) {
    const SString target = UninstallCopyPath();
    if (!target.IsEmpty()) {
        if (SFile((folder + "\\Uninstaller.exe").Text()).CopyTo(target.Text(), false)) {
            WriteRunLog("CreateFile", target.Text(), "");
            return;
        }
    }
    WriteRunLog("Error", "Failed to copy new uninstaller", target.Text());
}

// The add-on comes from the installation, where the apply has just put the
// package's files: an unpacked download is emptied by moving its files in,
// and a delta carries only what changed, so the package folder may hold
// none or part of it.
void AsyncUpdateApplier::DeployExtension(const SString& folder) {
    const SString extension = folder + "\\browsers\\Firefox\\extensions";
    WriteRunLog("AutoUninstallFiles", extension.Text(), "");
    if (!settings_.deployExtension) return;
    SString reason;
    // The add-on is an extra of the browser, not part of the installation:
    // its folder on a share that cannot be written must not fail the update.
    if (!settings_.deployExtension(extension.Text(), reason)) {
        if (!reason.IsEmpty()) WriteRunLog("Error", reason.Text(), extension.Text());
        SString failure;
        failure.AppendFormat("Failed to install Firefox extension from: %s", extension.Text());
        WriteRunLog("Error", failure.Text(), "");
    }
}

// The write's result is not examined: the assistant's logon start is a
// convenience, not part of the installation.
void AsyncUpdateApplier::UpdateAutostart(const SString& folder) {
    SString wanted = AssistantAutostartEntry(folder.Text());
    SString current = ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAssistantRunValue, "");
    if (ShouldWriteAutostart(settings_.assistantAutostart, current.Text(), wanted.Text())) {
        WriteLoggedString(kRunKey, kAssistantRunValue, wanted.Text());
    }
}
