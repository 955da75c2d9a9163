#pragma once
#include <windows.h>
#include <shlobj.h>

#include "base/SString.h"

// The path of a known folder, without a trailing backslash; the folder need
// not exist yet. "" when the system does not know the folder or its path has
// no exact ANSI form.
// Where the shell names no path for a folder whose definition it holds (Wine
// answers so for the user's own programs folder), the path is the one the
// definition gives: its parent folder's path and its relative path.
SString GetKnownFolderPath(REFKNOWNFOLDERID id);
