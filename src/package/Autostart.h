#pragma once
#include "base/SString.h"

// The assistant's logon start: its value of the user's Run key
// (kAssistantRunValue) holds its path in double quotes.

// The entry for an installation folder (without trailing backslash).
SString AssistantAutostartEntry(const char* folder);

// Whether an update writes the entry: when asked to (-assistantautostart),
// or when an entry exists and points elsewhere, so an installation that
// moved keeps its assistant starting. A missing or empty entry stays
// missing unless asked for: the user may have turned the start off.
bool ShouldWriteAutostart(bool requested, const char* current, const char* wanted);
