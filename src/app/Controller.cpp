#include "app/Controller.h"

#include "app/TempCleanup.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cstdlib>
#include <ctime>

#include "app/BuiltInArguments.h"
#include "app/CommandLine.h"
#include "app/TempCleanup.h"
#include "app/UsageText.h"
#include "base/Registry.h"
#include "base/SException.h"
#include "base/Utf8Text.h"
#include "net/HttpClient.h"
#include "runtime/CarriedException.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "runtime/RunLog.h"
#include "ui/ChooseFolderDialog.h"
#include "ui/InfoDialog.h"
#include "ui/InstallDoneDialog.h"
#include "ui/InstallFinishDialog.h"
#include "ui/LanguageDialog.h"
#include "ui/LanguageTable.h"
#include "ui/LicenseDialog.h"
#include "ui/PersonalizeCharDialog.h"
#include "ui/SDialog.h"
#include "ui/UninstallFinishDialog.h"
#include "ui/WideText.h"
#include "ui/WizardProgressDialog.h"

Controller& TheController() {
    static Controller controller;
    return controller;
}

Controller::Controller() = default;

Controller::~Controller() = default;

void Controller::Log(const char* context, const char* text, const char* detail) {
    RunLog::Instance().Log(context, text, detail);
}

void Controller::Log(const char* context, const char* text, int number) {
    RunLog::Instance().Log(context, text, number);
}

void Controller::SetMode(Mode mode) {
    options_.mode = mode;
    // The run log picks its file by the mode when it writes its first line.
    RunLog::Instance().SetMode(mode);
}

void Controller::Init(HWND window, HINSTANCE instance, const char* commandLine) {
    window_ = window;
    instance_ = instance;
    SetMessageWindow(window);
    SetControllerPort(this);
    SetPageReceiver(this);
    SetExceptionLoopThread(GetCurrentThreadId());
    if (!HttpClient::Init("tolvek Updater 2.9.3")) {
        throw SException("Controller::Init() HttpClient::Init failed: %s", HttpClient::LastInitError().Text());
    }

    CoInitialize(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    if (!richEdit_) richEdit_ = LoadLibraryA("RICHED32.DLL");
    if (!richEdit_) richEdit_ = LoadLibraryA("RICHED20.DLL");
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // Updater.cfg in the working folder configures nothing, so it is not read.
    installExtension_ = 1;
    if (CompleteStartupSettings(GetBuiltInArguments(), commandLine, GetModulePath().Text(), *this, commandLine_,
                                options_) == ReplaceOutcome::Quit) {
        Quit();
        return;
    }
    // Before anything is changed: a run that meets another updater ends
    // without touching anything.
    if (!TakeUpdaterMutex()) return;
    if (options_.mode == ModeInstall) CancelResume();
    // Support reads a run log's first line to see what ran: the clean-up's
    // lines follow it.
    LogStartup();
    if (updaterMutex_.Held()) RemoveOlderRunFolders();
    if (options_.mode == ModeInstall && (options_.forceLanguage || !options_.silent)) {
        // A user who cancels expects nothing to be sent: the update check
        // would write Hash.txt and send the machine's identification.
        if (!ShowLanguagePage()) {
            SetOutcome(RunOutcome::LanguageCancelled);
            return Quit();
        }
    }
    RefuseDowngrade();
    if (options_.mode == ModeInstall2 || options_.mode == ModeUpdate2) RegisterResume();
    RecoverUnfinishedUpdate();
    StartCommand();
}

OptionDefaults Controller::ReadDefaults() {
    OptionDefaults defaults;
    defaults.updateUrl = DefaultUpdateUrl();
    defaults.createUserUrl = DefaultCreateUserUrl();
    defaults.installedFolder = GetInstalledFolder();
    defaults.installedVersion = GetInstalledVersion();
    defaults.userLanguage = GetUserLanguageCode();
    return defaults;
}

void Controller::UseLanguage(const SString& lang) {
    GetLanguageTable(lang.Text());
    // The program-files fallback depends on the user-interface language.
    SetLanguageCodeSource([] { return SString(GetLanguageTable("").Code()); });
}

int Controller::AskReplaceInstallation() {
    return MessageBoxUtf8(nullptr, Localize("Replace installation?"), Localize("Updater"), MB_YESNOCANCEL);
}

// Modal: the chosen language applies to every page after it. Cancel posts the
// quit request with exit value 1 and chooses nothing; the run then ends at
// the first turn of the message loop.
bool Controller::ShowLanguagePage() {
    LanguageDialog page;
    page.OfferLanguagesFor(options_.lang.Text());
    page.Show(instance_, 1, Localize("Updater"));
    if (page.Cancelled()) return false;
    const SString& code = page.ChosenLanguage();
    if (code.IsEmpty()) return true;
    GetLanguageTable(code.Text());
    Log("SetRegistry", "HKEY_CURRENT_USER\\Software\\kestrovane\\Vantrel\\2.0.0\\Locale\\Language", code.Text());
    if (!WriteRegistryString(HKEY_CURRENT_USER, kClientLocaleKey, "Language", code.Text())) {
        throw SException("Failed to write registry entry: [HKEY_CURRENT_USER\\%s]Language", kClientLocaleKey);
    }
    options_.lang = code;
    return true;
}

void Controller::LogStartup() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    SString time;
    time.AppendFormat("%02d.%02d.%4d %0d:%02d:%02d", now.wDay, now.wMonth, now.wYear, now.wHour,
                      now.wMinute, now.wSecond);
    Log("Startup", time.Text(), commandLine_.Text());
}

