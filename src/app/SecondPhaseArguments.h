#pragma once
#include "app/Options.h"
#include "base/SString.h"

// The argument text that hands a command over to the second phase: the
// command with its source folder (quoted, so a folder with spaces survives the
// tokenizer) and the settings the second phase needs, each piece only under
// its condition. Empty for a mode that has no second phase.
SString SecondPhaseArguments(const Options& options, int fileCount);
