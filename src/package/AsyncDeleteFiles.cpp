#include "package/AsyncDeleteFiles.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/ChecklistDeleter.h"
#include "base/FolderDeleter.h"
#include "base/Registry.h"
#include "base/RunLogHook.h"
#include "base/SFile.h"
#include "base/SList.h"
#include "base/ScopedHandle.h"
#include "base/TextParsers.h"
#include "base/Utf8Text.h"
#include "base/WideFiles.h"
#include "package/ChecklistFile.h"
#include "package/InstalledFolders.h"
#include "package/StagedApply.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"

namespace {

const char kChecklistName[] = "Uninstaller.txt";
const char kMakerKey[] = "Software\\kestrovane";

// The registry clean-up after the files, in this order; a step message
// with its percentage goes before the entries that have one.
struct RegistryEntry {
    HKEY root;
    const char* key;
    const char* value;  // null: the key with all its sub-keys
    int stepPercentage;  // 0: no step message
};

const RegistryEntry kRegistryCleanup[] = {
    {HKEY_CURRENT_USER, kUninstallKey, nullptr, 90},  // the uninstall entry once more
    {HKEY_CURRENT_USER, "Software\\kestrovane\\Ambrisk", nullptr, 92},
    {HKEY_CURRENT_USER, "Software\\kestrovane\\VantrelThemes", nullptr, 95},
    {HKEY_CURRENT_USER, "Software\\kestrovane\\Vantrel\\2.0.0\\Themes", nullptr, 0},
    {HKEY_CURRENT_USER, "Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Profile", nullptr, 0},
    {HKEY_CURRENT_USER, "Software\\kestrovane\\Vantrel\\2.0.0\\Config\\User", nullptr, 0},
    {HKEY_CURRENT_USER, "Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Location", nullptr, 0},
    {HKEY_CURRENT_USER, "Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Locator", nullptr, 0},
    {HKEY_CURRENT_USER, "Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Avatar", nullptr, 0},
    {HKEY_CURRENT_USER, kRunKey, kAssistantRunValue, 0},
    {HKEY_CLASSES_ROOT, "tolvek", nullptr, 0},
};

void RealPause(unsigned milliseconds) { Sleep(milliseconds); }

// Every registry deletion is logged first; a missing entry is no failure.
void DeleteRegistry(HKEY root, const char* key, const char* value) {
    SString path = SString(RegistryRootName(root)) + "\\" + key;
    if (value) path += (SString("\\") + value).Text();
    WriteRunLog("DeleteRegistry", path.Text(), "");
    DeleteRegistryEntry(root, key, value);
}

// The start-menu folder: each file logged, no progress.
class LoggingFolderDeleter : public FolderDeleter {
public:
    explicit LoggingFolderDeleter(const char* folder) : FolderDeleter(folder, true, true) {}
    void OnDeleteItem(const char* path) override { WriteRunLog("DeleteFile", path, ""); }
};

// A folder of the application data: each file logged and shown at a
// random point of its stretch of the bar, since the total is not known.
class RandomProgressDeleter : public FolderDeleter {
public:
    RandomProgressDeleter(const char* folder, AsyncDeleteFiles& task, int low, int high)
        : FolderDeleter(folder, true, true), task_(task), low_(low), high_(high) {}
    void OnDeleteItem(const char* path) override {
        WriteRunLog("DeleteFile", path, "");
        double percentage = low_ + static_cast<double>(std::rand()) / 32767.0 * (high_ - low_);
        task_.ReportItem(path, static_cast<int>(percentage));
    }

private:
    AsyncDeleteFiles& task_;
    int low_, high_;
};

// The checklist entries: counted from 0 to 30 percent over the whole list.
class CountingChecklistDeleter : public ChecklistDeleter {
public:
    CountingChecklistDeleter(const SList& checklist, AsyncDeleteFiles& task)
        : ChecklistDeleter(checklist, true, true), task_(task), total_(checklist.Count()) {}
    void OnDeleteItem(const char* path) override {
        WriteRunLog("DeleteFile", path, "");
        ++handled_;
        double percentage = 0.0 + (30.0 - 0.0) * (static_cast<double>(handled_) / total_);
        task_.ReportItem(path, static_cast<int>(percentage));
    }

private:
    AsyncDeleteFiles& task_;
    int total_;
    int handled_ = 0;
};

}  // namespace

AsyncDeleteFiles::AsyncDeleteFiles(DeleteFilesMessageMaker* maker, const char* folder,
                                   bool deleteProfileData, TextLookup localize,
                                   ExtensionRemove removeExtension)
    : maker_(maker),
      folder_(folder),
      deleteProfileData_(deleteProfileData),
      localize_(localize),
      removeExtension_(removeExtension),
      stepPause_(RealPause) {}

AsyncDeleteFiles::~AsyncDeleteFiles() = default;

void AsyncDeleteFiles::Execute() {
    DeleteFilesResult* result = maker_ ? maker_->Result() : nullptr;
    if (!result) return;
    SString error;
    result->SetSuccess(DeleteAll(error));
    result->SetError(error.Text());
    items_.Flush();
    WaitWhilePaused();
    result->Post();
}

