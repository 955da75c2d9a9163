#include "base/Utf8Text.h"

#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The byte put in place of a character that has no form in the code page.
constexpr char kNoAnsiForm = static_cast<char>(0xB0);

// A malloc'ed buffer freed on every path; null when the size is out of range
// or memory ran out.
template <typename T>
class Buffer {
public:
    explicit Buffer(size_t count)
        : data_(count > 0 && count <= INT_MAX / sizeof(T)
                    ? static_cast<T*>(std::malloc(count * sizeof(T)))
                    : nullptr),
          count_(static_cast<int>(count)) {}
    ~Buffer() { std::free(data_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    T* Data() const { return data_; }
    int Count() const { return count_; }

private:
    T* data_;
    int count_;
};

// Converts text with its terminator to UTF-16; returns the count of
// characters written including the terminator, 0 on failure.
int ToWide(UINT codePage, const char* text, Buffer<wchar_t>& wide) {
    if (!wide.Data()) return 0;
    return MultiByteToWideChar(codePage, 0, text, -1, wide.Data(), wide.Count());
}

// Each character alone: the ones without an ANSI form become kNoAnsiForm
// instead of the whole text being lost to one unconvertible character.
bool RebuildAnsi(const wchar_t* wide, int count, SString& out) {
    Buffer<char> result(static_cast<size_t>(count) * 4 + 1);
    if (!result.Data()) return false;
    int used = 0;
    for (int i = 0; i < count;) {
        // A surrogate pair is one character.
        int units = (i + 1 < count && IS_HIGH_SURROGATE(wide[i]) && IS_LOW_SURROGATE(wide[i + 1])) ? 2 : 1;
        char converted[8];
        BOOL usedDefault = FALSE;
        int length = WideCharToMultiByte(CP_ACP, 0, wide + i, units, converted, sizeof converted, "X",
                                         &usedDefault);
        if (length <= 0 || usedDefault) {
            result.Data()[used++] = kNoAnsiForm;
        } else {
            std::memcpy(result.Data() + used, converted, static_cast<size_t>(length));
            used += length;
        }
        i += units;
    }
    result.Data()[used] = '\0';
    return out.Assign(result.Data());
}

}  // namespace

SString Utf8Text::GetAnsi() {
    const char* text = utf8_.Text();
    size_t length = std::strlen(text);
    ansi_.Assign("");
    // UTF-8 never needs more UTF-16 characters than it has bytes.
    Buffer<wchar_t> wide(2 * length + 2);
    int wideCount = ToWide(CP_UTF8, text, wide);
    if (wideCount <= 0) return ansi_;
    // Four bytes per character covers every code page, double-byte ones too.
    Buffer<char> ansi(static_cast<size_t>(wideCount) * 4);
    if (!ansi.Data()) return ansi_;
    BOOL usedDefault = FALSE;
    int written = WideCharToMultiByte(CP_ACP, 0, wide.Data(), wideCount, ansi.Data(), ansi.Count(),
                                      "X", &usedDefault);
    if (written <= 0) return ansi_;
    if (!usedDefault) {
        ansi_.Assign(ansi.Data());
    } else {
        RebuildAnsi(wide.Data(), wideCount - 1, ansi_);
    }
    return ansi_;
}

SString Utf8Text::GetUtf8() {
    const char* text = ansi_.Text();
    size_t length = std::strlen(text);
    utf8_.Assign("");
    Buffer<wchar_t> wide(2 * length + 2);
    int wideCount = ToWide(CP_ACP, text, wide);
    if (wideCount <= 0) return utf8_;
    // UTF-8 takes at most three bytes per UTF-16 character.
    Buffer<char> utf8(static_cast<size_t>(wideCount) * 4);
    if (!utf8.Data()) return utf8_;
    int written = WideCharToMultiByte(CP_UTF8, 0, wide.Data(), wideCount, utf8.Data(), utf8.Count(),
                                      nullptr, nullptr);
    if (written > 0) utf8_.Assign(utf8.Data());
    return utf8_;
}

std::wstring WideFromUtf8(const char* text) {
    std::wstring wide;
    if (!text || !*text) return wide;
    int count = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (count <= 1) return wide;
    wide.resize(static_cast<size_t>(count));
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], count) != count) return std::wstring();
    wide.resize(static_cast<size_t>(count) - 1);  // without the terminator
    return wide;
}

SString Utf8FromWide(const wchar_t* text) {
    SString utf8;
    if (!text || !*text) return utf8;
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return utf8;
    Buffer<char> buffer(static_cast<size_t>(size));
    if (!buffer.Data()) return utf8;
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer.Data(), size, nullptr, nullptr) == size) {
        utf8.Assign(buffer.Data());
    }
    return utf8;
}

SString Utf8FromAnsi(const char* text) {
    Utf8Text converted;
    converted.SetAnsi(text ? text : "");
    return converted.GetUtf8();
}

SString AnsiFromUtf8(const char* text) {
    Utf8Text converted;
    converted.SetUtf8(text ? text : "");
    return converted.GetAnsi();
}
