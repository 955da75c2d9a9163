/*
 * Completes a run's settings in one fixed order, reading the defaults and the replace answer from
 * a StartupSurroundings and telling it the language and each mode as it settles.
 */
#include "app/StartupSettings.h"

ReplaceOutcome CompleteStartupSettings(const char* builtIn, const char* processArguments, const char* modulePath,
                                       StartupSurroundings& surroundings, SString& commandLine, Options& options) {
    commandLine = AssembleCommandLine(builtIn, processArguments);
    options.ParseOptions(commandLine.Text());
    const OptionDefaults defaults = surroundings.ReadDefaults();
    ApplyDefaults(options, defaults);
    surroundings.UseLanguage(options.lang);
    ApplyCommandFromFileName(options, modulePath);
    surroundings.UseMode(options.mode);
    // Asked only when ShouldAskReplaceInstallation agrees; any answer but Quit falls through to
    // ResolveMode.
    if (ShouldAskReplaceInstallation(options, defaults.installedFolder) &&
        ApplyReplaceInstallationAnswer(options, surroundings.AskReplaceInstallation()) == ReplaceOutcome::Quit) {
        return ReplaceOutcome::Quit;
    }
    ResolveMode(options);
    surroundings.UseMode(options.mode);
    return ReplaceOutcome::Continue;
}
