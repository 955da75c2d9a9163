/*
 * Path helpers for the deleters, working in UTF-16 after converting with WidePath and converting
 * back with Utf8Path. ResolvedPath opens the path without data access and asks the system for its
 * final path. SamePath and IsPathBelowFolder compare case-insensitively with trailing separators
 * stripped, and IsPathBelowFolder rejects dot components before it compares full paths.
 */
#include "base/FolderDeleterPaths.h"

#include <windows.h>

#include <string>

#include "base/WidePath.h"
#include "base/ScopedHandle.h"

// Paths are compared in UTF-16, where the system folds case the way it
// does for file names.
namespace {

bool SameText(const wchar_t* left, int leftLength, const wchar_t* right, int rightLength) {
    // An ordinal comparison with case ignored. Lengths are passed explicitly, so the strings need
    // not end where the comparison stops.
    return CompareStringOrdinal(left, leftLength, right, rightLength, TRUE) == CSTR_EQUAL;
}

std::wstring FullPath(const std::wstring& path) {
    // The first call returns the needed size including the terminator, and the second returns the
    // length written without it, hence the resize.
    DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return std::wstring();
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(path.c_str(), length, &full[0], nullptr);
    full.resize(length);
    return full;
}

// Keeps at least three characters, so a root such as "C:\" keeps its backslash.
void StripTrailingSeparators(std::wstring& path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
}

bool HasDotComponent(const std::wstring& path) {
    size_t start = 0;
    // Uses <= so that the final component after the last separator is also checked; consecutive
    // separators give empty components, which pass.
    while (start <= path.size()) {
        size_t end = path.find_first_of(L"\\/", start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring component = path.substr(start, end - start);
        if (component == L"." || component == L"..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

SString ResolvedPath(const char* path) {
    std::wstring wide = WidePath(path);
    StripTrailingSeparators(wide);
    // No data access: even a file held open without sharing can be asked
    // where it lies. A link is opened as itself where the system can.
    FileHandle handle(CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.Valid()) return SString();
    // If the size query fails, resolved stays empty.
    DWORD length = GetFinalPathNameByHandleW(handle.Get(), nullptr, 0, 0);
    std::wstring resolved;
    if (length > 0) {
        resolved.assign(length, L'\0');
        length = GetFinalPathNameByHandleW(handle.Get(), &resolved[0], length, 0);
        resolved.resize(length);
    }
    // The system answers in the extended form: "\\?\UNC\server\share" becomes "\\server\share",
    // and "\\?\C:\x" becomes "C:\x".
    if (resolved.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
        resolved = L"\\\\" + resolved.substr(8);
    } else if (resolved.compare(0, 4, L"\\\\?\\") == 0) {
        resolved = resolved.substr(4);
    }
    return Utf8Path(resolved);
}

bool SamePath(const char* left, const char* right) {
    std::wstring a = WidePath(left), b = WidePath(right);
    StripTrailingSeparators(a);
    StripTrailingSeparators(b);
    return SameText(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()));
}

bool IsAbsolutePath(const char* path) {
    auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
    if (letter && path[1] == ':' && isSeparator(path[2])) return true;
    return isSeparator(path[0]) && isSeparator(path[1]);
}

bool IsPathBelowFolder(const char* path, const char* folder, SString& rest, SString& reason) {
    const std::wstring widePath = WidePath(path);
    if (HasDotComponent(widePath)) {
        reason = "it has a \".\" or \"..\" component";
        return false;
    }
    std::wstring full = FullPath(widePath);
    std::wstring base = FullPath(WidePath(folder));
    StripTrailingSeparators(full);
    StripTrailingSeparators(base);
    // The trailing backslash keeps "C:\App" from matching "C:\AppData\x", and the length check
    // that follows demands at least one character after it.
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    const int baseLength = static_cast<int>(base.size());
    if (base.empty() || !IsAbsolutePath(folder) || full.size() <= base.size() ||
        !SameText(full.c_str(), baseLength, base.c_str(), baseLength)) {
        reason = SString("it is not inside ") + folder;
        return false;
    }
    rest = Utf8Path(full.substr(base.size()));
    return true;
}
