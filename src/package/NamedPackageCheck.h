#pragma once
#include <windows.h>

#include <string>

#include "base/SString.h"

// The full package fetched in place of a delta must be the very one the
// delta's manifest names (its SHA-256, 64 hex digits) and, like every
// package, signed by its publisher. Reads the handle from its start; false
// with the reason in error.
bool VerifyNamedPackage(HANDLE file, const char* zipPath, const std::string& sha256, SString& error);
