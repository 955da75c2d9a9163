#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "package/DeltaManifest.h"

// The SHA-256 of what file holds from its start, read in pieces, as 64
// lower-case hex digits; false with the system's error set.
bool FileSha256(HANDLE file, std::string& hex);

// Whether every file of the list is in the installation folder (no trailing
// separator) with its size and SHA-256. False at the first that is not,
// with what was found in mismatch: "<path>: missing", "<path>: N bytes, the
// update has M", "<path>: its content differs from the update's" or
// "<path>: cannot be read: <system text>".
bool CheckInstalledFiles(const std::string& folder, const std::vector<ManifestFile>& files, std::string& mismatch);
