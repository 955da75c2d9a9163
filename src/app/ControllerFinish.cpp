// The end of the apply step: on success the resume is no longer needed; a
// failed copy asks for another folder or offers a reboot.
#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "app/Controller.h"
#include "base/ChecklistDeleter.h"
#include "base/Registry.h"
#include "base/SException.h"
#include "base/SFile.h"
#include "base/SList.h"
#include "base/TextParsers.h"
#include "base/Utf8Text.h"
#include "package/ChecklistFile.h"
#include "package/InstalledFolders.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "ui/LanguageTable.h"
#include "ui/WideText.h"

void Controller::UpdaterFinish(bool success, const char* error) {
    if (!success) {
        const Step next = Following(Step::ApplyUpdate, Outcome::Failed);
        SString text;
        text.AppendFormat("Controller::UpdaterFinish() failed: %s", error);
        Log("Error", text.Text(), "");
        copyError_.Assign(error);
        RestartAfterRollback();
        Go(next);
        return;
    }
    CancelResume();  // the files are in place: nothing to resume
    RemoveFinishedRunFiles(options_);
    if (!deltaSource_.IsEmpty()) {
        Options delta = options_;
        delta.source = deltaSource_;  // the delta that did not fit
        RemoveFinishedRunFiles(delta);
    }
    // A moved installation is registered anew (uninstall command, links,
    // logon start) before the old folder's files go.
    const Step next = Following(Step::ApplyUpdate, MovedInstallation() ? Outcome::Moved : Outcome::Done);
    if (options_.mode == ModeUpdate2) RecordUpdateTime();
    Go(next);
}

void Controller::RecordUpdateTime() {
    uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    SString seconds;
    seconds.AppendFormat("%lu", static_cast<unsigned long>(now));
    Log("SetRegistry", "HKEY_CURRENT_USER\\Software\\kestrovane\\Vantrel\\2.0.0\\Runtime\\UpdateTime",
        seconds.Text());
    WriteRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "UpdateTime", now);
}

// Shown in silent runs too: a failed copy needs the user.
void Controller::OnCopyFailed() {
    if (options_.silent && copyRetries_ >= 1) {
        throw SException("Controller::OnCopyFailed() copying to %s failed again, giving up: %s",
                         options_.folder.Text(), copyError_.Text());
    }
    ++copyRetries_;
    if (options_.mode == ModeUpdate2 && movedFrom_.IsEmpty()) movedFrom_ = options_.folder;
    SString text;
    text.AppendFormat(Localize("Copying to %s failed."), options_.folder.Text());
    MessageBoxUtf8(nullptr, text.Text(), Localize("Updater"), MB_OK);
    options_.folder = GetDocumentsProductFolder();
    Continue(Step::CopyElsewhere, Outcome::Done);
}

// Asked in silent runs too. On No the resume stays registered and runs at
// the next logon: the command is finished only by that restart, whichever
// answer was given.
void Controller::OfferReboot() {
    SetOutcome(RunOutcome::RestartNeeded);
    if (Ask("Continue after reboot. Reboot?")) {
        if (Reboot()) return;
        MessageBoxUtf8(nullptr, Localize("Reboot failed. Please reboot."), Localize("Updater"), MB_OK);
    }
    Quit();
}

bool Controller::MovedInstallation() const {
    if (movedFrom_.IsEmpty()) return false;
    SString from(movedFrom_), to(options_.folder);
    from.AddTrailingBackslash();
    to.AddTrailingBackslash();
    from.ToLower();
    to.ToLower();
    return from != to;
}

// The files the old folder's checklist names, and the folders it made, go;
// a file that cannot be deleted now (the half-updated one that was locked)
// is logged and left. Without a wait: the user-interface thread runs this.
void Controller::RemoveOldInstallation() {
    SString folder(movedFrom_);
    folder.AddTrailingBackslash();
    const SString checklistPath = folder + "Uninstaller.txt";
    SFile file(checklistPath.Text());
    SString text;
    if (!file.Load() || !file.GetDataAsString(text)) {
        Log("Error", "Failed to read checklist file", checklistPath.Text());
        return;
    }
    SList entries;
    ParseNameValueText(ChecklistFromFile(text).Text(), entries);
    std::vector<std::string> files, folders;
    for (SNode* node = entries.First(); node; node = node->Next()) {
        if (node->Name() == "[File]") files.push_back(node->GetValue());
        if (node->Name() == "[Folder]") folders.push_back(node->GetValue());
    }
    SList removed;
    for (const std::string& path : files) removed.AddTail(new SNode("[File]", path.c_str()));
    for (const std::string& path : FoldersOfTheInstallation(folder.Text(), folders, files)) {
        removed.AddTail(new SNode("[Folder]", path.c_str()));
    }
    Log("DeleteFile", "Old installation", folder.Text());
    ChecklistDeleter deleter(removed, true, false);  // errors ignored, no waiting
    deleter.SetContainingFolder(folder.Text());
    deleter.DeleteEntries();
}
