#pragma once
// The native fuzz build's stand-in for the two code-page functions the text
// code calls: only MultiByteToWideChar and WideCharToMultiByte, for UTF-8 and
// an ANSI code page of 1252 (the test prefix's), with the contracts that matter
// to a caller's buffers: a count of -1 takes the terminator along, an output
// count of 0 asks for the size, output that does not fit fails with 0 and
// writes nothing past the count, UTF-8 refuses a default character.
// UTF-16 units are held in wchar_t (four bytes here, two on Windows).
// Differences from Windows that do not touch memory safety: no best-fit
// mapping to 1252 (such characters get the default character), and every
// invalid UTF-8 byte becomes one U+FFFD.
#include <cstddef>
#include <string>

typedef unsigned int UINT;
typedef unsigned long DWORD;
typedef int BOOL;
#define FALSE 0
#define TRUE 1
#define CP_ACP 0
#define CP_UTF8 65001
#define IS_HIGH_SURROGATE(w) ((w) >= 0xD800 && (w) <= 0xDBFF)
#define IS_LOW_SURROGATE(w) ((w) >= 0xDC00 && (w) <= 0xDFFF)

namespace native_shim {

// Code points of the bytes 0x80 to 0x9F in code page 1252; the five bytes
// the code page leaves open map to the control characters of the same value.
inline unsigned Cp1252High(unsigned char byte) {
    static const unsigned short table[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return (byte >= 0x80 && byte <= 0x9F) ? table[byte - 0x80] : byte;
}

// The 1252 byte of a UTF-16 unit; -1 when the code page has none.
inline int Cp1252Byte(unsigned unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<int>(unit);
    for (unsigned byte = 0x80; byte <= 0x9F; ++byte) {
        if (Cp1252High(static_cast<unsigned char>(byte)) == unit) return static_cast<int>(byte);
    }
    return -1;
}

inline void PutUnits(std::u16string& out, unsigned codePoint) {
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
        out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    } else {
        out += static_cast<char16_t>(codePoint);
    }
}

inline std::u16string DecodeUtf8(const unsigned char* text, size_t length) {
    std::u16string out;
    for (size_t i = 0; i < length;) {
        unsigned char lead = text[i];
        size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                     : (lead & 0xF8) == 0xF0 ? 3 : 9;
        unsigned codePoint = extra == 0 ? lead : extra == 1 ? (lead & 0x1Fu)
                           : extra == 2 ? (lead & 0x0Fu) : (lead & 0x07u);
        bool valid = extra <= 3;
        for (size_t k = 1; valid && k <= extra; ++k) {
            if (i + k >= length || (text[i + k] & 0xC0) != 0x80) {
                valid = false;
            } else {
                codePoint = (codePoint << 6) | (text[i + k] & 0x3Fu);
            }
        }
        static const unsigned kSmallest[4] = {0, 0x80, 0x800, 0x10000};
        if (valid && (codePoint < kSmallest[extra] || codePoint > 0x10FFFF ||
                      (codePoint >= 0xD800 && codePoint <= 0xDFFF))) {
            valid = false;
        }
        if (valid) {
            PutUnits(out, codePoint);
            i += extra + 1;
        } else {
            out += static_cast<char16_t>(0xFFFD);
            i += 1;
        }
    }
    return out;
}

inline std::string EncodeUtf8(const wchar_t* units, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        unsigned codePoint = static_cast<unsigned>(units[i]) & 0xFFFF;
        if (IS_HIGH_SURROGATE(codePoint) && i + 1 < count &&
            IS_LOW_SURROGATE(static_cast<unsigned>(units[i + 1]) & 0xFFFF)) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) +
                        ((static_cast<unsigned>(units[i + 1]) & 0xFFFF) - 0xDC00);
            ++i;
        } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
            codePoint = 0xFFFD;  // a lone surrogate
        }
        if (codePoint < 0x80) {
            out += static_cast<char>(codePoint);
        } else if (codePoint < 0x800) {
            out += static_cast<char>(0xC0 | (codePoint >> 6));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            out += static_cast<char>(0xE0 | (codePoint >> 12));
            out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (codePoint >> 18));
            out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (codePoint & 0x3F));
        }
    }
    return out;
}

inline size_t InputLength(const char* text, int count) {
    if (count >= 0) return static_cast<size_t>(count);
    size_t length = 0;
    while (text[length]) ++length;
    return length + 1;  // the terminator is converted too
}

inline size_t InputLength(const wchar_t* text, int count) {
    if (count >= 0) return static_cast<size_t>(count);
    size_t length = 0;
    while (text[length]) ++length;
    return length + 1;
}

}  // namespace native_shim

inline int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int count,
                               wchar_t* out, int outCount) {
    using namespace native_shim;
    if (!text || count == 0 || count < -1 || outCount < 0 || flags != 0) return 0;
    if (codePage != CP_UTF8 && codePage != CP_ACP) return 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t length = InputLength(text, count);
    std::u16string units;
    if (codePage == CP_UTF8) {
        units = DecodeUtf8(bytes, length);
    } else {
        for (size_t i = 0; i < length; ++i) units += static_cast<char16_t>(Cp1252High(bytes[i]));
    }
    if (outCount == 0) return static_cast<int>(units.size());
    if (!out || units.size() > static_cast<size_t>(outCount)) return 0;
    for (size_t i = 0; i < units.size(); ++i) out[i] = static_cast<wchar_t>(units[i]);
    return static_cast<int>(units.size());
}

inline int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* text, int count, char* out,
                               int outCount, const char* defaultChar, BOOL* usedDefault) {
    using namespace native_shim;
    if (!text || count == 0 || count < -1 || outCount < 0 || flags != 0) return 0;
    size_t length = InputLength(text, count);
    std::string bytes;
    if (codePage == CP_UTF8) {
        // UTF-8 has a form for everything: Windows refuses a default character.
        if (defaultChar || usedDefault) return 0;
        bytes = EncodeUtf8(text, length);
    } else if (codePage == CP_ACP) {
        bool defaulted = false;
        for (size_t i = 0; i < length; ++i) {
            int byte = Cp1252Byte(static_cast<unsigned>(text[i]) & 0xFFFF);
            if (byte < 0) {
                defaulted = true;
                bytes += defaultChar ? *defaultChar : '?';
            } else {
                bytes += static_cast<char>(byte);
            }
        }
        if (usedDefault) *usedDefault = defaulted ? TRUE : FALSE;
    } else {
        return 0;
    }
    if (outCount == 0) return static_cast<int>(bytes.size());
    if (!out || bytes.size() > static_cast<size_t>(outCount)) return 0;
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = bytes[i];
    return static_cast<int>(bytes.size());
}
