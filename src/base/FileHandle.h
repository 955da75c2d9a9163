#pragma once
#include <windows.h>

// Owns a file handle, so that no path out of a function leaks it.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE Get() const { return handle_; }
    // Closes the handle held and takes this one.
    void Reset(HANDLE handle) {
        Close();
        handle_ = handle;
    }
    // False when the system could not write out what it still held.
    bool Close() {
        if (!Valid()) return true;
        bool closed = CloseHandle(handle_) != FALSE;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE handle_;
};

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
