/*
 * SString keeps its text in one malloc'd buffer that it owns alone: a string with no buffer reads
 * as "", and capacity_ counts the bytes allocated while used_ counts the bytes in use, terminator
 * included. Assign and Append are the two paths that grow the buffer, and both first copy into a
 * new block before freeing the old one, so their source may point into the string itself. Every
 * other editing method (SplitAt, NextToken, ReplaceAll, the path helpers) works by calling these
 * two. An allocation failure drops the buffer altogether, so the string then reads as "".
 */
#include "base/SString.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/FormatText.h"

SString::SString() = default;

SString::SString(const char* text) { Assign(text); }

SString::SString(const SString& other) { Assign(other.Text()); }

// The moved-from string is left with no buffer and reads as "".
SString::SString(SString&& other) noexcept
    : buffer_(other.buffer_), capacity_(other.capacity_), used_(other.used_) {
    other.buffer_ = nullptr;
    other.capacity_ = other.used_ = 0;
}

SString::SString(int number) { AppendFormat("%d", number); }

SString::~SString() { std::free(buffer_); }

bool SString::Reallocate(size_t capacity, bool keepText) {
    char* fresh = static_cast<char*>(std::malloc(capacity));
    if (!fresh) {
        std::free(buffer_);
        buffer_ = nullptr;
        capacity_ = used_ = 0;
        return false;
    }
    if (keepText && buffer_) {
        std::memcpy(fresh, buffer_, used_);
    } else {
        fresh[0] = '\0';
        used_ = 1;
    }
    std::free(buffer_);
    buffer_ = fresh;
    capacity_ = capacity;
    return true;
}

bool SString::Assign(const char* text) {
    if (!text) {
        std::free(buffer_);
        buffer_ = nullptr;
        capacity_ = used_ = 0;
        return true;
    }
    size_t needed = std::strlen(text) + 1;
    if (needed > capacity_) {
        // The source may lie in our own buffer: copy it before freeing.
        size_t capacity = (capacity_ < 64 && needed <= 64) ? 64 : 2 * needed;
        char* fresh = static_cast<char*>(std::malloc(capacity));
        if (!fresh) {
            Assign(nullptr);
            return false;
        }
        std::memcpy(fresh, text, needed);
        std::free(buffer_);
        buffer_ = fresh;
        capacity_ = capacity;
    } else {
        // memmove, not memcpy: the text fits in place, and it may overlap the buffer, as when
        // SplitAt assigns a tail of itself.
        std::memmove(buffer_, text, needed);
    }
    used_ = needed;
    return true;
}

bool SString::Assign(const char* text, size_t length) {
    if (!text) return Assign(nullptr);
    TerminatedCopy copy(text, length);
    if (!copy.Text()) {
        Assign(nullptr);
        return false;
    }
    return Assign(copy.Text());
}

SString& SString::operator=(const SString& other) {
    if (this != &other) Assign(other.Text());
    return *this;
}

SString& SString::operator=(SString&& other) noexcept {
    if (this != &other) {
        std::free(buffer_);
        buffer_ = other.buffer_;
        capacity_ = other.capacity_;
        used_ = other.used_;
        other.buffer_ = nullptr;
        other.capacity_ = other.used_ = 0;
    }
    return *this;
}

SString& SString::operator=(const char* text) {
    Assign(text);
    return *this;
}

bool SString::Append(const char* text) {
    if (!text) return true;
    return Append(text, text + std::strlen(text));
}

bool SString::Append(const char* begin, const char* end) {
    if (!begin || begin >= end) return true;
    size_t length = static_cast<size_t>(end - begin);
    size_t oldLength = Length();
    size_t needed = oldLength + length + 1;
    // The strict "<" leaves at least one spare byte; when needed equals capacity_, the append
    // reallocates.
    if (needed < capacity_) {
        std::memmove(buffer_ + oldLength, begin, length);
    } else {
        // The source may lie in our own buffer: copy before the old one goes.
        size_t capacity = needed <= 64 ? 64 : 2 * needed;
        char* fresh = static_cast<char*>(std::malloc(capacity));
        if (!fresh) {
            Assign(nullptr);
            return false;
        }
        if (buffer_) std::memcpy(fresh, buffer_, oldLength);
        std::memcpy(fresh + oldLength, begin, length);
        std::free(buffer_);
        buffer_ = fresh;
        capacity_ = capacity;
    }
    buffer_[oldLength + length] = '\0';
    used_ = needed;
    return true;
}

size_t SString::Length() const { return buffer_ ? std::strlen(buffer_) : 0; }

