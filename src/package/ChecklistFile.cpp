/*
 * Reads and writes the checklist file's bytes: a mark line selects UTF-8, plain ASCII passes
 * unchanged, and other text converts from ANSI.
 */
#include "package/ChecklistFile.h"

#include <cstring>

#include "base/Utf8Text.h"

namespace {

const char kUtf8Mark[] = "\xEF\xBB\xBF";

bool IsPlainAscii(const char* text) {
    for (; *text; ++text) {
        if (static_cast<unsigned char>(*text) >= 0x80) return false;
    }
    return true;
}

}  // namespace

SString ChecklistFromFile(const SString& bytes) {
    const char* text = bytes.Text();
    if (std::strncmp(text, kUtf8Mark, 3) == 0) {
        text += 3;
        // Drops the line break after the mark, CRLF or LF, so the first entry begins the text.
        if (*text == '\r') ++text;
        if (*text == '\n') ++text;
        return SString(text);
    }
    // ASCII reads the same in both; the conversion would only cost time.
    if (IsPlainAscii(text)) return bytes;
    return Utf8FromAnsi(text);
}

SString ChecklistToFile(const SString& text) {
    if (IsPlainAscii(text.Text())) return text;
    return SString(kUtf8Mark) + "\n" + text;
}
