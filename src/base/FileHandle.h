#pragma once
#include <windows.h>

#include "base/ScopedHandle.h"

// Writes all of bytes. A write that the system cuts short (a full disk takes
// what still fits) goes on with the rest, so the failure that follows carries
// the system's reason instead of none.
inline bool WriteWhole(HANDLE file, const void* bytes, DWORD length) {
    const char* next = static_cast<const char*>(bytes);
    while (length > 0) {
        DWORD written = 0;
        if (!WriteFile(file, next, length, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        next += written;
        length -= written;
    }
    return true;
}
