#include "package/DosFileTime.h"

#include "base/ScopedHandle.h"
#include "base/WideFiles.h"

bool SetFileTimeFromDos(const char* path, unsigned long dosDateTime) {
    FileHandle file(CreateFileU(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.Valid() && SetFileTimeFromDos(file.Get(), dosDateTime);
}

bool SetFileTimeFromDos(HANDLE file, unsigned long dosDateTime) {
    // The last-access time is left alone by passing none, not by reading it
    // first: reading needs read access, which a handle opened for writing
    // only does not have on Windows.
    FILETIME local, universal;
    return DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16),
                                 static_cast<WORD>(dosDateTime & 0xFFFF), &local) &&
           LocalFileTimeToFileTime(&local, &universal) &&
           SetFileTime(file, &universal, nullptr, &universal);
}
