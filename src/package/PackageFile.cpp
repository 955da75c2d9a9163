#include "package/PackageFile.h"

#include "base/WideFiles.h"

HANDLE OpenPackageFile(const char* path) {
    // Readers may share it; writers, deleters and renamers may not.
    return CreateFileU(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

bool ReadPackageAt(HANDLE file, ULONGLONG offset, void* buffer, DWORD size) {
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // The position rides with each read, so no reader depends on where
        // another left the handle's own position.
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(file, bytes, size, &got, &at)) return false;
        if (got == 0) {
            // The file ended before its size said it would.
            SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        bytes += got;
        offset += got;
        size -= got;
    }
    return true;
}
