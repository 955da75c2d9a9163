#include "package/PackageFolders.h"

#include <windows.h>

#include <cstring>

namespace {

bool IsFolder(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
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
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const char* cut = std::strrchr(path, '\\');
    if (!cut) return true;
    SString parent;
    parent.Assign(path, static_cast<size_t>(cut - path));
    if (!EnsureFolder(parent.Text())) return false;
    if (CreateDirectoryA(path, nullptr)) return true;
    // A path ending with '\' names the folder its parent step just made, and
    // another writer may have made it meanwhile: what counts is that it is
    // there now.
    return IsFolder(path);
}

bool EnsureParentFolder(const char* path) {
    const char* cut = std::strrchr(path, '\\');
    if (!cut) return false;
    SString parent;
    parent.Assign(path, static_cast<size_t>(cut - path));
    return EnsureFolder(parent.Text());
}
