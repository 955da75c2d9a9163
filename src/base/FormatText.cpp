#include "base/FormatText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

FormattedText::FormattedText(const char* format, va_list args, size_t minLength) {
    if (!format) format = "";
    va_list attempt;
    va_copy(attempt, args);
    int count = std::vsnprintf(local_, sizeof local_, format, attempt);
    va_end(attempt);
    if (count >= 0 && static_cast<size_t>(count) < sizeof local_) {
        text_ = local_;
        count_ = count;
        return;
    }
    // Too long for the local buffer: double a heap buffer until it fits (a
    // C99 formatter tells the size at once, an older one only "too small").
    size_t size = 2 * (minLength > sizeof local_ ? minLength : sizeof local_);
    if (count >= 0 && static_cast<size_t>(count) + 1 > size) size = static_cast<size_t>(count) + 1;
    for (;;) {
        heap_ = static_cast<char*>(std::malloc(size + 1));
        if (!heap_) return;
        va_copy(attempt, args);
        count = std::vsnprintf(heap_, size, format, attempt);
        va_end(attempt);
        if (count >= 0 && static_cast<size_t>(count) < size) break;
        std::free(heap_);
        heap_ = nullptr;
        if (count < 0 && size > (1u << 30)) return;  // a format error, not a size problem
        size *= 2;
    }
    heap_[size] = '\0';
    text_ = heap_;
    count_ = count;
}

FormattedText::~FormattedText() { std::free(heap_); }

TerminatedCopy::TerminatedCopy(const void* bytes, size_t length) {
    char* target = local_;
    if (length >= sizeof local_) {
        heap_ = static_cast<char*>(std::malloc(length + 1));
        if (!heap_) return;
        target = heap_;
    }
    if (length) std::memcpy(target, bytes, length);
    target[length] = '\0';
    text_ = target;
}

TerminatedCopy::~TerminatedCopy() { std::free(heap_); }
