// Second phase of -install: the wizard, the environment, the account, the
// done page.
#include <windows.h>

#include <new>

#include "base/WideFiles.h"
#include "app/Controller.h"
#include "app/ControllerMessages.h"
#include "base/FolderWriteTest.h"
#include "base/Registry.h"
#include "base/SException.h"
#include "base/SFile.h"
#include "base/Utf8Text.h"
#include "net/PersonalizeClient.h"
#include "net/PersonalizeStore.h"
#include "package/InstallFolderRoom.h"
#include "runtime/InstallFolderChoice.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "system/AsyncEnvironmentInitializer.h"
#include "system/FirefoxExtension.h"
#include "ui/ChooseFolderDialog.h"
#include "ui/InstallDoneDialog.h"
#include "ui/InstallFinishDialog.h"
#include "ui/KnownShellFolders.h"
#include "ui/LanguageTable.h"
#include "ui/LicenseDialog.h"
#include "ui/PersonalizeCharDialog.h"
#include "ui/ProductFolder.h"
#include "ui/WideText.h"

namespace {

// A page that is not shown answers at once, as if the user had pressed its
// default button with the values the Controller holds.
void PostAnswer(PageAnswerMessage* answer) {
    if (!answer) throw SException("Controller: new PageAnswerMessage failed");
    answer->Post();
}

}  // namespace

void Controller::ShowLicense() {
    SetActiveWindow(window_);
    if (!options_.silent || options_.forceLicense) {
        LicenseDialog* page = new (std::nothrow) LicenseDialog("LicenseDialog");
        if (!page) throw SException("Controller::ShowLicense() new ShowLicense failed");
        // Shown without a choice made: consent is asked each time the page shows.
        page->Show(instance_, Localize("Updater"), false);
        AddDialog(page);
        return;
    }
    auto* answer = new (std::nothrow) PageAnswerMessage("LicenseDialog", options_.acceptLicense ? PageNext : PageCancel);
    if (answer) answer->AddValue(LicenseDialog::kAcceptedValue, options_.acceptLicense ? "1" : "0");
    PostAnswer(answer);
}

void Controller::OnLicenseDialogResult(int code, bool accepted) {
    if (code == PageCancel) return Continue(Step::License, Outcome::Cancel);
    options_.acceptLicense = accepted ? 1 : 0;
    WriteRegistryString(HKEY_CURRENT_USER, kClientRuntimeKey, "ConfirmedTermsVersion", "1");
    Continue(Step::License, PageOutcome(code));
}

// The folder option holds the folder asked for on the command line or, for
// an existing installation, its registered folder; only without either is
// Program Files proposed.
void Controller::ShowChooseFolder() {
    SString proposal = options_.folder;
    if (proposal.IsEmpty()) {
        proposal = GetProgramFilesFolder();
        proposal.Append("\\tolvek\\");
    }
    proposal = ChooseInstallFolder(proposal, GetUserProgramsProductFolder(), GetDocumentsProductFolder(),
                                   [this](const SString& folder) { return CheckFolderIO(folder.Text()); });
    // The package's own paths decide how deep its folder may lie.
    const size_t longestFolder = LongestInstallFolder(options_.source.Text());
    if (options_.silent) {
        // Nobody is there to choose another folder: a folder that cannot take
        // an installation (a drive's root, Music itself, one too deep for the
        // package) ends the run.
        if (const char* problem = InstallFolderProblem(proposal.Text(), KnownShellFolders(), longestFolder)) {
            throw SException("Controller::ShowChooseFolder() %s cannot take the installation: %s", proposal.Text(),
                             problem);
        }
        auto* answer = new (std::nothrow) PageAnswerMessage("ChooseFolderDialog", PageNext);
        if (answer) answer->AddValue(ChooseFolderDialog::kFolderValue, proposal.Text());
        PostAnswer(answer);
        return;
    }
    ChooseFolderDialog* page = new (std::nothrow) ChooseFolderDialog("ChooseFolderDialog");
    if (!page) throw SException("Controller::ShowChooseFolder() new ShowChooseFolder failed");
    page->Show(instance_, 1, Localize("Updater"), proposal.Text(), longestFolder);
    AddDialog(page);
}

// A write test in the deepest folder of path that exists (the installation
// folder itself is made only by the copying). It writes a file of its own:
// a user's file in that folder is never touched.
bool Controller::CheckFolderIO(const char* path) {
    Log("CreateProcess", "Check I/O Folder", path);
    bool writable = FolderTakesFiles(SFile(path).GetExistingFolder().Text());
    if (!writable) Log("Error", "Check IO/ Folder failed", path);
    return writable;
}

void Controller::OnChooseFolderDialogResult(int code, const char* folder) {
    if (code == PageCancel) return Continue(Step::ChooseFolder, Outcome::Cancel);
    options_.folder.Assign(folder);
    if (!options_.folder.IsEmpty()) options_.folder.AddTrailingBackslash();
    const bool noFolder = code == PageNext && options_.folder.IsEmpty();
    Continue(Step::ChooseFolder, noFolder ? Outcome::Again : PageOutcome(code));
}

void Controller::ShowPersonalizeChar() {
    if (options_.silent) {
        auto* answer = new (std::nothrow) PageAnswerMessage("PersonalizeCharDialog", PageNext);
        if (answer) {
            answer->AddValue(PersonalizeCharDialog::kNicknameValue, options_.nickname.Text());
            answer->AddValue(PersonalizeCharDialog::kGenderValue, options_.gender.Text());
        }
        PostAnswer(answer);
        return;
    }
    PersonalizeCharDialog* page = new (std::nothrow) PersonalizeCharDialog("PersonalizeCharDialog");
    if (!page) throw SException("Controller::ShowPersonalizeChar() new ShowPersonalizeChar failed");
    page->Show(instance_, 1, Localize("Updater"), options_.nickname.Text(), options_.gender.Text());
    AddDialog(page);
}

