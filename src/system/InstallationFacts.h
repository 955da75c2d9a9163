#pragma once
#include <cstdint>

#include <windows.h>

#include "base/SString.h"

// What Windows' list of installed programs shows of a per-user installation
// beside its name and version.

// The size of every file below folder, in kilobytes rounded up; 0 for a
// missing folder, 0xFFFFFFFF at most.
uint32_t FolderSizeKb(const char* folder);

// The date as the list expects it: "yyyymmdd".
SString InstallDateText(const SYSTEMTIME& date);
