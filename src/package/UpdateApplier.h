#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/SString.h"
#include "package/Checklist.h"
#include "package/DeltaManifest.h"
#include "package/StagedApply.h"
#include "package/TaskList.h"

// Brings the files of an unpacked package (the source folder) into the
// installation folder as the package's task list says, records every file in
// the installation's checklist "Uninstaller.txt", writes "iref.txt", and
// rewrites the checklist with the folders the installation made. All or
// nothing: every file goes through a StagedApply, so a failure leaves the
// installation as it was. One object per run.
class UpdateApplier {
public:
    // fileTotal: the package's file count for progress; 0 when unknown.
    explicit UpdateApplier(int fileTotal = 0);
    virtual ~UpdateApplier();
    UpdateApplier(const UpdateApplier&) = delete;
    UpdateApplier& operator=(const UpdateApplier&) = delete;

    // The first file that cannot be copied gets one patient retry per run
    // (2000 ms, then 10000 ms) when set.
    void SetRetryOnce(bool retry) { retryOnce_ = retry; }

    // The package folder is the unpacked download, whose files may be moved
    // instead of copied (the default: copied, the folder stays as it is).
    void SetMoveFromSource(bool move) { moveFromSource_ = move; }
    // Moved files are flushed to the disk before the commit (the default);
    // see StagedApply::SetFlushMoved.
    void SetFlushMoved(bool flush) { flushMoved_ = flush; }

    // The whole run, Stage then Commit; an empty reference writes no
    // "iref.txt". False after the first failure, with the reason in
    // ErrorText; the installation is then as it was before.
    bool Apply(const char* source, const char* destination, const char* reference);

    // Every file in place and the checklist written, with the old files
    // kept aside until Commit or Rollback. A failure rolls back at once.
    // An unfinished earlier run found in the destination is settled first.
    bool Stage(const char* source, const char* destination, const char* reference);
    // After Stage, before the finishing steps: what they change outside the
    // folder is recorded with the files (see StagedApply::RecordFinish).
    bool RecordFinish(const char* uninstallCopy);
    // Makes a staged run final; false when that could not be recorded.
    bool Commit();
    // Puts back the installation as it was before Stage; false (with the
    // reason added to ErrorText) when something could not be restored.
    bool Rollback();

    // The full package fetched after a delta did not fit is checked against
    // the delta's manifest (path of its file) as well, and the manifest's
    // deletions are made: the result is the release, as the delta's would be.
    void SetManifestToCheck(const char* path) { manifestToCheck_.Assign(path); }
    // After Stage: the package carried a manifest (it is a delta: the
    // manifest's deletions were made), or one was given to check against.
    bool IsDelta() const { return delta_; }
    bool HasManifest() const { return hasManifest_; }
    const DeltaManifest& Manifest() const { return manifest_; }
    // Every file of the manifest in the installation with its size and
    // SHA-256, but those the task list keeps as installed, and none of the
    // files it deletes; false with the first that is not described in
    // mismatch.
    bool CheckInstallation(std::string& mismatch) const;

    const SString& ErrorText() const { return errorText_; }
    // The folders as the run uses them, without trailing backslash.
    const SString& Source() const { return source_; }
    const SString& Destination() const { return destination_; }

protected:
    // After each file of the package, with the task and the installed path
    // ("C:\P\tolvek.exe", "patch: C:\P\x.dll") and a percentage of 0 to 70.
    virtual void OnFileProgress(const char* text, int percentage);
    // Asked after each file: true ends the run (rolled back).
    virtual bool StopRequested() { return false; }

private:
    // One file of the package, as the run will handle it.
    struct Step {
        std::string key;  // relative path, beginning with "\"
        const char* task;
        bool hadOld = false;
        std::vector<std::string> newFolders;  // made for it, outermost first
        std::string tree;  // the folder it comes in with, moved in whole
    };
    enum class TreeState { Pending, Placed, OneByOne };

    bool Prepare(const char* source, const char* destination);
    bool ReadPackage();
    bool WriteRecords(const char* reference);
    bool LoadTaskList();
    bool LoadManifest();
    bool ReadManifest(const SString& path);
    bool PlanDeletions(std::vector<JournalEntry>& plan);
    bool RemoveFiles();
    std::vector<std::string> InstallationFolders(const std::vector<std::string>& made) const;
    bool LoadChecklist(const SString& path);
    bool SettleEarlierRun();
    void ReportLeftovers() const;
    bool RecursivePatchFiles(const SString& relative, bool& whole);
    bool AddFileStep(const SString& relative, const SString& name);
    bool PlanSteps();
    void PlanFolders(Step& step, std::set<std::string>& made, std::vector<JournalEntry>& plan);
    bool PlaceTree(const Step& step);
    bool PlaceOne(const Step& step);
    bool PlanOneByOne(const std::string& tree);
    bool PlaceFiles();
    bool HandleFile(const Step& step);
    bool PerformTask(const Step& step, const SString& from, const SString& to);
    // Named apart from the system's CopyFile macro.
    bool CopyPackageFile(const Step& step, const SString& from, const SString& to);
    bool PatchFile(const SString& to);
    void OnFilePatched(const char* task, const SString& to);
    void WriteReference(const char* reference);
    bool SaveChecklist(const SString& path);
    bool PlaceMade(const char* name, const SString& bytes);
    std::vector<std::string> MadeFolders() const;
    int FilePercent() const;
    // Sets the error text; returns false.
    bool Fail(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));

    SString errorText_;
    SString source_;
    SString destination_;
    TaskList tasks_;
    bool retryOnce_ = false;
    int fileTotal_;
    int handled_ = 0;
    bool moveFromSource_ = false;
    bool flushMoved_ = true;
    Checklist checklist_;
    std::vector<Step> steps_;
    DeltaManifest manifest_;
    bool hasManifest_ = false;
    bool delta_ = false;
    SString manifestToCheck_;
    std::vector<std::string> deletions_;  // the installed files this run removes
    // Folders of the package that would come in whole as they are: only
    // files to copy in them, no links, no empty folders.
    std::set<std::string> wholeFolders_;
    std::map<std::string, TreeState> trees_;
    std::unique_ptr<StagedApply> staged_;
};
