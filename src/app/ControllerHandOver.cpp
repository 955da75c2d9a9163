// The hand-over: the first phase starts a temporary copy of the next
// updater with the second phase's command line, then ends at once or, for a
// caller that reads the exit value, when the second phase has ended.
#include <windows.h>

#include <string>

#include "app/Controller.h"
#include "app/SecondPhaseArguments.h"
#include "base/WideFiles.h"
#include "base/LastErrorText.h"
#include "base/SException.h"
#include "base/SFile.h"
#include "base/ScopedHandle.h"
#include "base/WideShell.h"
#include "runtime/Paths.h"
#include "runtime/RunFolders.h"

namespace {

// Waits for process to end while the hidden window still takes its messages
// (a program that broadcasts with SendMessage would otherwise hang on it).
// The process's exit value; a wait that fails counts as a failed phase.
DWORD WaitForExitValue(HANDLE process) {
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
        if (woken != WAIT_OBJECT_0 + 1) break;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) continue;  // this run ends with the second phase anyway
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    DWORD exitValue = 0;
    if (!GetExitCodeProcess(process, &exitValue) || exitValue == STILL_ACTIVE) {
        return static_cast<DWORD>(ExitValue(RunOutcome::Failed));
    }
    return exitValue;
}

}  // namespace

// A running program's file can be renamed on Windows, but neither
// overwritten nor deleted. A first phase that waits while the second one
// replaces or deletes the installation's files would keep its own file
// there locked: it moves it into a run folder of its own (removed by a
// later run) and leaves an unlocked copy in its place. False when it lies
// there and cannot be moved (the temporary folder is on another volume).
bool Controller::StepOutOfInstallation() {
    const SString module = GetModulePath();
    const SString installed = GetInstalledFolder();
    if (installed.IsEmpty() || !IsInsideFolder(module.Text(), installed.Text())) return true;
    SString aside = MakeRunFolder();
    if (aside.IsEmpty()) return false;
    SString to = aside;
    to += "\\Updater.exe";
    if (!CreateDirectoryU(aside.Text(), nullptr) || !MoveFileExU(module.Text(), to.Text(), 0)) {
        Log("Warning", "Controller::StepOutOfInstallation() cannot move the running updater", LastErrorText().Text());
        RemoveDirectoryU(aside.Text());
        return false;
    }
    if (!CopyFileU(to.Text(), module.Text(), TRUE)) {
        const SString error = LastErrorText();
        MoveFileExU(to.Text(), module.Text(), 0);
        RemoveDirectoryU(aside.Text());
        Log("Warning", "Controller::StepOutOfInstallation() cannot copy the running updater back", error.Text());
        return false;
    }
    Log("MoveFile", module.Text(), to.Text());
    return true;
}

SString Controller::NextUpdaterFolder() const {
    switch (options_.mode) {
    case ModeInstall:
    case ModeUpdate:
        if (options_.source.IsEmpty()) throw SException("Controller::SwitchToNewUpdater() no source folder");
        return options_.source;
    case ModeUninstall:
        // The installation's own updater, as registered now.
        return GetInstalledFolder();
    default:
        throw SException("Controller::SwitchToNewUpdater() invalid mode %d", options_.mode);
    }
}

void Controller::SwitchToNewUpdater() {
    SString updaterPath = NextUpdaterFolder();
    updaterPath.Append("\\Updater.exe");
    // The copy runs from a folder of its own in the temporary folder, so
    // nothing in the installation folder is locked while the second phase
    // changes it, and its resume batch lies beside it and nowhere else.
    SString temporaryPath = MakeRunFolder();
    if (!temporaryPath.IsEmpty()) temporaryPath.Append("\\Updater.exe");
    SFile updater(updaterPath.Text());
    if (temporaryPath.IsEmpty() || !updater.CopyTo(temporaryPath.Text(), true)) {
        throw SException("Controller::SwitchToNewUpdater() fUpdater.CopyTo(%s, %s) failed", updaterPath.Text(),
                         temporaryPath.Text());
    }
    SString arguments = SecondPhaseArguments(options_, fileCount_);
    // A first phase whose file cannot leave the installation does not wait:
    // the second phase could neither replace nor delete that file.
    const bool waits = options_.WaitsForSecondPhase() && StepOutOfInstallation();
    // Without a wait the second phase waits for this process to end, and so
    // for the one-updater mutex it holds until then. A waiting first phase
    // lets go of the mutex once the second phase has started instead.
    if (!waits) arguments.AppendFormat(" -waitpid %lu", static_cast<unsigned long>(GetCurrentProcessId()));
    SString commandLine;
    commandLine.AppendFormat("\"%s\" %s", temporaryPath.Text(), arguments.Text());
    Log("CreateProcess", commandLine.Text(), "");

    PROCESS_INFORMATION process = {};
    if (!CreateProcessU(commandLine.Text(), nullptr, &process)) {
        throw SException("Controller::SwitchToNewUpdater() fUpdater.CreateProcess(%s, %s) failed: %s",
                         temporaryPath.Text(), arguments.Text(), LastErrorText().Text());
    }
    KernelHandle thread(process.hThread);
    KernelHandle started(process.hProcess);
    if (!waits) return Quit();
    WaitForSecondPhase(started.Get());
}

// The second phase's exit value is the command's: this run ends with it.
// The resume entries are the second phase's from now on.
void Controller::WaitForSecondPhase(HANDLE process) {
    updaterMutex_.Release();
    handedOver_ = true;
    const DWORD exitValue = WaitForExitValue(process);
    Log("HandOver", "the second phase ended with exit value", static_cast<int>(exitValue));
    PostQuitMessage(static_cast<int>(exitValue));
}
