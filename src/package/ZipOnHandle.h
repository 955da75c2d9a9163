#pragma once
#include <windows.h>

// Opens a ZIP archive (a minizip unzFile) that reads through the given open
// file handle, not by the file's name. The handle stays the caller's and
// must outlive the archive: unzClose leaves it open. Null when the file is
// no ZIP archive or cannot be read.
// The archive begins start bytes into the file: minizip then sees it without
// what lies in front of it (an installer stub), which it finds by itself only
// when the archive is no Zip64 one.
void* OpenZipOnHandle(HANDLE file, ULONGLONG start);
