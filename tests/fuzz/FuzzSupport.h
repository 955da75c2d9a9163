#pragma once
// What every fuzz target shares: the input as a C text (the text code reads
// NUL-terminated texts, so the first NUL ends it, as it would in a loaded file)
// and checks whose failure is a crash the fuzzer keeps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                        \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__,    \
                         #condition);                                                \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

inline std::string InputText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size).c_str();
}

// Cuts text at its first line feed: the head (without it) and the rest.
inline void SplitFirstLine(const std::string& text, std::string& head, std::string& rest) {
    size_t end = text.find('\n');
    head = text.substr(0, end);
    rest = end == std::string::npos ? std::string() : text.substr(end + 1);
}
