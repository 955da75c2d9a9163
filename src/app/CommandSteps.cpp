#include "app/CommandSteps.h"

#include "runtime/Messages.h"

namespace {

// -install: check → download → unpack → hand-over to the package's updater.
// A check that finds nothing ends in the download, which has no address.
Step Install(Step done) {
    switch (done) {
    case Step::Start:          return Step::CheckUpdates;
    case Step::CheckUpdates:   return Step::DownloadUpdate;
    case Step::DownloadUpdate: return Step::ClientUnpack;
    case Step::ClientUnpack:   return Step::SwitchToNewUpdater;
    default:                   return Step::Invalid;
    }
}

// -update: check → [nothing found: end] → [question] → download → unpack →
// hand-over to the package's updater.
Step Update(const Options& options, Step done, Outcome outcome) {
    switch (done) {
    case Step::Start:          return Step::CheckUpdates;
    case Step::CheckUpdates:
        if (outcome == Outcome::NothingFound) return Step::NoUpdate;
        return options.tellUpdate ? Step::AskUpdate : Step::DownloadUpdate;
    case Step::AskUpdate:      return outcome == Outcome::Done ? Step::DownloadUpdate : Step::End;
    case Step::DownloadUpdate: return Step::ClientUnpack;
    case Step::ClientUnpack:   return Step::SwitchToNewUpdater;
    default:                   return Step::Invalid;
    }
}

// -uninstall: ready-to-uninstall page → hand-over to the installed updater.
Step Uninstall(Step done, Outcome outcome) {
    switch (done) {
    case Step::Start:           return Step::UninstallFinish;
    case Step::UninstallFinish: return outcome == Outcome::Done ? Step::SwitchToNewUpdater : Step::Stay;
    default:                    return Step::Invalid;
    }
}

// The apply step's end in both second phases that copy files. A delta that
// does not fit brings the full package through download and unpack, and the
// unpacked full package is applied in its place.
Step AfterApply(const Options& options, Outcome outcome, Step success) {
    switch (outcome) {
    case Outcome::Failed:        return options.noReboot ? Step::CopyElsewhere : Step::OfferReboot;
    case Outcome::DeltaMismatch: return Step::DownloadUpdate;
    case Outcome::RolledBack:    return Step::End;
    default:                     return success;
    }
}

// -install2: licence → folder → [nickname and gender] → ready to install →
// stop client → apply → environment → [account] → done page → [start client].
// Right after a reboot the wizard was answered before: stop client first.
Step Install2(const Options& options, Step done, Outcome outcome) {
    const Step personalOrFolder = options.personalize ? Step::PersonalizeChar : Step::ChooseFolder;
    switch (done) {
    case Step::Start:              return options.rightAfterReboot ? Step::StopProgram : Step::License;
    case Step::UpdateOtherProduct: return outcome == Outcome::Done ? Step::License : Step::End;
    case Step::License:            return Step::ChooseFolder;
    case Step::ChooseFolder:
        switch (outcome) {
        case Outcome::Done:  return options.personalize ? Step::PersonalizeChar : Step::InstallFinish;
        case Outcome::Back:  return Step::License;
        case Outcome::Again: return Step::ChooseFolder;
        default:             return Step::Stay;
        }
    case Step::PersonalizeChar:
        if (outcome == Outcome::Back) return Step::ChooseFolder;
        return outcome == Outcome::Done ? Step::InstallFinish : Step::Stay;
    case Step::InstallFinish:
        if (outcome == Outcome::Back) return personalOrFolder;
        return outcome == Outcome::Done ? Step::StopProgram : Step::Stay;
    case Step::StopProgram:           return Step::ApplyUpdate;
    case Step::ApplyUpdate:           return AfterApply(options, outcome, Step::InitializeEnvironment);
    case Step::CopyElsewhere:         return Step::ChooseFolder;
    case Step::DownloadUpdate:        return Step::ClientUnpack;
    case Step::ClientUnpack:          return Step::ApplyUpdate;
    case Step::InitializeEnvironment: return options.createUser ? Step::Personalize : Step::InstallDone;
    case Step::Personalize:           return Step::InstallDone;
    case Step::InstallDone:           return options.start ? Step::StartProgram : Step::End;
    case Step::StartProgram:          return Step::End;
    default:                          return Step::Invalid;
    }
}

// -update2: [another product: question, then as -install2] → stop client →
// apply → restart client. Files that went into another folder register the
// installation there and leave the old folder's files behind them.
Step Update2(const Options& options, Step done, Outcome outcome) {
    switch (done) {
    case Step::Start:
        return outcome == Outcome::OtherProduct ? Step::UpdateOtherProduct : Step::StopProgram;
    case Step::StopProgram: return Step::ApplyUpdate;
    case Step::ApplyUpdate:
        if (outcome == Outcome::Moved) return Step::InitializeEnvironment;
        return AfterApply(options, outcome, Step::RestoreProgram);
    case Step::CopyElsewhere: return Step::ChooseFolder;
    // Shown only after a failed copy: the files go into the folder chosen.
    case Step::ChooseFolder:
        switch (outcome) {
        case Outcome::Done:  return Step::ApplyUpdate;
        case Outcome::Back:
        case Outcome::Again: return Step::ChooseFolder;
        default:             return Step::Stay;
        }
    case Step::DownloadUpdate:        return Step::ClientUnpack;
    case Step::ClientUnpack:          return Step::ApplyUpdate;
    case Step::InitializeEnvironment: return Step::RemoveOldInstallation;
    case Step::RemoveOldInstallation: return Step::RestoreProgram;
    case Step::RestoreProgram:        return Step::End;
    default:                          return Step::Invalid;
    }
}

// -uninstall2: stop client → delete the installation.
Step Uninstall2(Step done) {
    switch (done) {
    case Step::Start:       return Step::StopProgram;
    case Step::StopProgram: return Step::DeleteFiles;
    case Step::DeleteFiles: return Step::End;
    default:                return Step::Invalid;
    }
}

// -restart: stop client and assistant → start again what ran.
Step Restart(Step done) {
    switch (done) {
    case Step::Start:          return Step::StopProgram;
    case Step::StopProgram:    return Step::RestoreProgram;
    case Step::RestoreProgram: return Step::End;
    default:                   return Step::Invalid;
    }
}

}  // namespace