bool SString::Equals(const char* text) const {
    // A null argument compares as "", so an empty or bufferless string equals null.
    return std::strcmp(Text(), text ? text : "") == 0;
}

int SString::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormattedText formatted(format, args, Length());
    va_end(args);
    if (!formatted.Text()) return -1;
    if (!Append(formatted.Text())) return -1;
    return formatted.Count();
}

int SString::Find(char ch) const {
    const char* found = std::strchr(Text(), ch);
    // strchr also finds the terminator, so without "&& ch" Find('\0') would return the length; it
    // returns -1 instead.
    return (found && ch) ? static_cast<int>(found - Text()) : -1;
}

SString SString::Mid(int index, int count) const {
    SString result;
    // When index equals Length(), the result is empty. count is clipped to what remains:
    // "abcdef".Mid(2, 10) takes 4 characters and gives "cdef".
    if (index < 0 || count <= 0 || static_cast<size_t>(index) > Length()) return result;
    const char* start = Text() + index;
    size_t available = std::strlen(start);
    size_t take = static_cast<size_t>(count) < available ? static_cast<size_t>(count) : available;
    result.Append(start, start + take);
    return result;
}

bool SString::StartsWith(const char* prefix) const {
    if (!prefix) return true;
    return std::strncmp(Text(), prefix, std::strlen(prefix)) == 0;
}

bool SString::SplitAt(char ch, SString& out) {
    if (IsEmpty()) return false;
    int at = Find(ch);
    if (at < 0) {
        out.Assign(Text());
        Assign("");
        return true;
    }
    // For "key=value" split at '=', out becomes "key" and this string becomes "value". With no
    // separator, out takes everything and this string becomes "".
    out.Assign(Text(), static_cast<size_t>(at));
    Assign(Text() + at + 1);
    return true;
}

bool SString::NextToken(const char* separators, SString& out) {
    if (IsEmpty()) return false;
    const char* text = Text();
    size_t at = separators ? std::strcspn(text, separators) : std::strlen(text);
    if (text[at] == '\0') {
        out.Assign(text);
        Assign("");
        return true;
    }
    SplitAt(text[at], out);
    // Runs of separators count as one.
    Assign(Text() + std::strspn(Text(), separators));
    return true;
}

int SString::ReplaceAll(const char* find, const char* replacement) {
    if (!find || !*find || IsEmpty()) return 0;
    size_t findLength = std::strlen(find);
    SString result;
    int count = 0;
    const char* scan = Text();
    // The result is built in a separate string, so a replacement that contains find is never
    // scanned again. "a.b.c" with "." replaced by "::" becomes "a::b::c" and returns 2.
    for (const char* hit; (hit = std::strstr(scan, find)) != nullptr; scan = hit + findLength) {
        result.Append(scan, hit);
        result.Append(replacement);
        ++count;
    }
    if (count == 0) return 0;
    result.Append(scan);
    Assign(result.Text());
    return count;
}

void SString::ToLower() {
    if (!buffer_) return;
    for (char* p = buffer_; *p; ++p) {
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    }
}

SString SString::GetExtension() const {
    // Only the last path component is searched for a dot, so a dot in a folder name is never
    // taken. "dir.x/file" gives "", and "dir/file.tar.gz" gives "gz".
    SString rest(*this), component, last;
    while (rest.NextToken("/\\", component)) last = component;
    const char* dot = std::strrchr(last.Text(), '.');
    return dot ? SString(dot + 1) : SString("");
}

// The folder or file part splits at the last '/' when there is one, otherwise
// at the last '\'.
static const char* LastSeparator(const char* text) {
    const char* slash = std::strrchr(text, '/');
    return slash ? slash : std::strrchr(text, '\\');
}

SString SString::GetFolder() const {
    const char* separator = LastSeparator(Text());
    SString result("");
    // The folder keeps its separator: "C:\a\b.txt" gives "C:\a\", and GetFileName gives "b.txt".
    // Without a separator the folder is "".
    if (separator) result.Assign(Text(), static_cast<size_t>(separator - Text() + 1));
    return result;
}

SString SString::GetFileName() const {
    const char* separator = LastSeparator(Text());
    return separator ? SString(separator + 1) : SString("");
}

void SString::AddTrailingBackslash() {
    size_t length = Length();
    if (length == 0) return;
    char last = Text()[length - 1];
    // An empty string stays empty, and a trailing '/' also counts as present.
    if (last != '/' && last != '\\') Append("\\");
}

SString operator+(const SString& left, const SString& right) {
    SString result(left);
    result.Append(right.Text());
    return result;
}

SString operator+(const SString& left, const char* right) {
    SString result(left);
    result.Append(right);
    return result;
}
