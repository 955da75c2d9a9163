#pragma once
#include "app/Options.h"
#include "base/SString.h"

// How the run's settings are completed at start, in the order the Controller
// applies them: assemble, parse, defaults, command from the file name, the
// "Replace installation?" answer, mode resolution. The steps take what they
// would read from the registry or the system as parameters, so they hold no
// state and touch nothing outside the record.

// The built-in arguments come first so that the real command line can replace
// their values (a flag cannot be cleared, though).
SString AssembleCommandLine(const char* builtIn, const char* processArguments);

// What the defaults are filled from. The installed folder and version are the
// uninstall entry's InstallLocation and DisplayVersion ("" when absent); the
// user language is the two-letter code of the user's default language ("" when
// it has no table).
struct OptionDefaults {
    SString updateUrl;
    SString createUserUrl;
    SString installedFolder;
    SString installedVersion;
    SString userLanguage;
};

// Fills every empty one of update URL, folder, version, create-user URL and
// lang. Switching the user interface to the resulting lang is the caller's
// next step.
void ApplyDefaults(Options& options, const OptionDefaults& defaults);

// Without a command, a program file whose name begins with "uninstall" (in
// any case) uninstalls: the uninstall entry and the shortcut start such a
// copy without arguments.
void ApplyCommandFromFileName(Options& options, const char* modulePath);

// Whether to ask "Replace installation?": only a non-silent, explicit
// installation over a folder the uninstall entry names.
bool ShouldAskReplaceInstallation(const Options& options, const SString& installedFolder);

// The answers of the Yes/No/Cancel message box (IDYES, IDNO, IDCANCEL); kept
// here so that option handling needs no Windows header.
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;
constexpr int kAnswerCancel = 2;

enum class ReplaceOutcome { Continue, Quit };

// Yes keeps the installation (mode 1); No clears the mode so that the
// resolution turns the run into an update; Cancel ends the run. Any other
// answer (a box that could not be shown) changes nothing.
ReplaceOutcome ApplyReplaceInstallationAnswer(Options& options, int answer);

// Turns a missing command into install or update, an update without a folder
// into ModeNothingToUpdate, and recomputes the no-reboot flag of the second
// installation phase (a new folder, or a resume, must not offer a reboot).
void ResolveMode(Options& options);
