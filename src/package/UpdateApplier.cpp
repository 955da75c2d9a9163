#include "package/UpdateApplier.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/WidePath.h"
#include "base/FormatText.h"
#include "base/LastErrorText.h"
#include "base/RetrySleep.h"
#include "base/RunLogHook.h"
#include "base/ScopedHandle.h"
#include "base/SFile.h"
#include "base/WideFiles.h"
#include "package/ChecklistFile.h"
#include "package/FolderScanner.h"
#include "package/InstalledFileCheck.h"
#include "package/InstalledFolders.h"
#include "runtime/Trace.h"

namespace {

const char kTaskListName[] = "UpdaterTasks.txt";
const char kChecklistName[] = "Uninstaller.txt";
const char kReferenceName[] = "iref.txt";
// Per-file progress fills the bar up to here; the finishing steps do the rest.
const int kFilesShare = 70;

// Paths are built as folder + a relative path that begins with "\".
SString WithoutTrailingSeparators(const char* folder) {
    SString trimmed(folder ? folder : "");
    size_t length = trimmed.Length();
    while (length > 0 && (trimmed.Text()[length - 1] == '\\' || trimmed.Text()[length - 1] == '/')) {
        --length;
    }
    SString result;
    result.Assign(trimmed.Text(), length);
    return result;
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

enum class FileState { Missing, Present, Unknown };

// Only a file that is not there counts as absent: one that is there but
// cannot be read (locked, no access) must not be taken for a fresh start.
FileState StateOf(const SString& path) {
    DWORD attributes = GetFileAttributesU(path.Text());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileState::Missing : FileState::Present;
    }
    return IsMissing(GetLastError()) ? FileState::Missing : FileState::Unknown;
}

// The part of a package path (relative, beginning with "\") that names
// what the updater keeps for itself in the installation folder: the
// reference and the checklist it writes, its journal and backup folder, and
// the suffix of a file staged beside its target. Null when there is none.
std::string OwnName(const std::string& key) {
    const std::string top = key.substr(1, key.find('\\', 1) - 1);
    for (const char* own : {kReferenceName, kChecklistName, kJournalFileName, kBackupFolderName}) {
        if (lstrcmpiA(top.c_str(), own) == 0) return top;
    }
    // Each run's backup folder is "UpdaterBackup." and a name of its own.
    const std::string backup = std::string(kBackupFolderName) + ".";
    if (top.size() > backup.size() && lstrcmpiA(top.substr(0, backup.size()).c_str(), backup.c_str()) == 0) return top;
    const size_t suffix = std::strlen(kStagedSuffix);
    for (size_t begin = 1; begin < key.size();) {
        size_t end = key.find('\\', begin);
        if (end == std::string::npos) end = key.size();
        if (end - begin >= suffix && lstrcmpiA(key.substr(end - suffix, suffix).c_str(), kStagedSuffix) == 0) {
            return key.substr(begin, end - begin);
        }
        begin = end + 1;
    }
    return "";
}

bool LoadText(const SString& path, SString& text) {
    SFile file(path.Text());
    return file.Load() && file.GetDataAsString(text);
}

}  // namespace

UpdateApplier::UpdateApplier(int fileTotal) : fileTotal_(fileTotal) {}

UpdateApplier::~UpdateApplier() = default;

void UpdateApplier::OnFileProgress(const char*, int) {}

bool UpdateApplier::Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormattedText text(format, args);
    va_end(args);
    errorText_.Assign(text.Text());
    return false;
}

bool UpdateApplier::Apply(const char* source, const char* destination, const char* reference) {
    return Stage(source, destination, reference) && Commit();
}

// Everything is read and checked before the first change, so a refusal
// leaves the installation untouched; after it, any failure rolls back.
bool UpdateApplier::Stage(const char* source, const char* destination, const char* reference) {
    if (!Prepare(source, destination) || !ReadPackage() || !PlanSteps()) return false;
    if (PlaceFiles() && RemoveFiles() && WriteRecords(reference)) return true;
    Rollback();
    return false;
}