void Controller::StartCommand() {
    // A resumed installation skips the wizard: its licence was accepted
    // before the reboot.
    if (options_.mode == ModeInstall2 && options_.rightAfterReboot) options_.acceptLicense = 1;
    const bool otherProduct = !options_.info && options_.mode == ModeUpdate2 && IsOtherProductInstalled();
    Continue(Step::Start, otherProduct ? Outcome::OtherProduct : Outcome::Done);
}

Step Controller::Following(Step done, Outcome outcome) const {
    const Step next = NextStep(options_, done, outcome);
    if (next == Step::Invalid) {
        throw SException("Controller::%s() invalid mode %d", ResultOperation(done), options_.mode);
    }
    return next;
}

// Each step's start operation. A step that needs no wait (a question, a
// removal) goes on to the next one at once.
void Controller::Go(Step step) {
    switch (step) {
    case Step::Info:                  return ShowInfo();
    case Step::CheckUpdates:          return CheckUpdates();
    case Step::AskUpdate:
        return Continue(step, Ask("Update to newer version?") ? Outcome::Done : Outcome::Declined);
    case Step::NoUpdate:              return NoUpdate();
    case Step::DownloadUpdate:        return DownloadUpdate(packageUrl_.Text());
    case Step::ClientUnpack:          return ClientUnpack(downloadedPackage_.Text());
    case Step::SwitchToNewUpdater:    return SwitchToNewUpdater();
    case Step::UninstallFinish:       return ShowUninstallFinish();
    case Step::UpdateOtherProduct:    return UpdateOtherProduct();
    case Step::License:               return ShowLicense();
    case Step::ChooseFolder:          return ShowChooseFolder();
    case Step::PersonalizeChar:       return ShowPersonalizeChar();
    case Step::InstallFinish:         return ShowInstallFinish();
    case Step::StopProgram:           StopProgram(); return;
    case Step::ApplyUpdate:           return ApplyUpdate();
    case Step::CopyElsewhere:         return OnCopyFailed();
    case Step::OfferReboot:           return OfferReboot();
    case Step::InitializeEnvironment: return InitializeEnvironment();
    case Step::RemoveOldInstallation:
        RemoveOldInstallation();
        return Continue(step, Outcome::Done);
    case Step::Personalize:           return Personalize();
    case Step::InstallDone:           return ShowInstallDone();
    case Step::StartProgram:
        StartProgram();
        return Continue(step, Outcome::Done);
    case Step::RestoreProgram:        return RestoreProgram();
    case Step::DeleteFiles:           return DeleteFiles();
    case Step::End:                   return Quit();
    case Step::Cancelled:
        SetOutcome(RunOutcome::Cancelled);
        CancelResume();
        return Quit();
    case Step::Stay:                  return;
    case Step::Start:
    case Step::Invalid:               break;
    }
    throw SException("Controller::Go() no step %d", static_cast<int>(step));
}

void Controller::ShowInfo() {
    InfoDialog* dialog = new (std::nothrow) InfoDialog("InfoDialog");
    if (!dialog) throw SException("Controller::ShowInfo() new InfoDialog failed");
    dialog->Show(instance_, 1, Localize("Updater"), commandLine_.Text(), UsageText());
    AddDialog(dialog);
}

void Controller::Quit() { PostQuitMessage(ExitValue(outcome_)); }

bool Controller::Ask(const char* key) {
    const char* text = Localize(key && *key ? key : "Continue installation?");
    return MessageBoxUtf8(nullptr, text, Localize("Updater"), MB_YESNO) == IDYES;
}

void Controller::NoInstallation() {
    if (!options_.silent) {
        MessageBoxUtf8(window_, Localize("No installation registered."), Localize("Updater"), MB_OK);
    }
    Quit();
}

void Controller::NoUpdate() {
    if (!options_.silent) {
        MessageBoxUtf8(window_, Localize("No update available."), Localize("Updater"), MB_OK);
    }
    Quit();
}

