/*
 * Carries out the start-up steps on one Options record: joining built-in and process arguments,
 * filling empty values, taking uninstall from the file name, applying the replace answer and
 * settling the mode.
 */
#include "app/CommandLine.h"

#include <cstring>

SString AssembleCommandLine(const char* builtIn, const char* processArguments) {
    SString line;
    if (builtIn && *builtIn) line.Assign(builtIn);
    // The space is added whenever process arguments exist, even after empty built-in text, so
    // "-silent" alone gives " -silent".
    if (processArguments && *processArguments) {
        line.Append(" ");
        line.Append(processArguments);
    }
    return line;
}

static void FillIfEmpty(SString& value, const SString& fallback) {
    if (value.IsEmpty()) value = fallback;
}

void ApplyDefaults(Options& options, const OptionDefaults& defaults) {
    FillIfEmpty(options.updateUrl, defaults.updateUrl);
    FillIfEmpty(options.folder, defaults.installedFolder);
    FillIfEmpty(options.version, defaults.installedVersion);
    FillIfEmpty(options.createUserUrl, defaults.createUserUrl);
    FillIfEmpty(options.lang, defaults.userLanguage);
}

void ApplyCommandFromFileName(Options& options, const char* modulePath) {
    if (options.mode != ModeNone || !modulePath) return;
    // The last forward slash wins, and a backslash is sought only when none exists;
    // "C:\x\Uninstall.exe" gives "uninstall.exe", which sets uninstall.
    const char* name = std::strrchr(modulePath, '/');
    if (!name) name = std::strrchr(modulePath, '\\');
    SString fileName(name ? name + 1 : modulePath);
    fileName.ToLower();
    if (fileName.StartsWith("uninstall")) options.mode = ModeUninstall;
}

bool ShouldAskReplaceInstallation(const Options& options, const SString& installedFolder) {
    return options.silent == 0 && options.mode == ModeInstall && !installedFolder.IsEmpty();
}

ReplaceOutcome ApplyReplaceInstallationAnswer(Options& options, int answer) {
    if (answer == kAnswerCancel) return ReplaceOutcome::Quit;
    if (answer == kAnswerNo) options.mode = ModeNone;
    return ReplaceOutcome::Continue;
}

void ResolveMode(Options& options) {
    if (options.mode == ModeNone)
        options.mode = options.folder.IsEmpty() ? ModeInstall : ModeUpdate;
    // Only an explicit update reaches this, because the step above picks update only when a folder
    // is set.
    if (options.mode == ModeUpdate && options.folder.IsEmpty())
        options.mode = ModeNothingToUpdate;
    if (options.mode == ModeInstall2)
        options.noReboot = (options.folder.IsEmpty() || options.rightAfterReboot) ? 1 : 0;
}