bool UpdateApplier::ReadPackage() {
    const SString checklistPath = destination_ + "\\" + kChecklistName;
    if (!LoadChecklist(checklistPath)) {
        WriteRunLog("Error", "Failed to read checklist file", checklistPath.Text());
        return false;
    }
    bool whole = false;
    if (!RecursivePatchFiles(SString("\\"), whole)) {
        WriteRunLog("Error", "Failed to RecursivePatchFiles", "");
        return false;
    }
    return true;
}

// "iref.txt" and the checklist, once the files are in place.
bool UpdateApplier::WriteRecords(const char* reference) {
    const SString checklistPath = destination_ + "\\" + kChecklistName;
    if (reference && *reference) WriteReference(reference);
    checklist_.AddFile(checklistPath.Text());
    checklist_.SetFolders(InstallationFolders(MadeFolders()));
    if (SaveChecklist(checklistPath)) return true;
    WriteRunLog("Error", "Failed to write checklist file", checklistPath.Text());
    return false;
}

bool UpdateApplier::Prepare(const char* source, const char* destination) {
    errorText_ = "";
    handled_ = 0;
    steps_.clear();
    deletions_.clear();
    wholeFolders_.clear();
    trees_.clear();
    hasManifest_ = delta_ = false;
    source_ = WithoutTrailingSeparators(source);
    destination_ = WithoutTrailingSeparators(destination);
    // An empty folder would turn every path into one below a drive's root.
    if (source_.IsEmpty()) return Fail("UpdateApplier::Apply() no source folder");
    if (destination_.IsEmpty()) return Fail("UpdateApplier::Apply() no installation folder");
    return SettleEarlierRun() && LoadTaskList() && LoadManifest();
}

// A manifest refused refuses the package before anything is changed: it
// could name files outside the installation, and a delta cannot be checked
// without it. The full package fetched after a delta must be whole.
bool UpdateApplier::LoadManifest() {
    const SString path = source_ + "\\" + kManifestName;
    FileState state = StateOf(path);
    if (state == FileState::Unknown) {
        return Fail("UpdateApplier::Apply() cannot read %s: %s", path.Text(), LastErrorText().Text());
    }
    if (state == FileState::Present) {
        if (!manifestToCheck_.IsEmpty()) return Fail("UpdateApplier::Apply() the full package %s is a delta", source_.Text());
        delta_ = true;
        return ReadManifest(path);
    }
    return manifestToCheck_.IsEmpty() || ReadManifest(manifestToCheck_);
}

bool UpdateApplier::ReadManifest(const SString& path) {
    SString text;
    if (!LoadText(path, text)) {
        return Fail("UpdateApplier::Apply() cannot read %s: %s", path.Text(), LastErrorText().Text());
    }
    std::string problem;
    if (!manifest_.Parse(std::string(text.Text(), text.Length()), problem)) {
        return Fail("UpdateApplier::Apply() manifest %s refused: %s", path.Text(), problem.c_str());
    }
    hasManifest_ = true;
    return true;
}

// A file the package's task list keeps as installed ("patch", "ignore") is
// the user's: it is not expected to match.
bool UpdateApplier::CheckInstallation(std::string& mismatch) const {
    std::vector<ManifestFile> copied;
    for (const ManifestFile& file : manifest_.Files()) {
        if (TaskKind(tasks_.TaskFor(file.rel.c_str())) == FileTask::Copy) copied.push_back(file);
    }
    if (!CheckInstalledFiles(destination_.Text(), copied, mismatch)) return false;
    for (const std::string& rel : manifest_.Deletions()) {
        const SString path = destination_ + rel.c_str();
        if (StateOf(path) != FileState::Missing) {
            mismatch = std::string(path.Text()) + ": the update removes it";
            return false;
        }
    }
    return true;
}

// A run that was ended from outside left its journal: its files are put back
// (or, had it finished, its backup removed) before anything else is read.
bool UpdateApplier::SettleEarlierRun() {
    SString report;
    bool settled = RecoverInstallation(destination_.Text(), report);
    if (!report.IsEmpty()) WriteRunLog(settled ? "Recover" : "Error", report.Text(), destination_.Text());
    if (settled) ReportLeftovers();
    return settled || Fail("UpdateApplier::Apply() %s", report.Text());
}

