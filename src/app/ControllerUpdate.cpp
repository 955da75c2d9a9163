// Second phase of -update and -restart: stop the client, apply the package,
// start again what ran.
#include <windows.h>

#include <new>

#include "base/WideFiles.h"
#include "app/Controller.h"
#include "app/ControllerMessages.h"
#include "base/Registry.h"
#include "base/SException.h"
#include "base/Utf8Text.h"
#include "package/AsyncUpdateApplier.h"
#include "package/DeltaManifest.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "runtime/RunFolders.h"
#include "system/AsyncProgramStopper.h"
#include "system/FirefoxExtension.h"
#include "ui/LanguageTable.h"

// The progress key "TerminateApp" must match the one OnStopProgramResult closes. The return value
// is whatever the task's Start reports; the step continues only through the result callback.
bool Controller::StopProgram() {
    AsyncProgramStopper* task = new (std::nothrow) AsyncProgramStopper(new (std::nothrow) StopMaker, &control_);
    if (!task) throw SException("Controller::StopProgram() new AsyncProgramStopper failed");
    OpenProgress("TerminateApp", task, "Stopping program", "");
    return task->Start();
}

void Controller::OnStopProgramResult(bool success, const char* error) {
    // The dialog is closed before the success check, so a failure throws with no progress window
    // left open.
    CloseProgress("TerminateApp");
    if (!success) throw SException("Controller::OnStopProgramResult() Stop program failed: %s", error);
    Continue(Step::StopProgram, Outcome::Done);
}

void Controller::ApplyUpdate() {
    // This runs before the source and folder checks, so that a pending resume of a new
    // installation learns the chosen folder before any file is copied.
    CarryFolderIntoResume();
    if (options_.source.IsEmpty()) throw SException("Controller::ApplyUpdate() no source");
    if (options_.folder.IsEmpty()) {
        NoInstallation();
        return;
    }
    ApplySettings settings;
    settings.reference = options_.iref;
    settings.dataFolder = GetDataFolder();
    settings.installExtension = installExtension_ != 0;
    settings.assistantAutostart = options_.assistantAutostart != 0;
    settings.silent = options_.silent != 0;
    // An unpacked download is moved into place rather than copied.
    settings.moveFromSource = IsUnpackedDownload(options_.source.Text());
    settings.lookup = Localize;
    settings.deployExtension = DeployFirefoxExtension;
    // deltaSource_ is set only by OnDeltaMismatch, so this is non-empty only when the full package
    // follows a delta that did not match. The delta's manifest path is then passed to the applier,
    // for example the delta folder followed by a backslash and kManifestName.
    if (!deltaSource_.IsEmpty()) settings.manifestToCheck = deltaSource_ + "\\" + kManifestName;
    AsyncUpdateApplier* task = new (std::nothrow) AsyncUpdateApplier(
        new (std::nothrow) ApplyMaker, options_.source.Text(), options_.folder.Text(), options_.fileCount, settings);
    if (!task) throw SException("Controller::ApplyUpdate() new AsyncUpdateApplier failed");
    OpenProgress("ApplyUpdate", task, "Applying patches to:", options_.source.Text());
    // This records whether the task started; both result handlers clear it again.
    applying_ = task->Start();
}

// The theme is recorded whatever became of the copy, unless the user
// cancelled it. A Cancel that came too late to stop the step changes
// nothing: the update is complete and finishes as usual.
void Controller::OnApplyUpdateResult(bool success, const char* error) {
    CloseProgress("ApplyUpdate");
    applying_ = false;
    // A Cancel counts only when the apply also failed, which means it was rolled back. A cancelled
    // apply that still succeeded goes on to the theme and UpdaterFinish.
    if (applyCancelled_ && !success) {
        Log("Cancel", "The installation was restored", "");
        RestartAfterRollback();
        Continue(Step::ApplyUpdate, Outcome::RolledBack);
        return;
    }
    // The theme is written before UpdaterFinish, whether the apply succeeded or failed.
    if (!options_.theme.IsEmpty()) {
        Log("SetRegistry", "HKEY_CURRENT_USER\\Software\\kestrovane\\Vantrel\\2.0.0\\Themes\\Using", options_.theme.Text());
        WriteRegistryString(HKEY_CURRENT_USER, kClientThemesKey, "Using", options_.theme.Text());
    }
    UpdaterFinish(success, error);
}

// The client stays stopped while the full package comes: the installation is
// as it was, and the next step replaces it whole.
void Controller::OnDeltaMismatch(const char* mismatch, const char* url, const char* sha256) {
    CloseProgress("ApplyUpdate");
    applying_ = false;
    // Unlike OnApplyUpdateResult, the cancel flag alone decides here, because a mismatch never
    // changed the installation.
    if (applyCancelled_) {
        Log("Cancel", "The installation was restored", "");
        RestartAfterRollback();
        Continue(Step::ApplyUpdate, Outcome::RolledBack);
        return;
    }
    // A mismatch while the full package is already being applied has no further fallback, so the
    // run fails.
    if (FallingBackToFullPackage()) throw SException("Controller::OnDeltaMismatch() the full package is a delta");
    Log("Delta", "The installation does not match the update, the full package is fetched instead", mismatch);
    // The old source is kept so that the next ApplyUpdate checks the delta's manifest. The
    // expected hash and the URL are kept for fetching the full package.
    deltaSource_ = options_.source;
    fullSha256_ = sha256;
    packageUrl_.Assign(url);
    Continue(Step::ApplyUpdate, Outcome::DeltaMismatch);
}

void Controller::RestoreProgram() {
    SString folder = options_.folder;
    // Without -folder, the updater's own folder is used, but only if the client executable sits
    // beside it. For example, an updater in C:\A leads to a check for the client executable inside
    // C:\A.
    if (folder.IsEmpty()) {
        SString own = GetModulePath().GetFolder();
        own.AddTrailingBackslash();
        SString client = own + "tolvek.exe";
        if (GetFileAttributesU(client.Text()) != INVALID_FILE_ATTRIBUTES) folder = own;
    }
    if (folder.IsEmpty()) {
        NoInstallation();
        return;
    }
    Log("StartProgram", folder.Text(), "");
    bool started;
    if (options_.mode == ModeUpdate2 && options_.rightAfterReboot) {
        // After a reboot nothing ran before the stop: the assistant comes
        // back only when it starts at logon anyway.
        SString autostart = ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAssistantRunValue, "");
        // With no autostart value, nothing is started and the step still counts as a success.
        started = autostart.IsEmpty() || control_.StartAssistant(folder.Text());
    } else {
        started = control_.RestoreRunningState(folder.Text());
    }
    // The result is handled at once, on this thread, with an empty error text.
    OnRestoreProgramResult(started, "");
}

void Controller::OnRestoreProgramResult(bool success, const char* error) {
    if (!success) throw SException("Controller::OnRestoreProgramResult() Restart program failed: %s", error);
    Continue(Step::RestoreProgram, Outcome::Done);
}

// Unlike RestoreProgram, this neither checks StartClient's result nor calls Continue.
void Controller::StartProgram() {
    if (options_.folder.IsEmpty()) {
        NoInstallation();
        return;
    }
    Log("StartProgram", options_.folder.Text(), "");
    control_.StartClient(options_.folder.Text());
}
