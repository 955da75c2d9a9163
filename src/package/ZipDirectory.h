#pragma once
#include <windows.h>

#include "base/SString.h"

// Where a ZIP archive lies in its file and how many entries its central
// directory really holds, read from the end records and a walk over the
// directory itself. minizip trusts the end record's count: entries past it
// would be dropped without a word, and a Zip64 archive behind an installer
// stub would be looked for in the wrong place.
struct ZipDirectory {
    // Bytes in front of the archive (an installer stub, say) that its
    // offsets do not count.
    ULONGLONG start = 0;
    // Where the central directory begins, counted from start.
    ULONGLONG offset = 0;
    // The central headers found by walking the directory by its size.
    ULONGLONG entries = 0;
};

// Reads the directory of the archive in the open file. False with the reason
// in refusal when the file holds no archive that can be read as it says:
// its end records are missing or contradict each other or the directory
// (count, size, position), or it spans several disks.
bool ReadZipDirectory(HANDLE file, ZipDirectory& directory, SString& refusal);
