#pragma once
#include "app/CommandLine.h"
#include "app/Options.h"
#include "base/SString.h"

// What the start-up's settings are completed from, and what it tells the rest
// of the program on its way. The Controller reads the registry and shows the
// box; a test plays them.
class StartupSurroundings {
public:
    virtual ~StartupSurroundings() = default;
    // The defaults of the empty settings (build settings, the uninstall entry,
    // the user's language).
    virtual OptionDefaults ReadDefaults() = 0;
    // The user interface speaks lang from here on; an empty or unknown code
    // gives English. Called before anything is asked.
    virtual void UseLanguage(const SString& lang) = 0;
    // The run log writes to this mode's file from here on.
    virtual void UseMode(Mode mode) = 0;
    // "Replace installation?": kAnswerYes, kAnswerNo or kAnswerCancel.
    virtual int AskReplaceInstallation() = 0;
};

// The settings of a run, completed in the start-up's order: assemble the
// command line (kept in commandLine), parse it into options, defaults, the
// language, the command from the file name, the mode so far, the replace
// question, the resolved mode. Quit when the question was cancelled: the run
// ends there, with the settings as far as they got.
ReplaceOutcome CompleteStartupSettings(const char* builtIn, const char* processArguments, const char* modulePath,
                                       StartupSurroundings& surroundings, SString& commandLine, Options& options);
