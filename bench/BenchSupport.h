#pragma once
// Shared by the benchmark programs: a clock and a test file.
#include <windows.h>

#include <string>
#include <vector>

namespace bench {

const size_t kMegabyte = 1024 * 1024;

// Seconds from the performance counter.
inline double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A file of the given size whose megabytes differ from each other.
inline bool MakeFile(const std::string& path, size_t megabytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::vector<char> block(kMegabyte);
    bool written = true;
    for (size_t m = 0; m < megabytes && written; ++m) {
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 31 + m) & 0xFF);
        DWORD count = 0;
        written = WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &count, nullptr) &&
                  count == block.size();
    }
    CloseHandle(file);
    return written;
}

}  // namespace bench