// A backup folder or staged file that no journal names (the user's, or
// left by an older updater) is never used nor removed: only reported.
void UpdateApplier::ReportLeftovers() const {
    for (const std::string& path : UnnamedLeftovers(destination_.Text())) {
        WriteRunLog("Warning", "No journal of the updater names it, it is left as it is", path.c_str());
    }
}

bool UpdateApplier::RecordFinish(const char* uninstallCopy) {
    if (!staged_) return true;
    SString reason;
    return staged_->RecordFinish(uninstallCopy ? uninstallCopy : "", reason) ||
           Fail("UpdateApplier::RecordFinish() %s", reason.Text());
}

bool UpdateApplier::Commit() {
    if (!staged_) return true;
    SString reason;
    bool committed = staged_->Commit(reason);
    if (committed && staged_->BackupKept()) {
        WriteRunLog("Warning", "The backup cannot be removed yet, the next run removes it",
                    (destination_ + "\\" + staged_->BackupName().c_str()).Text());
    }
    staged_.reset();
    return committed || Fail("UpdateApplier::Commit() %s", reason.Text());
}

// The reason of the failure stays the error text; a failed rollback adds
// its own.
bool UpdateApplier::Rollback() {
    if (!staged_ || !staged_->Started()) {
        staged_.reset();
        return true;
    }
    SString reason;
    bool restored = staged_->Rollback(reason);
    staged_.reset();
    if (restored) {
        WriteRunLog("Rollback", "The installation was restored", destination_.Text());
        return true;
    }
    WriteRunLog("Error", "Rollback failed", reason.Text());
    if (!errorText_.IsEmpty()) errorText_.Append("; ");
    errorText_.AppendFormat("the installation could not be restored: %s", reason.Text());
    return false;
}

// The folders this run and the earlier ones made that are still there. An
// existing folder the installation did not make (the user's own, below a
// folder typed as it stood) is never listed, so never removed.
std::vector<std::string> UpdateApplier::InstallationFolders(const std::vector<std::string>& made) const {
    std::vector<std::string> candidates;
    for (const std::vector<std::string>* list : {&checklist_.EarlierFolders(), &made}) {
        for (const std::string& folder : *list) {
            const DWORD attributes = GetFileAttributesU(folder.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                candidates.push_back(folder);
            }
        }
    }
    return FoldersOfTheInstallation(destination_.Text(), candidates, checklist_.Files());
}

// A package without a task list has every file copied. A task list that is
// there but unreadable must not mean that: it may protect files from being
// overwritten.
bool UpdateApplier::LoadTaskList() {
    const SString path = source_ + "\\" + kTaskListName;
    FileState state = StateOf(path);
    if (state == FileState::Missing) return true;
    SString text;
    if (!LoadText(path, text)) {
        return Fail("UpdateApplier::Apply() cannot read task list %s: %s", path.Text(),
                    LastErrorText().Text());
    }
    SString refused;
    if (!tasks_.Parse(text.Text(), refused)) {
        return Fail("UpdateApplier::Apply() task list line refused, its path leads outside the "
                    "installation folder: %s", refused.Text());
    }
    return true;
}

// A new installation has no checklist yet. An existing one that cannot be
// read fails the run, since rewriting it would lose the earlier entries.
bool UpdateApplier::LoadChecklist(const SString& path) {
    FileState state = StateOf(path);
    if (state == FileState::Missing) return true;
    SString text;
    if (!LoadText(path, text)) {
        return Fail("UpdateApplier::LoadChecklist() cannot read %s: %s", path.Text(),
                    LastErrorText().Text());
    }
    checklist_.Load(ChecklistFromFile(text).Text());
    return true;
}

// Staged like the package's files, so a rollback brings back the old list.
bool UpdateApplier::SaveChecklist(const SString& path) {
    if (PlaceMade(kChecklistName, ChecklistToFile(checklist_.Text()))) return true;
    return Fail("UpdateApplier::SaveChecklist() cannot write %s: %s", path.Text(), LastErrorText().Text());
}

