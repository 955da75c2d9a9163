/*
 * Puts a UTF-8 face on the wide file, folder and search calls. Wide converts each path through
 * WidePath, and an empty result ends the call with a set error before Windows sees it. Searches
 * run the other way: Fill turns each found name back into UTF-8, and FindFirstFileU and
 * FindNextFileU both step through NextNamed past any entry Fill refuses.
 */
#include "base/WideFiles.h"

#include <cstring>
#include <string>

#include "base/WidePath.h"

namespace {

// The wide form of a path, or false (and ERROR_INVALID_NAME) when it has
// none: a call must then fail rather than reach another file.
bool Wide(const char* path, std::wstring& wide) {
    wide = WidePath(path);
    if (!wide.empty()) return true;
    // A null or empty path reports ERROR_PATH_NOT_FOUND; a non-empty path that fails conversion
    // reports ERROR_INVALID_NAME.
    SetLastError(path && *path ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
    return false;
}

bool Fill(const WIN32_FIND_DATAW& entry, FindDataU* found) {
    SString name = Utf8Path(entry.cFileName);
    // The name and its terminator must fit in cFileName, which is 784 bytes, so a 784-byte name is
    // refused; found is left untouched whenever this returns false.
    if (name.IsEmpty() || name.Length() >= sizeof found->cFileName) return false;
    found->dwFileAttributes = entry.dwFileAttributes;
    found->ftLastWriteTime = entry.ftLastWriteTime;
    found->nFileSizeHigh = entry.nFileSizeHigh;
    found->nFileSizeLow = entry.nFileSizeLow;
    std::memcpy(found->cFileName, name.Text(), name.Length() + 1);
    return true;
}

// The next entry from the search that has a UTF-8 name.
BOOL NextNamed(HANDLE search, FindDataU* found) {
    WIN32_FIND_DATAW entry;
    // When the search runs out, FindNextFileW fails and its last error is left for the caller.
    while (FindNextFileW(search, &entry)) {
        if (Fill(entry, found)) return TRUE;
    }
    return FALSE;
}

}  // namespace

HANDLE CreateFileU(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD flags, HANDLE model) {
    std::wstring wide;
    if (!Wide(path, wide)) return INVALID_HANDLE_VALUE;
    return CreateFileW(wide.c_str(), access, share, security, disposition, flags, model);
}

BOOL DeleteFileU(const char* path) {
    std::wstring wide;
    return Wide(path, wide) && DeleteFileW(wide.c_str());
}

BOOL MoveFileExU(const char* from, const char* to, DWORD flags) {
    std::wstring source, target;
    if (!Wide(from, source)) return FALSE;
    // A null destination asks for a deletion at the next start.
    if (!to) return MoveFileExW(source.c_str(), nullptr, flags);
    // A destination that fails conversion fails the move; passing it on as null would instead
    // schedule a deletion.
    return Wide(to, target) && MoveFileExW(source.c_str(), target.c_str(), flags);
}

BOOL RemoveDirectoryU(const char* path) {
    std::wstring wide;
    return Wide(path, wide) && RemoveDirectoryW(wide.c_str());
}

BOOL CreateDirectoryU(const char* path, SECURITY_ATTRIBUTES* security) {
    std::wstring wide;
    return Wide(path, wide) && CreateDirectoryW(wide.c_str(), security);
}

DWORD GetFileAttributesU(const char* path) {
    std::wstring wide;
    return Wide(path, wide) ? GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
}

BOOL SetFileAttributesU(const char* path, DWORD attributes) {
    std::wstring wide;
    return Wide(path, wide) && SetFileAttributesW(wide.c_str(), attributes);
}

BOOL CopyFileU(const char* from, const char* to, BOOL failIfExists) {
    std::wstring source, target;
    return Wide(from, source) && Wide(to, target) && CopyFileW(source.c_str(), target.c_str(), failIfExists);
}

HANDLE FindFirstFileU(const char* pattern, FindDataU* found) {
    std::wstring wide;
    if (!Wide(pattern, wide)) return INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(wide.c_str(), &entry);
    // A failed FindFirstFileW returns as it is, with its own error; a search where Fill accepts no
    // entry is closed and reported as finding nothing.
    if (search == INVALID_HANDLE_VALUE || Fill(entry, found) || NextNamed(search, found)) return search;
    FindClose(search);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL FindNextFileU(HANDLE search, FindDataU* found) { return NextNamed(search, found); }

FILE* OpenFileU(const char* path, const char* mode) {
    std::wstring wide, wideMode;
    if (!Wide(path, wide)) return nullptr;
    // Each mode byte is widened as it stands, which holds for ASCII mode letters such as "rb".
    for (const char* c = mode; c && *c; ++c) wideMode += static_cast<wchar_t>(*c);
    return _wfopen(wide.c_str(), wideMode.c_str());
}
