#pragma once
#include <windows.h>

// Sets a file's creation and last-write time from a ZIP entry's DOS date and
// time (date in the high 16 bits, time in the low 16 bits), which are local
// time; the last-access time stays. False when any step fails.
bool SetFileTimeFromDos(const char* path, unsigned long dosDateTime);

// The same on a file already open with write access (read access is not
// needed): the unpacker sets the times before it closes the file it wrote,
// which spares opening it again (a good share of the time on a package of
// many small files).
bool SetFileTimeFromDos(HANDLE file, unsigned long dosDateTime);
