#pragma once
#include <windows.h>

#include <cstdio>

// The file and folder calls of the program, taking UTF-8 paths (see
// WidePath.h) and calling the wide API, so every name Windows can hold
// works whatever the ANSI code page. Each has the arguments and result of
// the Windows call it stands for; a path that is not valid UTF-8 fails the
// call with ERROR_INVALID_NAME.

HANDLE CreateFileU(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flags, HANDLE model);
BOOL DeleteFileU(const char* path);
BOOL MoveFileExU(const char* from, const char* to, DWORD flags);
BOOL RemoveDirectoryU(const char* path);
BOOL CreateDirectoryU(const char* path, SECURITY_ATTRIBUTES* security);
DWORD GetFileAttributesU(const char* path);
BOOL SetFileAttributesU(const char* path, DWORD attributes);
BOOL CopyFileU(const char* from, const char* to, BOOL failIfExists);

// A folder entry with its name in UTF-8. Entries whose names have no UTF-8
// form (an unpaired surrogate, which no program text can name) are passed
// over, as if absent.
struct FindDataU {
    DWORD dwFileAttributes;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    char cFileName[MAX_PATH * 3 + 4];
};
HANDLE FindFirstFileU(const char* pattern, FindDataU* found);
BOOL FindNextFileU(HANDLE search, FindDataU* found);

// The C library's fopen with a UTF-8 path; null when it cannot be opened.
FILE* OpenFileU(const char* path, const char* mode);
