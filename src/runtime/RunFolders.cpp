#include "runtime/RunFolders.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/WidePath.h"
#include "base/WideShell.h"

const char kRunFolderPrefix[] = "tolvekUpdater.";

SString GetTempFolder() {
    SString path = TempPathU();
    if (path.IsEmpty()) return path;
    path.AddTrailingBackslash();
    return path;
}

SString MakeRunFolder() {
    SString folder = GetTempFolder();
    if (folder.IsEmpty()) return folder;
    folder.AppendFormat("%s%x%x%x%x", kRunFolderPrefix, static_cast<unsigned>(GetCurrentProcessId()),
                        static_cast<unsigned>(GetCurrentThreadId()), static_cast<unsigned>(std::time(nullptr)),
                        static_cast<unsigned>(std::rand()));
    return folder;
}

namespace {

// One spelling per place: full, long names, backslashes, no trailing
// backslash, upper case.
std::wstring Comparable(const char* path) {
    std::wstring wide = WidePath(path);
    if (wide.empty()) return wide;
    const DWORD size = 32768;
    std::wstring full(size, L'\0'), longer(size, L'\0');
    DWORD length = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size) return std::wstring();
    full.resize(length);
    // A path that does not exist (any more) keeps the form it was given.
    DWORD longLength = GetLongPathNameW(full.c_str(), &longer[0], size);
    std::wstring result = full;
    if (longLength > 0 && longLength < size) result.assign(longer.c_str(), longLength);
    for (wchar_t& c : result) {
        if (c == L'/') c = L'\\';
    }
    while (result.size() > 3 && result.back() == L'\\') result.pop_back();
    CharUpperBuffW(&result[0], static_cast<DWORD>(result.size()));
    return result;
}

}  // namespace

bool IsInsideFolder(const char* path, const char* folder) {
    std::wstring inner = Comparable(path);
    std::wstring outer = Comparable(folder);
    if (inner.empty() || outer.empty() || inner.size() <= outer.size()) return false;
    if (inner.compare(0, outer.size(), outer) != 0) return false;
    // "C:\Temp2" is not inside "C:\Temp"; a root ("C:\") ends with its own backslash.
    return outer.back() == L'\\' || inner[outer.size()] == L'\\';
}

bool IsSamePath(const char* first, const char* second) {
    std::wstring a = Comparable(first);
    return !a.empty() && a == Comparable(second);
}

namespace {

// The name the program gives a download ("U" and hexadecimal digits, then
// its extension) without the extension.
bool IsDownloadName(const SString& name) {
    const char* text = name.Text();
    if (*text != 'U' || !text[1]) return false;
    for (const char* c = text + 1; *c; ++c) {
        if (!std::isxdigit(static_cast<unsigned char>(*c))) return false;
    }
    return true;
}

}  // namespace

bool IsUnpackedDownload(const char* folder) {
    SString path(folder ? folder : "");
    while (path.Length() > 1 && (path.Text()[path.Length() - 1] == '\\' || path.Text()[path.Length() - 1] == '/')) {
        SString shorter;
        shorter.Assign(path.Text(), path.Length() - 1);
        path = shorter;
    }
    const SString temp = GetTempFolder();
    return !path.IsEmpty() && !temp.IsEmpty() && IsDownloadName(path.GetFileName()) &&
           IsSamePath(path.GetFolder().Text(), temp.Text());
}