bool UpdateApplier::PlaceMade(const char* name, const SString& bytes) {
    const std::string key = std::string("\\") + name;
    bool hadOld = StateOf(destination_ + key.c_str()) == FileState::Present;
    SString reason;
    if (!staged_->Plan({{JournalEntry::Made, hadOld, key}}, reason)) {
        SetLastError(ERROR_WRITE_FAULT);
        return false;
    }
    return staged_->PlaceMade(key, hadOld, bytes);
}

// relative begins and ends with "\". Links are not followed: what a junction
// or symbolic link in the package points to is not part of the package.
// The folder is listed through the UTF-16 functions: the ANSI ones report a
// name the code page cannot hold as a look-alike or with '?', which names
// another file or none, so such a file would be skipped or mistaken. It fails
// the run instead, naming the file. whole: the folder holds files and only
// files to copy, in folders like it.
bool UpdateApplier::RecursivePatchFiles(const SString& relative, bool& whole) {
    const SString folder = source_ + relative;
    const std::wstring pattern = WidePath(folder.Text()) + L"*";
    WIN32_FIND_DATAW entry;
    FindHandle search(pattern.size() > 1 ? FindFirstFileW(pattern.c_str(), &entry) : INVALID_HANDLE_VALUE);
    if (!search.Valid()) {
        return Fail("UpdateApplier::RecursivePatchFiles() cannot list %s: %s", folder.Text(),
                    LastErrorText().Text());
    }
    bool handled = true;
    bool holdsAny = false;
    whole = true;
    do {
        const SString name = Utf8Path(entry.cFileName);
        if (name.IsEmpty()) {
            handled = Fail("UpdateApplier::RecursivePatchFiles() cannot handle %s%s: its name is not "
                           "valid UTF-16",
                           folder.Text(), ShownName(entry.cFileName).Text());
            break;
        }
        if (IsDotEntry(name.Text())) continue;
        holdsAny = true;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            WriteRunLog("Warning", "Link not followed", (folder + name).Text());
            whole = false;
            continue;
        }
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            bool inner = false;
            handled = RecursivePatchFiles(relative + name + "\\", inner);
            whole = whole && inner;
        } else if (!OwnName((relative + name).Text()).empty()) {
            // Placed, it would take the updater's own file, or be taken by it.
            handled = Fail("UpdateApplier::Apply() the package carries %s%s: the updater keeps the name %s for itself",
                           source_.Text(), (relative + name).Text(), OwnName((relative + name).Text()).c_str());
        } else {
            whole = AddFileStep(relative, name) && whole;
        }
    } while (handled && FindNextFileW(search.Get(), &entry));
    if (handled && GetLastError() != ERROR_NO_MORE_FILES) {
        handled = Fail("UpdateApplier::RecursivePatchFiles() cannot list %s: %s", folder.Text(),
                       LastErrorText().Text());
    }
    // An empty folder is not made in the installation, so a folder holding
    // one cannot come in as it is.
    whole = whole && holdsAny && handled;
    if (whole && relative.Length() > 1) wholeFolders_.insert(std::string(relative.Text(), relative.Length() - 1));
    return handled;
}

// The step of one file of the package; false when the file is not simply
// copied, so that its folder cannot come in whole.
bool UpdateApplier::AddFileStep(const SString& relative, const SString& name) {
    // The manifest describes the package; it is no file of the client.
    if (delta_ && relative == "\\" && lstrcmpiA(name.Text(), kManifestName) == 0) return false;
    const SString key = relative + name;
    steps_.push_back({key.Text(), tasks_.TaskFor(key.Text()), false, {}, {}});
    return TaskKind(steps_.back().task) == FileTask::Copy;
}

