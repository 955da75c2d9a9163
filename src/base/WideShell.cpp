/*
 * Wraps process start, shell execution and the system's path queries. Each UTF-8 argument is
 * converted with WidePath and each answer is converted back with Utf8Path, so a text without an
 * exact form gives an error or "". GrowingPath serves the queries that report a length, retrying
 * with a larger buffer.
 */
#include "base/WideShell.h"

#include <shellapi.h>

#include <string>
#include <vector>

#include "base/WidePath.h"

namespace {

// A path buffer that grows until the answer fits (long paths included).
template <typename Call>
SString GrowingPath(Call call) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD length = call(buffer.data(), size);
        if (length == 0) return SString();
        // A length below the buffer size means the whole path fit. Sizes go 261, 522 and so on,
        // doubling up to 33408; a path that still does not fit at that size gives "".
        if (length < size) return Utf8Path(std::wstring(buffer.data(), length));
        if (size >= 32768) return SString();
        buffer.resize(static_cast<size_t>(size) * 2);
    }
}

}  // namespace

SString ProcessArgumentsU() {
    const wchar_t* line = GetCommandLineW();
    if (!line) return SString();
    // The program name ends at its closing quote, or at the first blank;
    // blanks before the arguments are not theirs (as for WinMain).
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        // An unclosed quote runs to the end of the line, so the arguments are "".
        if (*line == L'"') ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return Utf8Path(line);
}

BOOL CreateProcessU(const char* commandLine, const char* folder, PROCESS_INFORMATION* info) {
    std::wstring line = WidePath(commandLine);
    std::wstring start = WidePath(folder);
    // A null or empty folder keeps the caller's current folder; a non-empty folder that fails
    // conversion stops the start.
    if (line.empty() || (folder && *folder && start.empty())) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, which is why it gets the writable buffer of
    // line.
    return CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                          start.empty() ? nullptr : start.c_str(), &startup, info);
}

HINSTANCE ShellExecuteU(const char* verb, const char* file, const char* folder, int show) {
    std::wstring wideVerb = WidePath(verb), wideFile = WidePath(file), wideFolder = WidePath(folder);
    // Only the file is required; a verb or folder that is empty or fails conversion is passed as
    // null.
    if (wideFile.empty()) return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_FNF));
    return ShellExecuteW(nullptr, wideVerb.empty() ? nullptr : wideVerb.c_str(), wideFile.c_str(), nullptr,
                         wideFolder.empty() ? nullptr : wideFolder.c_str(), show);
}

SString ModuleFileNameU(HMODULE module) {
    return GrowingPath([module](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(module, buffer, size); });
}

SString TempPathU() {
    return GrowingPath([](wchar_t* buffer, DWORD size) {
        // The answer counts the terminator only when the buffer was too small.
        const DWORD length = GetTempPathW(size, buffer);
        return length >= size ? size : length;
    });
}

SString PathFromIdListU(PCIDLIST_ABSOLUTE items) {
    wchar_t buffer[MAX_PATH + 1] = {};
    if (!items || !SHGetPathFromIDListW(items, buffer)) return SString();
    return Utf8Path(buffer);
}
