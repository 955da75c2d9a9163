#pragma once
// How a run ended, and the exit value a caller reads from it. Deployment
// tools (scripts, Intune, Configuration Manager, winget) wait for the
// process and look its exit value up in msiexec's table, so the values are
// msiexec's where one fits.
enum class RunOutcome {
    Done,               // the command did what it was asked, or found nothing to do
    LanguageCancelled,  // the language page was cancelled, before anything was asked or sent
    Cancelled,          // the user gave up on a page or a progress dialog
    Failed,             // a step failed; the run log's "[Error]" line says why
    AnotherUpdater,     // another updater of the same user kept the mutex
    RestartNeeded,      // done as far as it can go: a restart finishes it (the resume is pending)
    NewerInstalled,     // the package is an older version than the installed one, and no rollback was asked
};

int ExitValue(RunOutcome outcome);
