#pragma once
#include <cstddef>

// An owned, NUL-terminated 8-bit string in the ANSI code page with value
// semantics. Text() never returns null; a string without buffer reads as "".
// No operation throws: an allocation failure leaves the string empty and makes
// the operation return false.
class SString {
public:
    SString();
    SString(const char* text);  // NOLINT: implicit on purpose, texts convert freely
    SString(const SString& other);
    SString(SString&& other) noexcept;
    explicit SString(int number);
    virtual ~SString();

    // Replaces the whole text; null frees the buffer. text may point into
    // this string's own text.
    virtual bool Assign(const char* text);
    bool Assign(const char* text, size_t length);

    SString& operator=(const SString& other);
    SString& operator=(SString&& other) noexcept;
    SString& operator=(const char* text);

    bool Append(const char* text);
    bool Append(const char* begin, const char* end);
    SString& operator+=(const char* text) { Append(text); return *this; }

    const char* Text() const { return buffer_ ? buffer_ : ""; }
    size_t Length() const;
    bool IsEmpty() const { return !buffer_ || !*buffer_; }

    bool Equals(const char* text) const;
    bool NotEquals(const char* text) const { return !Equals(text); }
    bool operator==(const char* text) const { return Equals(text); }
    bool operator!=(const char* text) const { return !Equals(text); }
    bool operator==(const SString& other) const { return Equals(other.Text()); }
    bool operator!=(const SString& other) const { return !Equals(other.Text()); }

    // printf-style formatting of any length, appended; returns the count of
    // characters produced (negative on a format or allocation failure).
    int AppendFormat(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));

    int Find(char ch) const;
    SString Mid(int index, int count) const;
    bool StartsWith(const char* prefix) const;
    bool NextToken(const char* separators, SString& out);
    bool SplitAt(char ch, SString& out);
    int ReplaceAll(const char* find, const char* replacement);
    void ToLower();

    SString GetExtension() const;
    SString GetFolder() const;
    SString GetFileName() const;
    void AddTrailingBackslash();

    // Escaping and query building (URL and log texts).
    bool Escape(int style);
    bool AddQueryParameter(const char* name, const char* value);

    size_t Capacity() const { return capacity_; }

private:
    bool Reallocate(size_t capacity, bool keepText);

    char* buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t used_ = 0;  // bytes in use including the terminator
};

SString operator+(const SString& left, const SString& right);
SString operator+(const SString& left, const char* right);
