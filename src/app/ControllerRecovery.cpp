// The apply step is all or nothing: after its rollback the client runs
// again, and an apply that never ended is settled by the next run.
#include "app/Controller.h"
#include "package/StagedApply.h"

void Controller::RestartAfterRollback() {
    if (!control_.ClientWasRunning() && !control_.AssistantWasRunning()) return;
    Log("StartProgram", options_.folder.Text(), "");
    control_.RestoreRunningState(options_.folder.Text());
}

// The second phases settle it themselves when they apply (a resume then
// applies the same package again); the other commands of the installed
// updater do it first thing.
void Controller::RecoverUnfinishedUpdate() {
    switch (options_.mode) {
    case ModeUpdate:
    case ModeUninstall:
    case ModeUninstall2:
    case ModeRestart:
        break;
    default:
        return;
    }
    SString report;
    bool settled = RecoverInstallation(options_.folder.Text(), report);
    if (!report.IsEmpty()) Log(settled ? "Recover" : "Error", report.Text(), options_.folder.Text());
}
