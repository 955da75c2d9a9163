// The escaping styles and the query building on top of them. Input: one byte
// choosing the style, then the text.
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "base/Escape.h"
#include "base/SString.h"

namespace {

// Every style, and values that name none.
const int kStyles[] = {EscapeMarkup,   EscapeMarkupLines, EscapeHash,       EscapeLogValue,
                       EscapePattern,  EscapeUrlQuery,    EscapeLineEnds,   EscapeQuoted,
                       EscapeMask,     EscapeRichText,    EscapeIdentifier, EscapeAmpersand,
                       EscapeCLike,    EscapeLabel,       EscapeXmppNode,   0,
                       EscapeMarkup | EscapeHash,         32768,            -1};

// Tests ASCII letters and digits only, without depending on std::isalnum's locale.
bool IsAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Mask and Identifier return after their own checks, while UrlQuery and LogValue also face the
// general bound at the end.
void CheckEscaped(int style, const char* text, const SString& escaped) {
    const size_t length = std::strlen(text);
    switch (style) {
    case EscapeMask:
        FUZZ_CHECK(escaped.Length() == length);
        // Every output byte is '*': strspn counts the leading stars and must reach the full
        // length.
        FUZZ_CHECK(std::strspn(escaped.Text(), "*") == length);
        return;
    case EscapeIdentifier:
        FUZZ_CHECK(escaped.Length() <= 4 * length);
        for (const char* p = escaped.Text(); *p; ++p) FUZZ_CHECK(IsAlnum(*p) || std::strchr("_-.:", *p));
        return;
    case EscapeUrlQuery:
        for (const char* p = escaped.Text(); *p; ++p) FUZZ_CHECK(IsAlnum(*p) || std::strchr("!$'()*,-.:;_%+", *p));
        break;
    case EscapeLogValue:
        FUZZ_CHECK(!std::strchr(escaped.Text(), '\n') && !std::strchr(escaped.Text(), '\r'));
        break;
    default:
        break;
    }
    // At most six output bytes per input byte, so a 3-byte text may become at most 18 bytes and an
    // empty text must stay empty.
    FUZZ_CHECK(escaped.Length() <= 6 * length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks one of the 19 entries modulo their count, so byte 19 chooses the same
    // style as byte 0.
    const int style = kStyles[data[0] % (sizeof kStyles / sizeof kStyles[0])];
    const std::string text = InputText(data + 1, size - 1);

    SString escaped(text.c_str());
    FUZZ_CHECK(escaped.Escape(style));
    CheckEscaped(style, text.c_str(), escaped);
    // Named means Mask, Identifier or a single set bit no greater than EscapeXmppNode; any other
    // value, such as 0 or -1, must leave the text unchanged.
    const bool named = style == EscapeMask || style == EscapeIdentifier ||
                       (style > 0 && (style & (style - 1)) == 0 && style <= EscapeXmppNode);
    if (!named) FUZZ_CHECK(escaped == text.c_str());

    // The query of the update check and the account request: name and value
    // are the two halves of the text.
    std::string name = text.substr(0, text.size() / 2), value = text.substr(text.size() / 2);
    SString url("http://h/update.php");
    bool added = url.AddQueryParameter(name.c_str(), value.c_str());
    FUZZ_CHECK(added == (!name.empty() && !value.empty()));
    if (added) {
        FUZZ_CHECK(url.StartsWith("http://h/update.php?"));
        // A second parameter with the halves swapped must also be accepted and joined with '&'.
        FUZZ_CHECK(url.AddQueryParameter(value.c_str(), name.c_str()));
        FUZZ_CHECK(std::strchr(url.Text(), '&') != nullptr);
    }
    return 0;
}
