#pragma once
#include "base/SString.h"

// Each hand-over runs the next updater from a folder of its own in the
// temporary folder ("tolvekUpdater.<hex>\Updater.exe"), which also holds
// that run's resume batch: two runs never share a batch file, and a later
// run can tell the folders it may remove by their name.

extern const char kRunFolderPrefix[];  // "tolvekUpdater."

// The temporary folder with a trailing backslash; "" when the system names
// none that fits.
SString GetTempFolder();

// A new run folder's path in the temporary folder (not created), made
// unique by process, thread, time and a random number.
SString MakeRunFolder();

// True when path lies strictly inside folder (both full paths; letter case,
// "/" against "\" and 8.3 short forms do not matter).
bool IsInsideFolder(const char* path, const char* folder);

// True when both name the same file or folder (the same comparison).
bool IsSamePath(const char* first, const char* second);

// True when folder is one the program unpacked a download into: "U" and
// hexadecimal digits (the downloaded package's name without its extension)
// right in the temporary folder. Only such a folder is the program's own to
// empty or remove; a package folder given by hand stays the user's, wherever
// it lies.
bool IsUnpackedDownload(const char* folder);
