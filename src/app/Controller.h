#pragma once
#include <windows.h>

#include "app/CommandSteps.h"
#include "app/ExitValue.h"
#include "app/Options.h"
#include "app/StartupSettings.h"
#include "app/TempCleanup.h"
#include "base/SList.h"
#include "base/SString.h"
#include "net/PackageBinding.h"
#include "runtime/Messages.h"
#include "system/UpdaterMutex.h"
#include "system/VantrelControl.h"
#include "ui/SDialog.h"

class AsyncTask;
class SDialog;

// Runs one command as a sequence of steps. Each step is a page or a task
// with a progress dialog: one operation starts it, one handles its answer or
// result (always on the user-interface thread) and asks NextStep which step
// follows. Failures are thrown as SException and end the run through the
// entry point.
class Controller : public ControllerPort, public PageReceiver, public StartupSurroundings {
public:
    Controller();
    ~Controller() override;

    // Start-up: command line, options, defaults, mode; ends by starting the
    // command's first step.
    void Init(HWND window, HINSTANCE instance, const char* commandLine);
    int MessageLoop();
    void Shutdown();
    // The top-level failure path: "Error" log line and, unless silent, the
    // "Updater Error" box.
    void ReportFatal(const char* text);

    // The steps, in the order of an installation. Each is the pair of the
    // operation that starts it and the one that handles its answer or result
    // (a step that needs no wait has the first only); which step follows
    // which is NextStep's (CommandSteps.h) alone.
    void ShowInfo();  // ends when the dialog is closed

    // Fetching a package.
    void CheckUpdates();
    // binding: the package's hash and size as the answer gives them;
    // rollback: the answer means the package even over a newer version.
    void OnCheckUpdatesResult(bool success, const char* error, const char* packageUrl,
                              const PackageBinding& binding = PackageBinding(), bool rollback = false);
    void DownloadUpdate(const char* url);
    void OnDownloadUpdateResult(bool success, const char* error, const char* filePath);
    void ClientUnpack(const char* filePath);
    void OnClientUnpackResult(bool success, const char* error, const char* folder);
    // The end of a first phase: the next updater runs the second phase.
    void SwitchToNewUpdater();
    bool StepOutOfInstallation();
    void WaitForSecondPhase(HANDLE process);

    // A second phase does not put an older version over a newer one unless
    // the update answer asked for that rollback; throws when it would.
    void RefuseDowngrade();

    // The question of an -update2 over another product.
    bool IsOtherProductInstalled();
    bool AskUpdateOtherProduct();

    // The installation wizard.
    void ShowLicense();
    void OnLicenseDialogResult(int code, bool accepted);
    void ShowChooseFolder();
    void OnChooseFolderDialogResult(int code, const char* folder);
    bool CheckFolderIO(const char* path);
    void ShowPersonalizeChar();
    void OnPersonalizeCharDialogResult(int code, const char* nickname, const char* gender);
    void ShowInstallFinish();
    void OnInstallFinishDialogResult(int code);

    // Changing the installation.
    bool StopProgram();
    void OnStopProgramResult(bool success, const char* error);
    void ApplyUpdate();
    void OnApplyUpdateResult(bool success, const char* error);
    // A delta package did not fit the installation and was rolled back: the
    // full package at url (whose SHA-256 is sha256) is applied instead.
    void OnDeltaMismatch(const char* mismatch, const char* url, const char* sha256);
    // The apply step's end, whatever became of it.
    void UpdaterFinish(bool success, const char* error);
    // The copy failed and -noreboot was given: the files go into another
    // folder. Otherwise the reboot is offered.
    void OnCopyFailed();
    void OfferReboot();
    void InitializeEnvironment();
    void OnInitializeEnvironmentResult(bool success, const char* error);
    void Personalize();
    void OnPersonalizeResult(bool success, const char* message, const char* user, const char* password,
                             int intermediateAccount);
    void ShowInstallDone();
    void OnInstallDoneDialogResult(int code, bool start);
    void StartProgram();
    void RestoreProgram();
    void OnRestoreProgramResult(bool success, const char* error);

    // Removing the installation.
    void ShowUninstallFinish();
    void OnUninstallFinishDialogResult(int code);
    void DeleteFiles();
    void OnDeleteFilesResult(bool success, const char* error);

