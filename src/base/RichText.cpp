#include "base/RichText.h"

#include <cstdint>

namespace {

void AppendEscaped(SString& rich, char16_t unit) {
    if (unit >= 0x20 && unit <= 0x7e) {
        char c = static_cast<char>(unit);
        if (c == '\\' || c == '{' || c == '}') rich.Append("\\");
        rich.Append(&c, &c + 1);
        return;
    }
    // The format's Unicode escape takes a signed 16-bit number; a reader that
    // does not know it shows the "?" that follows instead. Each half of a
    // surrogate pair is escaped on its own.
    rich.AppendFormat("\\u%d?", static_cast<int>(static_cast<int16_t>(unit)));
}

}  // namespace

SString BoldRichText(const std::u16string& text) {
    SString rich("{\\rtf1\\ansi \\b ");
    for (char16_t unit : text) AppendEscaped(rich, unit);
    rich.Append(" \\b0}");
    return rich;
}

SString PlainRichText(const std::u16string& text) {
    SString rich("{\\rtf1\\ansi ");
    for (char16_t unit : text) AppendEscaped(rich, unit);
    rich.Append("}");
    return rich;
}
