/*
 * Converts strictly between the program's UTF-8 texts and Windows' UTF-16, with the error flags
 * set on both calls so that malformed input yields an empty string. ShownName builds a form for
 * messages by converting one character at a time.
 */
#include "base/WidePath.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <cwchar>

std::wstring WidePath(const char* utf8) {
    std::wstring wide;
    if (!utf8 || !*utf8) return wide;
    const size_t length = std::strlen(utf8);
    if (length > INT_MAX) return wide;
    // The explicit length leaves the terminator out, so count is exactly the number of characters
    // and the string needs no trimming.
    const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(length), nullptr, 0);
    if (count <= 0) return wide;
    wide.resize(static_cast<size_t>(count));
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, static_cast<int>(length), &wide[0], count) != count) {
        return std::wstring();
    }
    return wide;
}

SString Utf8Path(const wchar_t* wide) {
    SString utf8;
    if (!wide || !*wide) return utf8;
    const size_t length = std::wcslen(wide);
    // The limit keeps the byte count, at most three bytes per UTF-16 unit, within the int the API
    // takes.
    if (length > INT_MAX / 4) return utf8;
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
    if (size <= 0) return utf8;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, static_cast<int>(length), &bytes[0], size, nullptr,
                            nullptr) != size) {
        return utf8;
    }
    utf8.Assign(bytes.c_str());
    return utf8;
}

SString Utf8Path(const std::wstring& wide) {
    // A NUL inside would cut the name short and name another file.
    if (wide.find(L'\0') != std::wstring::npos) return SString();
    return Utf8Path(wide.c_str());
}

SString ShownName(const std::wstring& name) {
    SString shown;
    for (size_t i = 0; i < name.size();) {
        // A surrogate pair goes through as one character, while a lone half fails Utf8Path and is
        // shown by its code: L"a\xD800b" reads "a<U+D800>b".
        const bool pair = i + 1 < name.size() && IS_HIGH_SURROGATE(name[i]) && IS_LOW_SURROGATE(name[i + 1]);
        const size_t units = pair ? 2 : 1;
        const SString character = Utf8Path(name.substr(i, units));
        if (!character.IsEmpty()) {
            shown.Append(character.Text());
        } else {
            shown.AppendFormat("<U+%04X>", static_cast<unsigned>(name[i]));
        }
        i += units;
    }
    return shown;
}
