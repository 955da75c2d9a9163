// The hand-over: the first phase ends by starting a temporary copy of the
// next updater with the second phase's command line.
#include <windows.h>

#include "app/Controller.h"
#include "app/SecondPhaseArguments.h"
#include "base/LastErrorText.h"
#include "base/SException.h"
#include "base/SFile.h"
#include "runtime/Paths.h"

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
    // The copy runs from the temporary folder, so nothing in the installation
    // folder is locked while the second phase changes it.
    SString temporaryPath = MakeDownloadPath(updaterPath.Text());
    SFile updater(updaterPath.Text());
    if (!updater.CopyTo(temporaryPath.Text(), true)) {
        throw SException("Controller::SwitchToNewUpdater() fUpdater.CopyTo(%s, %s) failed", updaterPath.Text(),
                         temporaryPath.Text());
    }
    SString arguments = SecondPhaseArguments(options_, fileCount_);
    SString commandLine;
    commandLine.AppendFormat("\"%s\" %s", temporaryPath.Text(), arguments.Text());
    Log("CreateProcess", commandLine.Text(), "");

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, const_cast<char*>(commandLine.Text()), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        throw SException("Controller::SwitchToNewUpdater() fUpdater.CreateProcess(%s, %s) failed: %s",
                         temporaryPath.Text(), arguments.Text(), LastErrorText().Text());
    }
    // Not waited for or watched.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Quit();
}
