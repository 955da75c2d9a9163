#pragma once
#include <cstdint>

#include "base/SString.h"

// The command number. Its value appears in log and error texts
// ("invalid mode %d"), so the numbers are fixed.
enum Mode : int32_t {
    ModeNone = 0,             // nothing given; resolved at start
    ModeInstall = 1,          // "-install": check, download, unpack, switch
    ModeInstall2 = 2,         // "-install2": second phase, run by the package's updater
    ModeUpdate = 3,           // "-update"
    ModeUpdate2 = 4,          // "-update2"
    ModeUninstall = 5,        // "-uninstall": confirm, switch to a copy of the installed updater
    ModeUninstall2 = 6,       // "-uninstall2": stop the client, delete files and registry
    ModeRestart = 7,          // "-restart"
    ModeNothingToUpdate = 8,  // resolution only: an update without a known folder
};

// Every setting the run is told from outside. Flags hold 0 or 1.
struct Options {
    Mode mode = ModeNone;
    int32_t info = 0;
    int32_t acceptLicense = 1;  // the licence counts as accepted unless its page says otherwise
    int32_t start = 0;
    int32_t silent = 0;
    int32_t tellUpdate = 0;
    int32_t personalize = 0;
    int32_t createUser = 0;
    int32_t forceLicense = 0;
    int32_t forceProgress = 0;
    int32_t forceLanguage = 0;
    int32_t noReboot = 0;
    int32_t rollback = 0;  // an older version may replace a newer one
    int32_t rightAfterReboot = 0;
    int32_t assistantAutostart = 0;
    int32_t deleteRegistry = 0;
    // The first phase waits for the second one and ends with its exit value
    // (-wait, and every silent run); -nowait ends it at the hand-over.
    int32_t wait = 0;
    int32_t noWait = 0;
    SString version;
    SString lang;
    SString name;
    SString folder;
    SString source;
    SString iref;
    SString theme;
    SString nickname;
    SString gender;
    SString updateUrl;
    SString downloadUrl;
    SString createUserUrl;
    SString loginUrl;
    SString httpIndex;
    int32_t fileCount = 0;
    // The first phase that started this second phase: it is waited for
    // before the run takes the one-updater-at-a-time mutex it still holds.
    int32_t waitProcessId = 0;

    // Cuts text into command-line tokens and applies them on top of the
    // current values: a value option takes the next token whatever it looks
    // like, a later value replaces an earlier one, a flag once set stays set.
    // Unknown tokens and a value option without a value are ignored; names
    // are matched exactly and case-sensitively. Never fails.
    void ParseOptions(const char* text);

    // Whether a first phase waits for its second phase: with -wait or
    // -silent, unless -nowait says otherwise.
    bool WaitsForSecondPhase() const { return !noWait && (wait || silent); }
};
