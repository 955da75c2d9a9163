#include "package/UpdateApplier.h"

#include <windows.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/AnsiNames.h"
#include "base/FormatText.h"
#include "base/LastErrorText.h"
#include "base/RetrySleep.h"
#include "base/RunLogHook.h"
#include "base/SFile.h"
#include "package/FolderScanner.h"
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
    DWORD attributes = GetFileAttributesA(path.Text());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? FileState::Missing : FileState::Present;
    }
    return IsMissing(GetLastError()) ? FileState::Missing : FileState::Unknown;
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
    errorText_ = "";
    handled_ = 0;
    source_ = WithoutTrailingSeparators(source);
    destination_ = WithoutTrailingSeparators(destination);
    // An empty folder would turn every path into one below a drive's root.
    if (source_.IsEmpty()) return Fail("UpdateApplier::Apply() no source folder");
    if (destination_.IsEmpty()) return Fail("UpdateApplier::Apply() no installation folder");
    if (!LoadTaskList()) return false;
    const SString checklistPath = destination_ + "\\" + kChecklistName;
    if (!LoadChecklist(checklistPath)) {
        WriteRunLog("Error", "Failed to read checklist file", checklistPath.Text());
        return false;
    }
    const std::vector<std::string> made = FoldersTheCopyWillMake(source_.Text(), destination_.Text());
    if (!RecursivePatchFiles(SString("\\"))) {
        WriteRunLog("Error", "Failed to RecursivePatchFiles", "");
        return false;
    }
    if (reference && *reference) WriteReference(reference);
    checklist_.AddFile(checklistPath.Text());
    checklist_.SetFolders(InstallationFolders(made));
    if (!SaveChecklist(checklistPath)) {
        WriteRunLog("Error", "Failed to write checklist file", checklistPath.Text());
        return false;
    }
    return true;
}

// The folders this run and the earlier ones made that are still there. An
// existing folder the installation did not make (the user's own, below a
// folder typed as it stood) is never listed, so never removed.
std::vector<std::string> UpdateApplier::InstallationFolders(const std::vector<std::string>& made) const {
    std::vector<std::string> candidates;
    for (const std::vector<std::string>* list : {&checklist_.EarlierFolders(), &made}) {
        for (const std::string& folder : *list) {
            const DWORD attributes = GetFileAttributesA(folder.c_str());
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
    checklist_.Load(text.Text());
    return true;
}

// Written beside the old checklist and then moved over it, so a failed write
// never leaves the installation with a shortened list.
bool UpdateApplier::SaveChecklist(const SString& path) {
    const SString fresh = path + ".new";
    SFile file(fresh.Text());
    bool written = file.SetDataFromString(checklist_.Text()) && file.Save(true) &&
                   MoveFileExA(fresh.Text(), path.Text(), MOVEFILE_REPLACE_EXISTING);
    if (written) return true;
    SString reason = LastErrorText();
    DeleteFileA(fresh.Text());
    return Fail("UpdateApplier::SaveChecklist() cannot write %s: %s", path.Text(), reason.Text());
}

// relative begins and ends with "\". Links are not followed: what a junction
// or symbolic link in the package points to is not part of the package.
// The folder is listed through the UTF-16 functions: the ANSI ones report a
// name the code page cannot hold as a look-alike or with '?', which names
// another file or none, so such a file would be skipped or mistaken. It fails
// the run instead, naming the file.
bool UpdateApplier::RecursivePatchFiles(const SString& relative) {
    const SString folder = source_ + relative;
    const std::wstring pattern = WideFromAnsi(folder.Text()) + L"*";
    WIN32_FIND_DATAW entry;
    HANDLE search = pattern.size() > 1 ? FindFirstFileW(pattern.c_str(), &entry) : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE) {
        return Fail("UpdateApplier::RecursivePatchFiles() cannot list %s: %s", folder.Text(),
                    LastErrorText().Text());
    }
    bool handled = true;
    do {
        SString name;
        if (!ExactAnsiName(entry.cFileName, name)) {
            handled = Fail("UpdateApplier::RecursivePatchFiles() cannot handle %s%s: its name cannot "
                           "be written in the ANSI code page",
                           folder.Text(), ShownName(entry.cFileName).Text());
            break;
        }
        if (IsDotEntry(name.Text())) continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            WriteRunLog("Warning", "Link not followed", (folder + name).Text());
            continue;
        }
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            handled = RecursivePatchFiles(relative + name + "\\");
        } else {
            handled = HandleFile(relative + name);
        }
    } while (handled && FindNextFileW(search, &entry));
    if (handled && GetLastError() != ERROR_NO_MORE_FILES) {
        handled = Fail("UpdateApplier::RecursivePatchFiles() cannot list %s: %s", folder.Text(),
                       LastErrorText().Text());
    }
    FindClose(search);
    return handled;
}

bool UpdateApplier::HandleFile(const SString& key) {
    const char* task = tasks_.TaskFor(key.Text());
    const SString from = source_ + key;
    const SString to = destination_ + key;
    if (!AttemptWithPatience([&] { return PerformTask(task, from, to); }, retryOnce_)) {
        WriteRunLog("Error", "Failed to write file", to.Text());
        return false;
    }
    errorText_ = "";  // a failed attempt that a retry mended is no failure
    OnFilePatched(task, to);
    return true;
}

bool UpdateApplier::PerformTask(const char* task, const SString& from, const SString& to) {
    switch (TaskKind(task)) {
        case FileTask::Copy: return CopyPackageFile(from, to);
        case FileTask::Patch: return PatchFile(to);
        case FileTask::Ignore: return true;
    }
    return true;
}

bool UpdateApplier::CopyPackageFile(const SString& from, const SString& to) {
    WriteRunLog("CreateFile", to.Text(), "");
    // The folders of a destination are made once for all the files of a
    // source folder, not again for every file.
    SString folder = to.GetFolder();
    bool copied = true;
    if (folder != preparedFolder_) {
        copied = SFile(to.Text()).CreateFolders();
        if (copied) preparedFolder_ = folder;
    }
    if (copied) copied = SFile(from.Text()).CopyTo(to.Text(), false);
    if (copied) return true;
    Fail("UpdateApplier::CopyFile() from %s to %s failed: %s", from.Text(), to.Text(),
         LastErrorText().Text());
    preparedFolder_ = "";  // a retry makes sure of the folders again
    updaterLog_Error("UpdateApplier", "RecursivePatchFiles", "f.CopyTo(%s) failed", from.Text());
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
    SFile file(path.Text());
    if (file.SetData(reference, std::strlen(reference)) && file.Save(true)) {
        checklist_.AddFile(path.Text());
    } else {
        WriteRunLog("Error", "Failed to write file", path.Text());
    }
}
