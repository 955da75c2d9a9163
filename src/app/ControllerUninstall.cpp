// -uninstall: the ready-to-uninstall page and the hand-over to a copy of the
// installation's own updater; -uninstall2: stop the client, delete the files.
#include <new>

#include "app/Controller.h"
#include "app/ControllerMessages.h"
#include "base/SException.h"
#include "package/AsyncDeleteFiles.h"
#include "system/FirefoxExtension.h"
#include "system/Shortcut.h"
#include "ui/LanguageTable.h"
#include "ui/UninstallFinishDialog.h"

void Controller::ShowUninstallFinish() {
    if (options_.folder.IsEmpty()) {
        NoInstallation();
        return;
    }
    if (options_.silent) {
        // Answered as if the page had been left with Uninstall and its box
        // as the command line set it.
        auto* answer = new PageAnswerMessage("UninstallFinishDialog", PageNext);
        answer->AddValue(UninstallFinishDialog::kDeleteRegistryValue, options_.deleteRegistry ? "1" : "0");
        answer->Post();
        return;
    }
    UninstallFinishDialog* page = new (std::nothrow) UninstallFinishDialog("UninstallFinishDialog",
                                                                          options_.deleteRegistry != 0);
    if (!page) throw SException("Controller::ShowUninstallFinish() new ShowUninstallFinish failed");
    page->Show(instance_, 1, Localize("Updater"));
    AddDialog(page);
}

void Controller::OnUninstallFinishDialogResult(int code) { Continue(Step::UninstallFinish, PageOutcome(code)); }

void Controller::DeleteFiles() {
    if (options_.folder.IsEmpty()) throw SException("Controller::DeleteFiles() no folder");
    auto* task = new (std::nothrow) AsyncDeleteFiles(new (std::nothrow) DeleteFilesMaker, options_.folder.Text(),
                                                     options_.deleteRegistry != 0, Localize, RemoveFirefoxExtension);
    if (!task) throw SException("Controller::DeleteFiles() new AsyncDeleteFiles failed");
    task->SetDesktopLinkRemove(RemoveDesktopLink);
    OpenProgress("DeleteFiles", task, "Cleaning up:", "");
    task->Start();
}

void Controller::OnDeleteFilesResult(bool success, const char* error) {
    CloseProgress("DeleteFiles");
    if (!success) throw SException("Controller::OnDeleteFilesResult() DeleteFiles failed: %s", error);
    Continue(Step::DeleteFiles, Outcome::Done);
}
