#include "ui/NicknameRules.h"

#include <cstring>

#include "base/SException.h"

namespace {

constexpr size_t kMaxNicknameBytes = 50;

bool InRange(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// Space, the printable ASCII characters that are neither letters nor
// digits, and a few high bytes that are signs in Windows-1252 (0x80, 0x8A,
// the single quotes, 0xA1 to 0xBF, the multiplication and division signs).
bool IsPunctuation(unsigned char byte) {
    return byte == ' ' || InRange(byte, 0x21, 0x2F) || InRange(byte, 0x3A, 0x40) || InRange(byte, 0x5B, 0x60) ||
           InRange(byte, 0x7B, 0x7E) || byte == 0x80 || byte == 0x8A || byte == 0x91 || byte == 0x92 ||
           InRange(byte, 0xA1, 0xBF) || byte == 0xD7 || byte == 0xF7;
}

// A lower-case letter or digit, or a Windows-1252 letter the server takes:
// the accented capitals, whose case is not folded, count as they are.
bool IsNormalLetter(unsigned char byte) {
    return InRange(byte, 'a', 'z') || InRange(byte, '0', '9') || InRange(byte, 0xC0, 0xCF) ||
           InRange(byte, 0xD2, 0xD6) || InRange(byte, 0xD8, 0xDD) || InRange(byte, 0xDF, 0xE5) ||
           InRange(byte, 0xE7, 0xEF) || InRange(byte, 0xF1, 0xF6) || InRange(byte, 0xF8, 0xFD);
}

bool IsAllowedSign(unsigned char byte) {
    return byte != 0 && std::strchr("[]!$()+-=|/*_.:@ \\", byte) != nullptr;
}

unsigned char AsciiLower(unsigned char byte) { return InRange(byte, 'A', 'Z') ? byte + ('a' - 'A') : byte; }

const char* DoubleByteProblem(const unsigned char* bytes, size_t length) {
    size_t letters = 0;
    for (size_t i = 0; i < length; ++i) {
        if (!IsPunctuation(bytes[i])) ++letters;
    }
    if (letters < 2) return "Too few normal letters";
    if (length > kMaxNicknameBytes) return "Nickname too long";
    return nullptr;
}

const char* SingleByteProblem(const unsigned char* bytes, size_t length) {
    size_t letters = 0;
    for (size_t i = 0; i < length; ++i) {
        if (IsNormalLetter(AsciiLower(bytes[i]))) ++letters;
    }
    if (letters < 3) return "Too few normal letters";
    if (length > kMaxNicknameBytes) return "Nickname too long";
    for (size_t i = 0; i < length; ++i) {
        unsigned char byte = AsciiLower(bytes[i]);
        if (!IsNormalLetter(byte) && !IsAllowedSign(byte)) return "Bad characters in nickname";
    }
    return nullptr;
}

}  // namespace

const char* FindNicknameProblem(const char* nickname, const char* languageSetting) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(nickname ? nickname : "");
    size_t length = std::strlen(reinterpret_cast<const char*>(bytes));
    const char* language = languageSetting ? languageSetting : "";
    if (std::strcmp(language, "ja") == 0 || std::strcmp(language, "zh") == 0) return DoubleByteProblem(bytes, length);
    return SingleByteProblem(bytes, length);
}

void ValidateNickname(const char* nickname, const char* languageSetting, const char* (*localize)(const char* key)) {
    const char* problem = FindNicknameProblem(nickname, languageSetting);
    if (!problem) return;
    throw SException("%s", localize ? localize(problem) : problem);
}