void Controller::AddDialog(SDialog* dialog) { dialogs_.AddHead(dialog); }

SDialog* Controller::FindDialog(const char* name) const {
    return static_cast<SDialog*>(dialogs_.FindByName(name));
}

void Controller::OpenProgress(const char* step, AsyncTask* task, const char* lineKey,
                              const char* detail) {
    WizardProgressDialog* dialog = new (std::nothrow) WizardProgressDialog(step);
    if (!dialog) return;  // the step runs without a dialog
    SString title(step), subtitle(step);
    title.Append("_Title");
    subtitle.Append("_SubTitle");
    int show = ProgressShown() ? 1 : 0;
    dialog->Show(instance_, task, show, Localize("Updater"), Localize(title.Text()),
                 Localize(subtitle.Text()), Localize(lineKey), detail);
    AddDialog(dialog);
}

bool Controller::ProgressShown() const { return !options_.silent || options_.forceProgress; }

void Controller::CloseProgress(const char* step) {
    SDialog* dialog = FindDialog(step);
    if (!dialog) return;
    dialog->Close();
    dialogs_.Remove(dialog);
}

void Controller::ReportProgress(const char* step, int percentage) {
    if (auto* dialog = dynamic_cast<WizardProgressDialog*>(FindDialog(step))) {
        dialog->SetPosition(percentage);
    }
}

void Controller::ReportProgress(const char* step, const char* detail) {
    if (auto* dialog = dynamic_cast<WizardProgressDialog*>(FindDialog(step))) {
        dialog->SetDetail(detail);
    }
}

void Controller::CancelRun() {
    SetOutcome(RunOutcome::Cancelled);
    CancelResume();
    if (applying_) {
        // The apply step sees the Cancel, puts the files back and reports;
        // its result ends the run.
        applyCancelled_ = true;
        return;
    }
    runCancelled_ = true;
    Quit();
}

int Controller::MessageLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        RethrowCarriedException();
        if (runCancelled_ && message.message == kMessageObjectMessage) {
            // Deleted unhandled: after a confirmed cancel no result may
            // start a further step.
            delete reinterpret_cast<MessageObject*>(message.lParam);
            continue;
        }
        if (OfferToDialogs(&message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
        RethrowCarriedException();
    }
    RethrowCarriedException();
    return static_cast<int>(message.wParam);
}

void Controller::Shutdown() {
    HttpClient::Shutdown();
    Log("Terminate", "", "");
    // The resume entries belong to the updater that kept the mutex.
    if (!refused_ && !handedOver_) CleanupResume();
}

void Controller::ReportFatal(const char* text) {
    Log("Error", text, "");
    if (!options_.silent) MessageBoxW(nullptr, WideFromUtf8(text).c_str(), L"Updater Error", MB_OK);
}

bool Controller::OfferToDialogs(MSG* message) {
    // Newest first, so keyboard input reaches the page in front while the
    // hidden main window has no focus.
    for (SNode* node = dialogs_.First(); node; node = node->Next()) {
        HWND dialog = static_cast<SDialog*>(node)->Window();
        if (dialog && IsDialogMessageW(dialog, message)) return true;
    }
    return false;
}

// Page answers arrive here on the user-interface thread; each goes to the
// result operation of its page.
void Controller::OnPageResult(const char* page, int code, const SList& values) {
    SString name(page);
    auto flag = [&](const char* value) { return PageValue(values, value)[0] == '1'; };
    if (name == "UninstallFinishDialog") {
        // The page's box sets the setting before the answer is acted on: an
        // unticked box clears a -deletereg of the command line.
        options_.deleteRegistry = flag(UninstallFinishDialog::kDeleteRegistryValue) ? 1 : 0;
        OnUninstallFinishDialogResult(code);
    } else if (name == "LicenseDialog") {
        OnLicenseDialogResult(code, flag(LicenseDialog::kAcceptedValue));
    } else if (name == "ChooseFolderDialog") {
        OnChooseFolderDialogResult(code, PageValue(values, ChooseFolderDialog::kFolderValue));
    } else if (name == "PersonalizeCharDialog") {
        OnPersonalizeCharDialogResult(code, PageValue(values, PersonalizeCharDialog::kNicknameValue),
                                      PageValue(values, PersonalizeCharDialog::kGenderValue));
    } else if (name == "InstallFinishDialog") {
        if (flag(InstallFinishDialog::kInstallBrowserExtensionValue)) installExtension_ = 1;
        OnInstallFinishDialogResult(code);
    } else if (name == "InstallDoneDialog") {
        OnInstallDoneDialogResult(code, flag(InstallDoneDialog::kStartValue));
    } else {
        throw SException("Controller::OnPageResult() unexpected page %s (result %d)", page, code);
    }
}