Step NextStep(const Options& options, Step done, Outcome outcome) {
    // Cancel on any page, in any command.
    if (outcome == Outcome::Cancel) return Step::Cancelled;
    if (done == Step::Start && options.info) return Step::Info;
    switch (options.mode) {
    case ModeInstall:         return Install(done);
    case ModeUpdate:          return Update(options, done, outcome);
    case ModeUninstall:       return Uninstall(done, outcome);
    case ModeInstall2:        return Install2(options, done, outcome);
    case ModeUpdate2:         return Update2(options, done, outcome);
    case ModeUninstall2:      return Uninstall2(done);
    case ModeRestart:         return Restart(done);
    case ModeNothingToUpdate: return done == Step::Start ? Step::End : Step::Invalid;
    default:                  return done == Step::Start ? Step::Info : Step::Invalid;
    }
}

Outcome PageOutcome(int code) {
    switch (code) {
    case PageNext:   return Outcome::Done;
    case PageBack:   return Outcome::Back;
    case PageCancel: return Outcome::Cancel;
    default:         return Outcome::Other;
    }
}

const char* ResultOperation(Step step) {
    switch (step) {
    case Step::CheckUpdates:
    case Step::AskUpdate:             return "OnCheckUpdatesResult";
    case Step::DownloadUpdate:        return "OnDownloadUpdateResult";
    case Step::ClientUnpack:          return "OnClientUnpackResult";
    case Step::UninstallFinish:       return "OnUninstallFinishDialogResult";
    case Step::License:               return "OnLicenseDialogResult";
    case Step::ChooseFolder:          return "OnChooseFolderDialogResult";
    case Step::PersonalizeChar:       return "OnPersonalizeCharDialogResult";
    case Step::InstallFinish:         return "OnInstallFinishDialogResult";
    case Step::StopProgram:           return "OnStopProgramResult";
    case Step::ApplyUpdate:           return "UpdaterFinish";
    case Step::CopyElsewhere:         return "OnCopyFailed";
    case Step::InitializeEnvironment: return "InitializeEnvironmentResult";
    case Step::RemoveOldInstallation: return "RemoveOldInstallation";
    case Step::Personalize:           return "OnPersonalizeResult";
    case Step::InstallDone:           return "OnInstallDoneDialogResult";
    case Step::StartProgram:          return "StartProgram";
    case Step::RestoreProgram:        return "OnRestoreProgramResult";
    case Step::DeleteFiles:           return "OnDeleteFilesResult";
    default:                          return "Dispatch";
    }
}
