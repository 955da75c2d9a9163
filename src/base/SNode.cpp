/*
 * Gives each node a name and a malloc-owned byte buffer, which SList links through next_. The
 * buffer tracks length_ in use and capacity_ allocated; SetData and SetValue replace it with an
 * exactly sized copy, while Reserve and AppendData grow it with realloc. SetValue stores text with
 * its terminator, SetDataFromString without one, and GetDataAsString adds one back through a copy.
 */
#include "base/SNode.h"

#include <cstdlib>
#include <cstring>

#include "base/FormatText.h"

SNode::SNode() = default;

SNode::SNode(const char* name) : name_(name) {}

SNode::SNode(const char* name, const char* value) : name_(name) { SetValue(value); }

SNode::~SNode() { std::free(data_); }

void SNode::ClearData() {
    std::free(data_);
    data_ = nullptr;
    length_ = capacity_ = 0;
}

bool SNode::SetValue(const char* text) {
    if (!text) {
        ClearData();
        return true;
    }
    // The stored length counts the terminator, so GetValue can hand out data_ directly; "ab"
    // stores 3 bytes.
    return SetData(text, std::strlen(text) + 1);
}

const char* SNode::GetValue() const { return data_ ? data_ : ""; }

bool SNode::SetData(const void* bytes, size_t length) {
    // Copying the buffer onto itself is refused, as ClearData would free the source first.
    if (bytes && bytes == data_) return false;
    ClearData();
    if (!bytes) return false;
    // A zero length leaves the data empty but counts as success.
    if (length == 0) return true;
    data_ = static_cast<char*>(std::malloc(length));
    if (!data_) return false;
    std::memcpy(data_, bytes, length);
    length_ = capacity_ = length;
    return true;
}

bool SNode::Reserve(size_t capacity) {
    if (capacity <= capacity_) return true;
    char* grown = static_cast<char*>(std::realloc(data_, capacity));
    if (!grown) return false;
    data_ = grown;
    capacity_ = capacity;
    return true;
}

bool SNode::AppendData(const void* bytes, size_t length) {
    if (!bytes || length == 0) return false;
    size_t needed = length_ + length;
    if (needed > capacity_) {
        // Growth at least doubles: capacity 10, length 8 and 5 new bytes need 13, giving capacity
        // 20.
        size_t capacity = capacity_ * 2 > needed ? capacity_ * 2 : needed;
        // The source may be our own buffer, which realloc may move.
        if (bytes >= data_ && bytes < data_ + length_) {
            size_t offset = static_cast<const char*>(bytes) - data_;
            if (!Reserve(capacity)) return false;
            bytes = data_ + offset;
        } else if (!Reserve(capacity)) {
            return false;
        }
    }
    std::memmove(data_ + length_, bytes, length);
    length_ = needed;
    return true;
}

void SNode::GetData(size_t* length, const char** pointer) const {
    if (length) *length = length_;
    if (pointer) *pointer = data_;
}

bool SNode::GetDataAsString(SString& out) const {
    // TerminatedCopy adds the NUL that raw data may lack; a null Text() means its allocation
    // failed.
    TerminatedCopy copy(data_, data_ ? length_ : 0);
    if (!copy.Text()) {
        out.Assign(nullptr);
        return false;
    }
    return out.Assign(copy.Text());
}

bool SNode::SetDataFromString(const SString& text) {
    if (text.IsEmpty()) {
        ClearData();
        return true;
    }
    // The terminator is not stored here, so length_ equals the text's length.
    return SetData(text.Text(), text.Length());
}

bool SNode::GetBase64(SString& out) const {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.Assign("");
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data_);
    char quad[5] = {0, 0, 0, 0, 0};
    // Each pass turns three bytes into four characters; a last group of one or two bytes is padded
    // with '=', so 4 bytes give eight characters ending in "==".
    for (size_t i = 0; i < length_; i += 3) {
        size_t left = length_ - i;
        unsigned value = bytes[i] << 16;
        if (left > 1) value |= bytes[i + 1] << 8;
        if (left > 2) value |= bytes[i + 2];
        quad[0] = kAlphabet[(value >> 18) & 63];
        quad[1] = kAlphabet[(value >> 12) & 63];
        quad[2] = left > 1 ? kAlphabet[(value >> 6) & 63] : '=';
        quad[3] = left > 2 ? kAlphabet[value & 63] : '=';
        if (!out.Append(quad)) return false;
    }
    return true;
}

bool SNode::MatchesName(const char* name) const {
    // An unnamed node never matches, not even an empty name.
    return name && !name_.IsEmpty() && std::strcmp(name_.Text(), name) == 0;
}

static char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SNode::MatchesNameNoCase(const char* name) const {
    if (!name || name_.IsEmpty()) return false;
    const char* own = name_.Text();
    // Only ASCII letters are folded; any other byte must match exactly.
    while (*own && AsciiLower(*own) == AsciiLower(*name)) {
        ++own;
        ++name;
    }
    // Both texts must end together, so a mere prefix does not match.
    return *own == '\0' && *name == '\0';
}
