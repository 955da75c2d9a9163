#pragma once
#include <cstdarg>
#include <cstddef>

// Temporaries for formatting and copying: an 8192-byte local buffer, the heap
// only for longer texts. Text() is null when the heap allocation failed.
class FormattedText {
public:
    // Formats like vsnprintf without a length limit. minLength raises the
    // first heap size (AppendFormat passes the string's current length).
    FormattedText(const char* format, va_list args, size_t minLength = 0);
    ~FormattedText();
    FormattedText(const FormattedText&) = delete;
    FormattedText& operator=(const FormattedText&) = delete;

    const char* Text() const { return text_; }
    int Count() const { return count_; }

private:
    char local_[8192];
    char* heap_ = nullptr;
    const char* text_ = nullptr;
    int count_ = 0;
};

class TerminatedCopy {
public:
    TerminatedCopy(const void* bytes, size_t length);
    ~TerminatedCopy();
    TerminatedCopy(const TerminatedCopy&) = delete;
    TerminatedCopy& operator=(const TerminatedCopy&) = delete;

    const char* Text() const { return text_; }

private:
    char local_[8192];
    char* heap_ = nullptr;
    const char* text_ = nullptr;
};
