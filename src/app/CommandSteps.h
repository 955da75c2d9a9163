#pragma once
// Which step of a command follows which result: the one place that orders
// the steps. The Controller starts the step named here and, when its answer
// or result arrives, asks again.
#include "app/Options.h"

enum class Step {
    Start,  // the command's beginning, before any step
    Info,
    CheckUpdates,
    AskUpdate,  // "Update to newer version?", asked with -tellupdate
    NoUpdate,
    DownloadUpdate,
    ClientUnpack,
    SwitchToNewUpdater,
    UninstallFinish,
    UpdateOtherProduct,  // an -update2 over another product becomes an installation
    License,
    ChooseFolder,
    PersonalizeChar,
    InstallFinish,
    StopProgram,
    ApplyUpdate,
    CopyElsewhere,  // the copy failed: the files go into another folder
    OfferReboot,    // the copy failed: the resume runs after a reboot
    InitializeEnvironment,
    RemoveOldInstallation,
    Personalize,
    InstallDone,
    StartProgram,
    RestoreProgram,
    DeleteFiles,
    End,        // the run ends
    Cancelled,  // the user gave up: the pending resume goes and the run ends
    Stay,       // nothing follows: the page that answered stays as it is
    Invalid,    // the finished step does not belong to the command
};

enum class Outcome {
    Done,         // a task succeeded, a page was left with Next, a question answered Yes
    Back,         // a page was left with Back
    Again,        // the folder page was left with Next but without a folder
    Cancel,       // a page was left with Cancel
    Other,        // a page answered with a code of no meaning to it
    Declined,     // a question was answered No
    OtherProduct, // the start of an -update2 found another product registered
    NothingFound, // the update check found no package
    Failed,       // the apply step could not copy its files
    Moved,        // the files went into another folder than the installation's
    DeltaMismatch,  // a delta package did not fit: the full package comes instead
    RolledBack,   // the apply step undid its work after a Cancel
};

// The step that follows `done` ending with `outcome` in the command that
// options' mode names; the options' flags choose the optional steps.
Step NextStep(const Options& options, Step done, Outcome outcome);

// The outcome of a page's result code.
Outcome PageOutcome(int code);

// The Controller operation that handles the result of step, as failure
// texts name it.
const char* ResultOperation(Step step);
