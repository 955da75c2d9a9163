// The hand-over: the first phase ends by starting a temporary copy of the
// next updater with the second phase's command line.
#include <windows.h>

#include "app/Controller.h"
#include "app/SecondPhaseArguments.h"
#include "base/LastErrorText.h"
#include "base/SException.h"
#include "base/SFile.h"
#include "base/ScopedHandle.h"
#include "base/WideShell.h"
#include "runtime/Paths.h"
#include "runtime/RunFolders.h"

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
    // The second phase waits for this process to end, and so for the
    // one-updater mutex it holds until then.
    arguments.AppendFormat(" -waitpid %lu", static_cast<unsigned long>(GetCurrentProcessId()));
    SString commandLine;
    commandLine.AppendFormat("\"%s\" %s", temporaryPath.Text(), arguments.Text());
    Log("CreateProcess", commandLine.Text(), "");

    PROCESS_INFORMATION process = {};
    if (!CreateProcessU(commandLine.Text(), nullptr, &process)) {
        throw SException("Controller::SwitchToNewUpdater() fUpdater.CreateProcess(%s, %s) failed: %s",
                         temporaryPath.Text(), arguments.Text(), LastErrorText().Text());
    }
    // Not waited for or watched: its handles go with this operation.
    KernelHandle thread(process.hThread);
    KernelHandle started(process.hProcess);
    Quit();
}