    // Helpers shared by the steps.
    // Ends the run with the exit value of the outcome it has come to.
    void Quit();
    // The run has come to outcome: the exit value says so when it ends.
    void SetOutcome(RunOutcome outcome) { outcome_ = outcome; }
    // The exit value's outcome when a failure ends the run.
    RunOutcome FailureOutcome() const { return failureOutcome_; }
    bool Ask(const char* key);
    void NoInstallation();
    void NoUpdate();
    void OpenProgress(const char* step, AsyncTask* task, const char* lineKey, const char* detail);
    // Whether the progress dialogs are visible in this run.
    bool ProgressShown() const;
    void CloseProgress(const char* step);
    void ReportProgress(const char* step, int percentage) override;
    void ReportProgress(const char* step, const char* detail) override;
    void SetFileCount(int count) override { fileCount_ = count; }
    void OnPageResult(const char* page, int code, const SList& values) override;
    // Gives up a pending resume after reboot (Cancel on a page or a
    // progress dialog).
    void CancelResume() override;
    // Cancel confirmed on a progress dialog: gives up the resume and ends the
    // run; message objects still queued (a task's result, a report) are
    // dropped unhandled, so none of them starts a further step.
    void CancelRun() override;

    // Resume after a reboot.
    void RegisterResume();
    bool StartOnceRegistryEntry(int count);
    bool CreateRunOnceBatch(SString& path);
    void CleanupResume();
    bool Reboot();
    // The second phase of a new installation, as its copy starts: the
    // pending resume's command learns the chosen folder.
    void CarryFolderIntoResume();

    // One updater at a time: false (after saying so, and with the quit
    // request posted) when another one keeps the mutex.
    bool TakeUpdaterMutex();

    // The start-up's surroundings: the registry, the language tables, the
    // run log and the replace question.
    OptionDefaults ReadDefaults() override;
    void UseLanguage(const SString& lang) override;
    void UseMode(Mode mode) override { SetMode(mode); }
    int AskReplaceInstallation() override;

    void Log(const char* context, const char* text, const char* detail);
    void Log(const char* context, const char* text, int number);

    const Options& GetOptions() const { return options_; }
    const SString& CommandLine() const { return commandLine_; }
    int FileCount() const { return fileCount_; }

private:
    void LogStartup();
    // False when the page was cancelled.
    bool ShowLanguagePage();
    // The command's first step.
    void StartCommand();
    // Starts step.
    void Go(Step step);
    // The step that follows done's outcome in this command; throws when
    // done does not belong to it.
    Step Following(Step done, Outcome outcome) const;
    void Continue(Step done, Outcome outcome) { Go(Following(done, outcome)); }
    // An -update2 over another product: the question, then an installation.
    void UpdateOtherProduct();
    void SetMode(Mode mode);
    void AddDialog(SDialog* dialog);
    SDialog* FindDialog(const char* name) const;
    bool OfferToDialogs(MSG* message);
    SString NextUpdaterFolder() const;
    bool MovedInstallation() const;
    // The time of this successful update, for the client.
    void RecordUpdateTime();
    void RemoveOldInstallation();
    bool FallingBackToFullPackage() const { return !fullSha256_.IsEmpty(); }
    // The apply step rolled back: what ran before the stop runs again.
    void RestartAfterRollback();
    // An apply that a kill or a power cut ended is settled before this run
    // uses the installation.
    void RecoverUnfinishedUpdate();

    int fileCount_ = 0;
    Options options_;
    // The browser extension is to be installed (set at start).
    int installExtension_ = 0;
    HWND window_ = nullptr;
    HINSTANCE instance_ = nullptr;
    HMODULE richEdit_ = nullptr;
    SString commandLine_;
    SList dialogs_;  // open dialogs, newest first
    VantrelControl control_;  // remembers what ran when the client was stopped
    bool runCancelled_ = false;
    // What the exit value tells when the run ends.
    RunOutcome outcome_ = RunOutcome::Done;
    RunOutcome failureOutcome_ = RunOutcome::Failed;
    bool applying_ = false;        // the apply step's task runs
    bool applyCancelled_ = false;  // a Cancel waits for the apply step to undo its work
    UpdaterMutex updaterMutex_;
    // Another updater kept the mutex: the run ends touching nothing.
    bool refused_ = false;
    // Handed over and waited for the second phase, whose resume entries
    // this run no longer touches.
    bool handedOver_ = false;
    // A folder the resume's command carries (a new installation's).
    SString resumeFolder_;
    // The package the download step fetches: the update check's answer, or
    // the full package after a delta that did not fit.
    SString packageUrl_;
    // What the update answer says the package at packageUrl_ is.
    PackageBinding packageBinding_;
    // The downloaded package, unpacked by the next step and deleted once it
    // is unpacked.
    SString downloadedPackage_;
    // Why the apply step's copy failed.
    SString copyError_;
    // Copies into another folder after a failed one; a silent run, whose
    // folder page answers itself, tries one other folder and then gives up.
    int copyRetries_ = 0;
    // The folder an update's files were meant for before a failed copy sent
    // them to another one; empty when the installation did not move.
    SString movedFrom_;
    // After a delta did not fit: the full package's SHA-256, and the delta's
    // folder, whose manifest the full package's result is checked against.
    SString fullSha256_;
    SString deltaSource_;
};

// The one Controller of the process.
Controller& TheController();
