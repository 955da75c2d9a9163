#include "package/PackageFolders.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "base/WidePath.h"

namespace {

bool IsFolder(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

SString DefaultTargetFolder(const char* archivePath) {
    // The extension starts at the last dot of the file name part only.
    const char* name = archivePath;
    for (const char* p = archivePath; *p; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    }
    const char* dot = std::strrchr(name, '.');
    SString folder;
    if (dot) {
        folder.Assign(archivePath, static_cast<size_t>(dot - archivePath));
    } else {
        folder.Assign(archivePath);
    }
    return folder;
}

bool EnsureFolder(const char* path) {
    std::wstring wide = WidePath(path);
    return (wide.empty() && *path) ? false : EnsureFolder(wide.c_str());
}

bool EnsureParentFolder(const char* path) {
    std::wstring wide = WidePath(path);
    return (wide.empty() && *path) ? false : EnsureParentFolder(wide.c_str());
}

bool EnsureFolder(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const wchar_t* cut = std::wcsrchr(path, L'\\');
    if (!cut) return true;
    std::wstring parent(path, static_cast<size_t>(cut - path));
    if (!EnsureFolder(parent.c_str())) return false;
    if (CreateDirectoryW(path, nullptr)) return true;
    // A path ending with '\' names the folder its parent step just made, and
    // another writer may have made it meanwhile: what counts is that it is
    // there now.
    return IsFolder(path);
}

bool EnsureParentFolder(const wchar_t* path) {
    const wchar_t* cut = std::wcsrchr(path, L'\\');
    if (!cut) return false;
    std::wstring parent(path, static_cast<size_t>(cut - path));
    return EnsureFolder(parent.c_str());
}
