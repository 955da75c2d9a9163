#include "package/EntryPathSet.h"

#include <windows.h>

namespace {

// One part of a path as the file system compares it.
std::wstring Folded(std::wstring part) {
    while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.pop_back();
    if (!part.empty()) CharUpperBuffW(&part[0], static_cast<DWORD>(part.size()));
    return part;
}

}  // namespace

bool EntryPathSet::Add(const std::wstring& name) {
    std::wstring path;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find(L'\\', start);
        const bool last = end == std::wstring::npos;
        const std::wstring part = Folded(name.substr(start, last ? std::wstring::npos : end - start));
        if (last) {
            // A folder entry's name ends with '\': its last part is empty.
            if (!part.empty()) {
                path += part;
                if (folders_.count(path) || !files_.insert(path).second) clash_ = true;
            }
            break;
        }
        path += part;
        if (files_.count(path)) clash_ = true;
        folders_.insert(path);
        path += L'\\';
        start = end + 1;
    }
    return !clash_;
}
