#include "package/DosFileTime.h"

bool SetFileTimeFromDos(const char* path, unsigned long dosDateTime) {
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool set = SetFileTimeFromDos(file, dosDateTime);
    CloseHandle(file);
    return set;
}

bool SetFileTimeFromDos(HANDLE file, unsigned long dosDateTime) {
    FILETIME created, accessed, written, local, universal;
    return GetFileTime(file, &created, &accessed, &written) &&
           DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16),
                                 static_cast<WORD>(dosDateTime & 0xFFFF), &local) &&
           LocalFileTimeToFileTime(&local, &universal) &&
           SetFileTime(file, &universal, &accessed, &universal);
}
