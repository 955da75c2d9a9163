#pragma once
#include <windows.h>

// Opens a package for reading so that, while the handle is open, no other
// opener can write to the file, delete it or rename it (and so replace it
// by another under its name). The signature check and the unpacking read
// through this one handle, so the bytes unpacked are the bytes checked.
// INVALID_HANDLE_VALUE with the system's error when it cannot be opened.
HANDLE OpenPackageFile(const char* path);

// Reads size bytes at offset through the handle; false, with the system's
// error, when they cannot all be read.
bool ReadPackageAt(HANDLE file, ULONGLONG offset, void* buffer, DWORD size);
