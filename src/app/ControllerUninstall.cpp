// First phase of -uninstall: the ready-to-uninstall page, then the hand-over
// to a copy of the installation's own updater.
#include <new>

#include "app/Controller.h"
#include "base/SException.h"
#include "ui/LanguageTable.h"
#include "ui/UninstallFinishDialog.h"

void Controller::ShowUninstallFinish() {
    if (options_.folder.IsEmpty()) {
        NoInstallation();
        return;
    }
    if (options_.silent) {
        // Answered as if the page had been left with Uninstall.
        (new PageAnswerMessage("UninstallFinishDialog", PageNext))->Post();
        return;
    }
    UninstallFinishDialog* page = new (std::nothrow) UninstallFinishDialog("UninstallFinishDialog");
    if (!page) throw SException("Controller::ShowUninstallFinish() new ShowUninstallFinish failed");
    page->Show(instance_, 1, Localize("Updater"));
    AddDialog(page);
}

void Controller::OnUninstallFinishDialogResult(int code) {
    if (code == PageCancel) {
        CancelResume();
        Quit();
        return;
    }
    if (options_.mode != ModeUninstall) {
        throw SException("Controller::OnUninstallFinishDialogResult() invalid mode %d", options_.mode);
    }
    if (code == PageNext) SwitchToNewUpdater();
}

void Controller::DeleteFiles() {
    throw SException("Controller::DeleteFiles() is not supported by this version");
}
