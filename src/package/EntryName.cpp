#include "package/EntryName.h"

#include <cstring>
#include <initializer_list>

bool ConvertEntryName(char* name) {
    size_t length = 0;
    for (char* p = name; *p; ++p, ++length) {
        if (*p == '/') *p = '\\';
    }
    return length > 0 && name[length - 1] == '\\';
}

namespace {

bool IsParentComponent(const char* begin, const char* end) {
    int dots = 0;
    for (const char* p = begin; p < end; ++p) {
        if (*p == '.') {
            ++dots;
        } else if (*p != ' ') {
            return false;
        }
    }
    return dots >= 2;
}

bool SameLetters(const char* text, const char* upper, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

// Windows opens a device, not a file, for these names in any folder, also
// with an extension or trailing spaces ("nul.txt", "COM1 .log"): a write
// would go to a serial port or nowhere while the unpack reports success.
bool IsDeviceComponent(const char* begin, const char* end) {
    const char* stem = begin;
    while (stem < end && *stem != '.') ++stem;
    while (stem > begin && stem[-1] == ' ') --stem;
    const size_t length = static_cast<size_t>(stem - begin);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (length == std::strlen(device) && SameLetters(begin, device, length)) return true;
    }
    if (length != 4 || !(SameLetters(begin, "COM", 3) || SameLetters(begin, "LPT", 3))) {
        return false;
    }
    // A digit, or a superscript 1, 2 or 3 of the ANSI code page.
    const unsigned char last = static_cast<unsigned char>(begin[3]);
    return (last >= '0' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3;
}

}  // namespace

const char* EntryNameRefusal(const char* name) {
    if (name[0] == '\\') return "it is an absolute path";
    if (std::strchr(name, ':')) return "it names a drive or a stream";
    const char* begin = name;
    for (;;) {
        const char* end = std::strchr(begin, '\\');
        if (!end) end = begin + std::strlen(begin);
        if (IsParentComponent(begin, end)) return "it leads out of the target folder";
        if (IsDeviceComponent(begin, end)) return "it names a device";
        if (!*end) return nullptr;
        begin = end + 1;
    }
}