namespace {

// Folder lines of a checklist that may name folders the installation did not
// make (older checklists named every folder below it) are dropped, so the
// user's own folders stay even when empty; see FoldersOfTheInstallation.
void KeepOnlyTheInstallationsFolders(SList& checklist, const char* installFolder) {
    std::vector<std::string> files, folders;
    for (SNode* node = checklist.First(); node; node = node->Next()) {
        if (node->Name() == "[File]") files.push_back(node->GetValue());
        if (node->Name() == "[Folder]") folders.push_back(node->GetValue());
    }
    const std::vector<std::string> kept = FoldersOfTheInstallation(installFolder, folders, files);
    for (SNode* node = checklist.First(); node;) {
        SNode* next = node->Next();
        if (node->Name() == "[Folder]" &&
            std::find(kept.begin(), kept.end(), std::string(node->GetValue())) == kept.end()) {
            WriteRunLog("Warning", "Folder left, the installation did not make it", node->GetValue());
            checklist.Remove(node);
        }
        node = next;
    }
}

// What the updater's own runs left in the installation: the backups of
// committed updates that could not be removed then (named by the journals
// kept beside them) go now, the client being stopped. A backup folder or
// staged file that no journal names is not known to be the updater's: it
// stays, reported.
void DeleteLeftBackups(const SString& installFolder) {
    SString report;
    bool settled = RecoverInstallation(installFolder.Text(), report);
    if (!report.IsEmpty()) WriteRunLog(settled ? "Recover" : "Error", report.Text(), installFolder.Text());
    for (const std::string& path : UnnamedLeftovers(installFolder.Text())) {
        WriteRunLog("Warning", "No journal of the updater names it, it is left as it is", path.c_str());
    }
}

}  // namespace

// Failure texts are appended one after another; false only where a failure
// skips the rest of the work.
bool AsyncDeleteFiles::DeleteAll(SString& error) {
    SString checklistPath = folder_;
    checklistPath.AddTrailingBackslash();
    checklistPath += kChecklistName;
    SFile checklistFile(checklistPath.Text());
    SString checklistText;
    if (!checklistFile.Load() || !checklistFile.GetDataAsString(checklistText)) {
        error.AppendFormat("AsyncDeleteFiles::Execute() Load Checklist failed: %s", checklistPath.Text());
        return false;
    }
    SList checklist;
    ParseNameValueText(ChecklistFromFile(checklistText).Text(), checklist);
    KeepOnlyTheInstallationsFolders(checklist, folder_.Text());

    // The control-panel entry goes first, so no half-deleted installation
    // can be started from there.
    Step("Registry", kUninstallKey, 20);
    DeleteRegistry(HKEY_CURRENT_USER, kUninstallKey, nullptr);

    const SString startMenu = GetStartMenuFolder();
    Step("Start Menu", startMenu.Text(), 40);
    LoggingFolderDeleter startMenuDeleter(startMenu.Text());
    if (!startMenuDeleter.DeleteFolder()) {
        error.AppendFormat("AsyncDeleteFiles::Execute() Delete start menu entries failed: %s",
                           startMenuDeleter.ErrorText().Text());
        return false;
    }

    // The link the installation put on the desktop would start nothing.
    if (removeDesktopLink_) removeDesktopLink_(folder_.Text(), localize_ ? localize_("Start tolvek") : "Start tolvek");

    DeleteLeftBackups(folder_);
    CountingChecklistDeleter checklistDeleter(checklist, *this);
    checklistDeleter.SetContainingFolder(folder_.Text());
    if (!checklistDeleter.DeleteEntries()) {
        error.AppendFormat("AsyncDeleteFiles::Execute() delete file list failed: %s",
                           checklistDeleter.ErrorText().Text());
        return false;
    }

    if (!DeleteApplicationData(error)) return false;
    DeleteRegistryEntries();
    Step("Finishing", "", 100);
    return true;
}

bool AsyncDeleteFiles::DeleteApplicationData(SString& error) {
    const SString dataFolder = GetDataFolder();
    Step("Application data", dataFolder.Text(), 50);
    RandomProgressDeleter cache((dataFolder + "cache\\").Text(), *this, 60, 70);
    if (!cache.DeleteFolder()) {
        error.AppendFormat("AsyncDeleteFiles::Execute() Delete cache entries failed: %s", cache.ErrorText().Text());
    }
    RandomProgressDeleter avatars((dataFolder + "avatars\\").Text(), *this, 80, 90);
    if (!avatars.DeleteFolder()) {
        error.AppendFormat("AsyncDeleteFiles::Execute() Delete avatar entries failed: %s",
                           avatars.ErrorText().Text());
    }
    // The add-on's files ("auto\") and its registration with the browser.
    SString reason;
    if (removeExtension_ && !removeExtension_(reason)) {
        error.AppendFormat("AsyncDeleteFiles::Execute() Delete auto entries failed: %s", reason.Text());
        return false;
    }
    return true;
}

void AsyncDeleteFiles::DeleteRegistryEntries() {
    for (const RegistryEntry& entry : kRegistryCleanup) {
        if (entry.stepPercentage) Step("Registry", entry.key, entry.stepPercentage);
        DeleteRegistry(entry.root, entry.key, entry.value);
    }
    if (deleteProfileData_) {
        Step("Registry", kMakerKey, 97);
        DeleteRegistry(HKEY_CURRENT_USER, kMakerKey, nullptr);
    }
}

// Step messages are not held back by the pause flag; the pause after them
// lets the user read the step.
void AsyncDeleteFiles::Step(const char* key, const char* detail, int percentage) {
    items_.Flush();
    SString text = SString(localize_ ? localize_(key) : key) + " " + detail;
    if (MessageObject* message = maker_->Progress(text.Text(), percentage)) message->Post();
    stepPause_(800);
}

void AsyncDeleteFiles::ReportItem(const char* path, int percentage) {
    WaitWhilePaused();
    items_.Report(path, percentage);
}

void AsyncDeleteFiles::PostItem(const char* path, int percentage) {
    MessageObject* message = maker_->Progress(path, percentage);
    if (!message) return;
    WaitWhilePaused();
    message->Post();
}
