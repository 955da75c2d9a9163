/*
 * Converts file names between UTF-16 and the ANSI code page, and accepts an ANSI form only when
 * converting it back gives the same UTF-16 text. ToAnsi refuses default-character substitution and
 * best fit, and ToWide converts back. ExactAnsi combines both with that comparison; ExactAnsiName
 * applies it to a whole name and ShownName to one character at a time.
 */
#include "base/AnsiNames.h"

#include <windows.h>

#include <climits>
#include <cstdio>

namespace {

// A code page of UTF-8 takes neither flags nor a default-character report;
// a lost character then shows in the way back.
bool AnsiIsUtf8() { return GetACP() == CP_UTF8; }

bool ToAnsi(const wchar_t* text, int count, std::string& ansi) {
    const DWORD flags = AnsiIsUtf8() ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* reportDefault = AnsiIsUtf8() ? nullptr : &usedDefault;
    int size = WideCharToMultiByte(CP_ACP, flags, text, count, nullptr, 0, nullptr, reportDefault);
    // usedDefault is checked after the sizing call too, so a substitution fails before any buffer
    // is allocated.
    if (size <= 0 || usedDefault) return false;
    ansi.assign(static_cast<size_t>(size), '\0');
    return WideCharToMultiByte(CP_ACP, flags, text, count, &ansi[0], size, nullptr,
                               reportDefault) == size &&
           !usedDefault;
}

bool ToWide(const char* text, int count, std::wstring& wide) {
    int size = MultiByteToWideChar(CP_ACP, 0, text, count, nullptr, 0);
    if (size <= 0) return false;
    wide.assign(static_cast<size_t>(size), L'\0');
    return MultiByteToWideChar(CP_ACP, 0, text, count, &wide[0], size) == size;
}

// An empty range succeeds with ansi untouched; a count beyond INT_MAX cannot be passed to the
// Win32 calls.
bool ExactAnsi(const wchar_t* text, size_t count, std::string& ansi) {
    if (count == 0) return true;
    if (count > INT_MAX) return false;
    std::wstring back;
    return ToAnsi(text, static_cast<int>(count), ansi) &&
           ToWide(ansi.data(), static_cast<int>(ansi.size()), back) &&
           back.compare(0, std::wstring::npos, text, count) == 0;
}

}  // namespace

std::wstring WideFromAnsi(const char* text) {
    std::wstring wide;
    if (!text || !*text) return wide;
    if (!ToWide(text, -1, wide)) return std::wstring();
    // With -1 the converted size counts the terminator, so one unit is dropped: "ab" gives size 3,
    // resized to 2.
    wide.resize(wide.size() - 1);  // the terminator
    return wide;
}

bool ExactAnsiName(const std::wstring& name, SString& ansi) {
    ansi.Assign("");
    std::string converted;
    // A NUL would end the ANSI form early, and it would name another file.
    if (name.find(L'\0') != std::wstring::npos) return false;
    if (!ExactAnsi(name.data(), name.size(), converted)) return false;
    return ansi.Assign(converted.c_str());
}

SString ShownName(const std::wstring& name) {
    SString shown;
    for (size_t i = 0; i < name.size();) {
        // A surrogate pair is one character.
        size_t units = (i + 1 < name.size() && IS_HIGH_SURROGATE(name[i]) &&
                        IS_LOW_SURROGATE(name[i + 1]))
                           ? 2
                           : 1;
        std::string ansi;
        // A NUL is never converted, so it shows as <U+0000> instead of ending the text.
        if (name[i] != L'\0' && ExactAnsi(name.data() + i, units, ansi)) {
            shown.Append(ansi.c_str());
        } else {
            // Decodes a surrogate pair to its code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600.
            unsigned code = units == 2 ? 0x10000u + ((name[i] - 0xD800u) << 10) + (name[i + 1] - 0xDC00u)
                                       : static_cast<unsigned>(name[i]);
            shown.AppendFormat("<U+%04X>", code);
        }
        i += units;
    }
    return shown;
}