void Controller::OnPersonalizeCharDialogResult(int code, const char* nickname, const char* gender) {
    if (code == PageCancel) return Continue(Step::PersonalizeChar, Outcome::Cancel);
    options_.nickname.Assign(nickname);
    options_.gender.Assign(gender);
    Continue(Step::PersonalizeChar, PageOutcome(code));
}

void Controller::ShowInstallFinish() {
    if (options_.silent) {
        PostAnswer(new (std::nothrow) PageAnswerMessage("InstallFinishDialog", PageNext));
        return;
    }
    InstallFinishDialog* page = new (std::nothrow) InstallFinishDialog("InstallFinishDialog");
    if (!page) throw SException("Controller::ShowInstallFinish() new ShowInstallFinish failed");
    page->Show(instance_, 1, Localize("Updater"));
    AddDialog(page);
}

void Controller::OnInstallFinishDialogResult(int code) { Continue(Step::InstallFinish, PageOutcome(code)); }

void Controller::InitializeEnvironment() {
    if (options_.folder.IsEmpty()) throw SException("Controller::InitializeEnvironment() no folder");
    auto* task = new (std::nothrow) AsyncEnvironmentInitializer(new (std::nothrow) EnvironmentMaker,
                                                                options_.folder.Text(), GetDataFolder().Text(), Localize);
    if (!task) throw SException("Controller::InitializeEnvironment() new AsyncEnvironmentInitializer failed");
    task->SetProgressShown(ProgressShown());
    OpenProgress("InitializeEnvironment", task, "Setting up:", Localize("Registry"));
    task->Start();
}

void Controller::OnInitializeEnvironmentResult(bool success, const char* error) {
    CloseProgress("InitializeEnvironment");
    if (!success) {
        throw SException("Controller::OnInitializeEnvironmentResult() InitializeEnvironment failed: %s", error);
    }
    Continue(Step::InitializeEnvironment, Outcome::Done);
}

void Controller::Personalize() {
    // The new account's password comes back over this address: never in
    // clear over a network. Refused like a failed request: the installation
    // goes on without an account.
    if (!IsAccountAddressAllowed(options_.createUserUrl.Text())) {
        Log("Error", "Account address refused, it is not an https:// address", options_.createUserUrl.Text());
        OnPersonalizeResult(false, Localize("The account address is not an https:// address."), "", "", 0);
        return;
    }
    SString url = PersonalizeUrl(options_.createUserUrl.Text(), options_.iref.Text(), options_.nickname.Text(),
                                 options_.gender.Text(), options_.lang.Text());
    auto* client = new (std::nothrow) PersonalizeClient(url.Text(), new (std::nothrow) PersonalizeMaker, options_.silent != 0);
    if (!client) throw SException("Controller::Personalize() new PersonalizeClient failed");
    OpenProgress("Personalize", client, "Creating user account on server:", url.Text());
    Log("HTTPRequest", url.Text(), "");
    client->Start();
}

// A failed account creation does not fail the installation; the box is
// shown even in a silent run, since the user must create the account later.
void Controller::OnPersonalizeResult(bool success, const char* message, const char* user, const char* password,
                                     int intermediateAccount) {
    CloseProgress("Personalize");
    SString box;
    if (!StorePersonalizeResult(success, message, user, password, intermediateAccount, Localize, box)) {
        MessageBoxUtf8(window_, box.Text(), Localize("Updater"), MB_OK);
    }
    Continue(Step::Personalize, Outcome::Done);
}

void Controller::ShowInstallDone() {
    if (options_.silent) {
        auto* answer = new (std::nothrow) PageAnswerMessage("InstallDoneDialog", PageNext);
        if (answer) answer->AddValue(InstallDoneDialog::kStartValue, "1");
        PostAnswer(answer);
        return;
    }
    InstallDoneDialog* page = new (std::nothrow) InstallDoneDialog("InstallDoneDialog");
    if (!page) throw SException("Controller::ShowInstallDone() new ShowInstallDone failed");
    const InstallDoneDialog::AddOn addOn = FirefoxExtensionFailed()     ? InstallDoneDialog::AddOn::Failed
                                           : FirefoxExtensionDeployed() ? InstallDoneDialog::AddOn::Deployed
                                                                        : InstallDoneDialog::AddOn::NotTried;
    page->Show(instance_, 1, Localize("Updater"), addOn);
    AddDialog(page);
}

void Controller::OnInstallDoneDialogResult(int code, bool start) {
    if (code == PageCancel) return Continue(Step::InstallDone, Outcome::Cancel);
    options_.start = start ? 1 : 0;
    const Step next = Following(Step::InstallDone, PageOutcome(code));
    if (!options_.folder.IsEmpty()) {
        SString assistant = options_.folder.GetFolder();
        assistant.AddTrailingBackslash();
        assistant.Append("tolvekAssistant.exe");
        if (GetFileAttributesU(assistant.Text()) != INVALID_FILE_ATTRIBUTES) {
            WriteRegistryString(HKEY_CURRENT_USER, kRunKey, kAssistantRunValue,
                                (SString("\"") + assistant + "\"").Text());
        }
    }
    Go(next);
}
