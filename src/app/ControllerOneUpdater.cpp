// One updater at a time: two runs that change the same installation, the
// same resume entries and the same temporary files would undo each other.
#include <windows.h>

#include "app/Controller.h"
#include "base/WidePath.h"
#include "runtime/RunLog.h"
#include "ui/LanguageTable.h"
#include "ui/WideText.h"

namespace {

// Long enough for a first phase to hand over and end; the second phase
// takes the mutex only after that.
const DWORD kFirstPhaseWaitMs = 60000;
// A run that meets another one waits this long before it gives up.
const DWORD kMutexWaitMs = 10000;

bool ChangesSomething(const Options& options) {
    return !options.info && options.mode >= ModeInstall && options.mode <= ModeRestart;
}

}  // namespace

bool Controller::TakeUpdaterMutex() {
    if (!ChangesSomething(options_)) return true;
    if (options_.waitProcessId > 0 &&
        !WaitForProcessEnd(static_cast<uint32_t>(options_.waitProcessId), kFirstPhaseWaitMs)) {
        Log("Warning", "Controller::Init() the first phase is still running", options_.waitProcessId);
    }
    if (updaterMutex_.Acquire(kMutexWaitMs)) return true;
    refused_ = true;
    // The log file is the other run's: this line goes after its lines.
    RunLog::Instance().KeepFile();
    if (updaterMutex_.NotOurs()) {
        // Someone else made the name first: without a mutex of our own two
        // runs could not be kept apart, so none runs.
        Log("Error", "Controller::Init() the updater's mutex belongs to someone else",
            Utf8Path(updaterMutex_.Name()).Text());
    } else {
        Log("Error", "Controller::Init() another updater is running", "");
    }
    if (!options_.silent) {
        SString text;
        text.AppendFormat(Localize("Another %s updater is running. Please try again when it has finished."),
                          "tolvek");
        MessageBoxUtf8(nullptr, text.Text(), Localize("Updater"), MB_OK);
    }
    SetOutcome(RunOutcome::AnotherUpdater);
    Quit();
    return false;
}
