#pragma once
#include "app/Options.h"
#include "base/SString.h"

// The argument text that hands a command over to the second phase: the
// command and the settings the second phase uses, each piece only under its
// condition, every value quoted so that it arrives unchanged. Empty for a
// mode that has no second phase.
SString SecondPhaseArguments(const Options& options, int fileCount);
