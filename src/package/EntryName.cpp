#include "package/EntryName.h"

#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Code page 437 is the original IBM PC set that ZIP names are in unless
// flagged as UTF-8.
const UINT kZipLegacyCodePage = 437;

bool IsParentComponent(const std::wstring& name, size_t begin, size_t end) {
    int dots = 0;
    for (size_t i = begin; i < end; ++i) {
        if (name[i] == L'.') {
            ++dots;
        } else if (name[i] != L' ') {
            return false;
        }
    }
    return dots >= 2;
}

bool SameLetters(const wchar_t* text, const char* upper, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        wchar_t c = text[i];
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        if (c != static_cast<wchar_t>(upper[i])) return false;
    }
    return true;
}

// Windows opens a device, not a file, for these names in any folder, also
// with an extension or trailing spaces ("nul.txt", "COM1 .log"): a write
// would go to a serial port or nowhere while the unpack reports success.
bool IsDeviceComponent(const std::wstring& name, size_t begin, size_t end) {
    size_t stem = begin;
    while (stem < end && name[stem] != L'.') ++stem;
    while (stem > begin && name[stem - 1] == L' ') --stem;
    const size_t length = stem - begin;
    const wchar_t* text = name.c_str() + begin;
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (length == std::strlen(device) && SameLetters(text, device, length)) return true;
    }
    if (length != 4 || !(SameLetters(text, "COM", 3) || SameLetters(text, "LPT", 3))) return false;
    // A digit, or a superscript 1, 2 or 3.
    const wchar_t last = text[3];
    return (last >= L'0' && last <= L'9') || last == 0xB9 || last == 0xB2 || last == 0xB3;
}

bool IsPlainAscii(const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
    }
    return true;
}

bool ReadsAsUtf8(const char* bytes, size_t length) {
    return !IsPlainAscii(bytes, length) &&
           MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(length), nullptr, 0) > 0;
}

}  // namespace

const char* DecodeEntryName(const char* bytes, size_t length, bool utf8, std::wstring& name) {
    name.clear();
    if (length == 0) return nullptr;
    if (length > INT_MAX) return "its name is too long";
    // Tools that write UTF-8 without the flag (Debian's zip and jar, for
    // one) are read as other unpackers read them: a name beyond ASCII that
    // is valid UTF-8 is hardly ever meant as code page 437.
    const UINT codePage = utf8 || ReadsAsUtf8(bytes, length) ? CP_UTF8 : kZipLegacyCodePage;
    // Strict UTF-8: an overlong form such as C0 AE for '.' is refused, not
    // read as the character it imitates.
    const DWORD flags = MB_ERR_INVALID_CHARS;
    int size = MultiByteToWideChar(codePage, flags, bytes, static_cast<int>(length), nullptr, 0);
    if (size <= 0) {
        return utf8 ? "its name is flagged as UTF-8 but is not" : "its name cannot be decoded";
    }
    if (static_cast<size_t>(size) > kMaxEntryNameLength) {
        return "its name is longer than 260 characters";
    }
    name.assign(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(codePage, flags, bytes, static_cast<int>(length), &name[0], size);
    for (wchar_t& c : name) {
        if (c == L'/') c = L'\\';
    }
    return nullptr;
}

bool IsFolderEntry(const std::wstring& name) { return !name.empty() && name.back() == L'\\'; }

const char* EntryNameRefusal(const std::wstring& name) {
    if (!name.empty() && name[0] == L'\\') return "it is an absolute path";
    if (name.find(L':') != std::wstring::npos) return "it names a drive or a stream";
    if (name.find(L'\0') != std::wstring::npos) return "its name holds a NUL character";
    size_t begin = 0;
    for (;;) {
        size_t end = name.find(L'\\', begin);
        if (end == std::wstring::npos) end = name.size();
        if (IsParentComponent(name, begin, end)) return "it leads out of the target folder";
        if (IsDeviceComponent(name, begin, end)) return "it names a device";
        if (end == name.size()) return nullptr;
        begin = end + 1;
    }
}

std::string ShownEntryBytes(const char* bytes, size_t length) {
    std::string shown;
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x20 && byte < 0x80) {
            shown += static_cast<char>(byte);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}
