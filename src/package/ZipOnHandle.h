#pragma once
#include <windows.h>

// Opens a ZIP archive (a minizip unzFile) that reads through the given open
// file handle, not by the file's name. The handle stays the caller's and
// must outlive the archive: unzClose leaves it open. Null when the file is
// no ZIP archive or cannot be read.
void* OpenZipOnHandle(HANDLE file);