// What each file will do is recorded in the journal before the first change:
// whether an installed file is set aside, and which folders are made.
bool UpdateApplier::PlanSteps() {
    std::vector<JournalEntry> plan;
    std::set<std::string> made;
    for (Step& step : steps_) {
        if (TaskKind(step.task) != FileTask::Copy) continue;
        PlanFolders(step, made, plan);
        // In a folder that comes in whole it is neither there before nor
        // recorded on its own.
        if (!step.tree.empty()) continue;
        step.hadOld = StateOf(destination_ + step.key.c_str()) == FileState::Present;
        plan.push_back({JournalEntry::File, step.hadOld, step.key});
    }
    // The full package fetched after a delta did not fit ends with exactly
    // what the delta would have left: the files its release removed go too.
    if (hasManifest_ && !PlanDeletions(plan)) return false;
    staged_.reset(new StagedApply(destination_, source_, moveFromSource_));
    staged_->SetFlushMoved(flushMoved_);
    SString reason;
    if (staged_->Begin(reason) && staged_->Plan(plan, reason)) return true;
    Fail("UpdateApplier::Apply() %s", reason.Text());
    Rollback();
    return false;
}

// The folders the step's file needs that the installation lacks. Each
// rename costs about as much as a file's whole copy on some systems, so a
// missing folder of the unpacked download that would come in as it is, is
// moved in whole with everything in it.
void UpdateApplier::PlanFolders(Step& step, std::set<std::string>& made, std::vector<JournalEntry>& plan) {
    std::string tree;
    for (size_t cut = step.key.find('\\', 1); cut != std::string::npos; cut = step.key.find('\\', cut + 1)) {
        std::string folder = step.key.substr(0, cut);
        if (made.count(folder)) {
            if (trees_.count(folder)) tree = folder;
            continue;
        }
        if (tree.empty() && GetFileAttributesU((destination_ + folder.c_str()).Text()) != INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        made.insert(folder);
        step.newFolders.push_back(folder);
        if (!tree.empty()) continue;  // comes with its tree
        if (moveFromSource_ && wholeFolders_.count(folder)) {
            tree = folder;
            trees_[folder] = TreeState::Pending;
            plan.push_back({JournalEntry::Tree, false, folder});
        } else {
            plan.push_back({JournalEntry::Folder, false, folder});
        }
    }
    step.tree = tree;
}

// The run's own records are never the manifest's to remove. A listed file
// that is not there (removed by hand, or never in this installation) needs
// nothing; the check that follows finds what else is amiss.
bool UpdateApplier::PlanDeletions(std::vector<JournalEntry>& plan) {
    for (const std::string& rel : manifest_.Deletions()) {
        const std::string top = rel.substr(0, rel.find('\\', 1));
        for (const char* own : {kChecklistName, kJournalFileName, kBackupFolderName}) {
            if (lstrcmpiA(top.c_str() + 1, own) == 0) {
                return Fail("UpdateApplier::Apply() manifest refused: it deletes the updater's own %s", own);
            }
        }
        const std::string own = OwnName(top);
        if (own.size() > std::strlen(kBackupFolderName)) {
            return Fail("UpdateApplier::Apply() manifest refused: it deletes the updater's own %s", own.c_str());
        }
        if (StateOf(destination_ + rel.c_str()) != FileState::Present) continue;
        deletions_.push_back(rel);
        plan.push_back({JournalEntry::Gone, true, rel});
    }
    return true;
}

// Set aside like a replaced file, so a rollback restores them.
bool UpdateApplier::RemoveFiles() {
    for (const std::string& rel : deletions_) {
        const SString path = destination_ + rel.c_str();
        WriteRunLog("DeleteFile", path.Text(), "");
        if (!AttemptWithPatience([&] { return staged_->RemoveFile(rel); }, retryOnce_)) {
            return Fail("UpdateApplier::RemoveFiles() cannot remove %s: %s", path.Text(), LastErrorText().Text());
        }
        checklist_.RemoveFile(path.Text());
    }
    return true;
}

bool UpdateApplier::PlaceFiles() {
    for (const Step& step : steps_) {
        if (!HandleFile(step)) {
            WriteRunLog("Error", "Failed to RecursivePatchFiles", "");
            return false;
        }
        if (StopRequested()) return Fail("UpdateApplier::Apply() cancelled");
    }
    return true;
}

bool UpdateApplier::HandleFile(const Step& step) {
    const SString from = source_ + step.key.c_str();
    const SString to = destination_ + step.key.c_str();
    if (!AttemptWithPatience([&] { return PerformTask(step, from, to); }, retryOnce_)) {
        WriteRunLog("Error", "Failed to write file", to.Text());
        return false;
    }
    errorText_ = "";  // a failed attempt that a retry mended is no failure
    OnFilePatched(step.task, to);
    return true;
}

bool UpdateApplier::PerformTask(const Step& step, const SString& from, const SString& to) {
    switch (TaskKind(step.task)) {
        case FileTask::Copy: return CopyPackageFile(step, from, to);
        case FileTask::Patch: return PatchFile(to);
        case FileTask::Ignore: return true;
    }
    return true;
}

bool UpdateApplier::CopyPackageFile(const Step& step, const SString& from, const SString& to) {
    WriteRunLog("CreateFile", to.Text(), "");
    if (step.tree.empty() ? PlaceOne(step) : PlaceTree(step)) return true;
    Fail("UpdateApplier::CopyFile() from %s to %s failed: %s", from.Text(), to.Text(),
         LastErrorText().Text());
    updaterLog_Error("UpdateApplier", "RecursivePatchFiles", "f.CopyTo(%s) failed", from.Text());
    return false;
}

bool UpdateApplier::PlaceOne(const Step& step) {
    for (const std::string& folder : step.newFolders) {
        if (!staged_->MakeFolder(folder)) return false;
    }
    return staged_->PlaceFile(step.key, step.hadOld);
}

// The first file of a folder that comes in whole brings in all the others.
// Where the package's folders cannot be moved, its files are placed one by
// one like any other, recorded in the journal first.
bool UpdateApplier::PlaceTree(const Step& step) {
    TreeState& state = trees_[step.tree];
    if (state == TreeState::Pending) {
        // The folders around it that the installation lacks come first.
        for (const std::string& folder : step.newFolders) {
            if (folder == step.tree) break;
            if (!staged_->MakeFolder(folder)) return false;
        }
        if (staged_->PlaceTree(step.tree)) {
            state = TreeState::Placed;
        } else if (staged_->Moving() || !PlanOneByOne(step.tree)) {
            return false;
        } else {
            state = TreeState::OneByOne;
        }
    }
    return state == TreeState::Placed || PlaceOne(step);
}

bool UpdateApplier::PlanOneByOne(const std::string& tree) {
    std::vector<JournalEntry> plan;
    for (const Step& step : steps_) {
        if (step.tree != tree) continue;
        for (const std::string& folder : step.newFolders) plan.push_back({JournalEntry::Folder, false, folder});
        plan.push_back({JournalEntry::File, false, step.key});
    }
    SString reason;
    if (staged_->Plan(plan, reason)) return true;
    SetLastError(ERROR_WRITE_FAULT);
    return false;
}

// The installed file stays as it is.
bool UpdateApplier::PatchFile(const SString& to) {
    WriteRunLog("PatchFile", to.Text(), "");
    return true;
}

void UpdateApplier::OnFilePatched(const char* task, const SString& to) {
    ++handled_;
    checklist_.AddFile(to.Text());
    SString text(task);
    if (!text.IsEmpty()) text.Append(": ");
    text.Append(to.Text());
    OnFileProgress(text.Text(), FilePercent());
}

// The folders this run made, for the checklist.
std::vector<std::string> UpdateApplier::MadeFolders() const {
    std::vector<std::string> made;
    for (const Step& step : steps_) {
        for (const std::string& folder : step.newFolders) made.push_back(destination_.Text() + folder);
    }
    return made;
}

int UpdateApplier::FilePercent() const {
    if (fileTotal_ <= 0) return 0;
    double percent = static_cast<double>(handled_) / fileTotal_ * kFilesShare;
    if (std::isnan(percent) || percent < 0 || percent > kFilesShare) {
        return std::rand() * kFilesShare / 32767;
    }
    return static_cast<int>(percent);
}

// Not essential: a failure is logged and the run goes on.
void UpdateApplier::WriteReference(const char* reference) {
    const SString path = destination_ + "\\" + kReferenceName;
    WriteRunLog("CreateFile", path.Text(), "");
    if (PlaceMade(kReferenceName, SString(reference))) {
        checklist_.AddFile(path.Text());
    } else {
        WriteRunLog("Error", "Failed to write file", path.Text());
    }
}
