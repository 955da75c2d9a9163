/*
 * Removes what finished or earlier runs left in the temporary folder: the unpacked package after a
 * successful second phase, and the run folders of earlier hand-overs. The parameterless
 * RemoveOlderRunFolders gathers the temporary folder, the module path and the RunOnce value and
 * passes them to the three-argument form. That form spares this run's folder and the pending
 * resume's folder. Each deleted file is written to the run log.
 */
#include "app/TempCleanup.h"

#include <windows.h>

#include <string>

#include "base/WidePath.h"
#include "base/FolderDeleter.h"
#include "base/Registry.h"
#include "base/ScopedHandle.h"
#include "base/WideFiles.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "runtime/RunFolders.h"
#include "runtime/RunLog.h"

namespace {

// The files a run folder is made with; RemoveRunFolder deletes only these, so anything else left
// inside keeps RemoveDirectoryU from removing the folder.
const char* const kRunFolderFiles[] = {"Updater.exe", "tolvekUpdater.bat"};

class LoggingFolderDeleter : public FolderDeleter {
public:
    explicit LoggingFolderDeleter(const char* folder) : FolderDeleter(folder, true, false) {}
    // Logs each item the deleter reports as a DeleteFile entry.
    void OnDeleteItem(const char* path) override { RunLog::Instance().Log("DeleteFile", path, ""); }
};

void RemoveRunFolder(const SString& folder) {
    for (const char* name : kRunFolderFiles) {
        SString file = folder + "\\" + name;
        if (DeleteFileU(file.Text())) RunLog::Instance().Log("DeleteFile", file.Text(), "");
    }
    RemoveDirectoryU(folder.Text());
}

}  // namespace

void RemoveFinishedRunFiles(const Options& options) {
    SString source = options.source;
    // Trailing backslashes are stripped, though never below one character, so "C:\Temp\U1A\\" is
    // checked as "C:\Temp\U1A".
    while (source.Length() > 1 && source.Text()[source.Length() - 1] == '\\') {
        SString shorter;
        shorter.Assign(source.Text(), source.Length() - 1);
        source = shorter;
    }
    // Only what the program unpacked: a -source given by hand, even one
    // somewhere in the temporary folder, is the user's.
    if (!IsUnpackedDownload(source.Text())) return;
    LoggingFolderDeleter(source.Text()).DeleteFolder();
}

void RemoveOlderRunFolders() {
    SString entry = ReadRegistryString(HKEY_CURRENT_USER, kRunOnceKey, "kestrovane Updater", "");
    RemoveOlderRunFolders(GetTempFolder().Text(), GetModulePath().Text(), entry.Text());
}

void RemoveOlderRunFolders(const char* tempFolder, const char* ownModulePath, const char* resumeEntry) {
    if (!tempFolder || !*tempFolder) return;
    SString temp(tempFolder);
    temp.AddTrailingBackslash();
    SString own = SString(ownModulePath).GetFolder();
    SString resume(resumeEntry);
    // With its quotes removed, the RunOnce value's folder is the one the pending resume runs from.
    resume.ReplaceAll("\"", "");
    SString resumeFolder = resume.IsEmpty() ? SString() : resume.GetFolder();

    FindDataU found;
    FindHandle search(FindFirstFileU((temp + kRunFolderPrefix + "*").Text(), &found));
    if (!search.Valid()) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        // A link leads somewhere else: never followed, never ours.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        SString folder = temp + found.cFileName;
        if (IsSamePath(folder.Text(), own.Text())) continue;
        if (!resumeFolder.IsEmpty() && IsSamePath(folder.Text(), resumeFolder.Text())) continue;
        RemoveRunFolder(folder);
    } while (FindNextFileU(search.Get(), &found));
}
