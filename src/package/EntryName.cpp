#include "package/EntryName.h"

#include <cstring>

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

}  // namespace

const char* EntryNameRefusal(const char* name) {
    if (name[0] == '\\') return "it is an absolute path";
    if (std::strchr(name, ':')) return "it names a drive or a stream";
    const char* begin = name;
    for (;;) {
        const char* end = std::strchr(begin, '\\');
        if (!end) end = begin + std::strlen(begin);
        if (IsParentComponent(begin, end)) return "it leads out of the target folder";
        if (!*end) return nullptr;
        begin = end + 1;
    }
}
