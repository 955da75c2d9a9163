/*
 * Implements SString::Escape. Each style maps either to a 256-entry table of per-byte replacements
 * built once, or to a computed writer for masking and identifier form. Rewrite runs any writer
 * twice over the text, first counting bytes and then filling an exactly sized buffer, and assigns
 * the result back. AddQueryParameter uses the query style to append name=value pairs to a URL.
 */
#include "base/Escape.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/SString.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(unsigned char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }

// One replacement per byte value: null copies the byte, "" drops it.
struct ReplacementTable {
    const char* entry[256] = {};
};

// Built once on first use and read-only afterwards, so any thread may escape.
class EscapeTables {
public:
    EscapeTables() {
        for (int byte = 0; byte < 256; ++byte) {
            // Each byte gets its two lowercase hex digits behind a prefix; for example, byte 0x2F
            // gives "%2f", "#2f" and "\2f". The tables point into these arrays.
            MakeHexText(percent_[byte], '%', byte);
            MakeHexText(hash_[byte], '#', byte);
            MakeHexText(backslash_[byte], '\\', byte);
        }

        Set(markup_, '"', "&quot;");
        Set(markup_, '&', "&amp;");
        Set(markup_, '\'', "&apos;");
        Set(markup_, '<', "&lt;");
        Set(markup_, '>', "&gt;");

        Set(markupLines_, '\n', "<br>\n");
        Set(markupLines_, '"', "&quot;");
        Set(markupLines_, '&', "&amp;");
        Set(markupLines_, '<', "&lt;");

        // Starts at 1 so the terminating zero never gets a replacement; bytes 0x80 and above pass
        // unchanged.
        for (int byte = 1; byte < 0x80; ++byte) {
            unsigned char c = static_cast<unsigned char>(byte);
            if (!IsAsciiAlnum(c) && c != '-' && c != '.' && c != '_') hashTable_.entry[byte] = hash_[byte];
        }

        Set(logValue_, '\n', "\\n");
        Set(logValue_, '\r', "\\r");

        // Each pattern entry points at its own two-character text, such as "\(", which stays
        // zero-terminated through the array's zero initialization.
        for (const char* c = "().[]"; *c; ++c) {
            char* text = patternText_[static_cast<unsigned char>(*c)];
            text[0] = '\\';
            text[1] = *c;
            Set(pattern_, *c, text);
        }

        // Unlike the hash table, this covers bytes above 0x7F too, so each byte of a multibyte
        // UTF-8 character becomes its own %xx. The space entry is then overwritten with "+".
        for (int byte = 1; byte < 256; ++byte) {
            unsigned char c = static_cast<unsigned char>(byte);
            if (!IsAsciiAlnum(c) && !std::strchr("!$'()*,-.:;_", c)) urlQuery_.entry[byte] = percent_[byte];
        }
        Set(urlQuery_, ' ', "+");

        Set(lineEnds_, '\n', "\r\n");

        Set(quoted_, '\t', "\\t");
        Set(quoted_, '\n', "\\n");
        // An empty replacement drops the byte, so carriage returns vanish rather than being
        // escaped.
        Set(quoted_, '\r', "");
        Set(quoted_, '\'', "\\'");
        Set(quoted_, '\\', "\\\\");

        Set(richText_, '\n', "\\par \n");
        Set(richText_, '\r', "");
        Set(richText_, '\\', "\\\\");
        Set(richText_, '{', "\\{");
        Set(richText_, '}', "\\}");

        Set(ampersand_, '&', "&amp;");

        Set(cLike_, '\t', "\\t");
        Set(cLike_, '\n', "\\n");
        Set(cLike_, '\r', "");
        Set(cLike_, '\\', "\\\\");

        Set(label_, '&', "&&");

        // Ten reserved characters, each replaced by a backslash and its hex value; for example,
        // "@" becomes "\40".
        for (const char* c = " \"&'/:<>@\\"; *c; ++c) {
            Set(xmppNode_, *c, backslash_[static_cast<unsigned char>(*c)]);
        }
    }

    // Null for the computed styles and for values that name no style.
    const ReplacementTable* ForStyle(int style) const {
        switch (style) {
            case EscapeMarkup: return &markup_;
            case EscapeMarkupLines: return &markupLines_;
            case EscapeHash: return &hashTable_;
            case EscapeLogValue: return &logValue_;
            case EscapePattern: return &pattern_;
            case EscapeUrlQuery: return &urlQuery_;
            case EscapeLineEnds: return &lineEnds_;
            case EscapeQuoted: return &quoted_;
            case EscapeRichText: return &richText_;
            case EscapeAmpersand: return &ampersand_;
            case EscapeCLike: return &cLike_;
            case EscapeLabel: return &label_;
            case EscapeXmppNode: return &xmppNode_;
            default: return nullptr;
        }
    }

private:
    static void Set(ReplacementTable& table, char c, const char* replacement) {
        table.entry[static_cast<unsigned char>(c)] = replacement;
    }
    static void MakeHexText(char* out, char prefix, int byte) {
        out[0] = prefix;
        out[1] = kHexDigits[byte >> 4];
        out[2] = kHexDigits[byte & 15];
        out[3] = '\0';
    }

    char percent_[256][4];
    char hash_[256][4];
    char backslash_[256][4];
    char patternText_[256][3] = {};

    ReplacementTable markup_, markupLines_, hashTable_, logValue_, pattern_, urlQuery_, lineEnds_,
        quoted_, richText_, ampersand_, cLike_, label_, xmppNode_;
};

// A function-local static, constructed on the first call; C++11 makes that initialization
// thread-safe.
const EscapeTables& Tables() {
    static const EscapeTables tables;
    return tables;
}

// Runs the writer twice: once to measure, once into a buffer of exactly that
// size, so no text is too long and nothing grows piecewise.
template <typename Writer>
bool Rewrite(SString& text, Writer write) {
    const unsigned char* source = reinterpret_cast<const unsigned char*>(text.Text());
    size_t length = 0;
    // The first pass gives a null buffer, so Put only adds up lengths; the second pass writes
    // exactly the counted bytes.
    for (size_t i = 0; source[i]; ++i) write(source, i, nullptr, length);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[length + 1]);
    // On allocation failure the text is left unchanged and false is returned.
    if (!buffer) return false;
    size_t used = 0;
    for (size_t i = 0; source[i]; ++i) write(source, i, buffer.get(), used);
    buffer[used] = '\0';
    return text.Assign(buffer.get());
}

void Put(const char* piece, size_t pieceLength, char* out, size_t& used) {
    if (out) std::memcpy(out + used, piece, pieceLength);
    used += pieceLength;
}

// Letters and, after the first position, digits, "-", "." and ":" pass; the
// rest is escaped with "_", so "_" itself doubles.
void WriteIdentifierByte(const unsigned char* source, size_t i, char* out, size_t& used) {
    unsigned char c = source[i];
    char plain[2] = {static_cast<char>(c), '\0'};
    // Example: "1a_b c" becomes "_1a__b_20_c". The leading digit is prefixed, the underscore is
    // doubled and the space is written as its hex code between underscores.
    if (IsAsciiLetter(c) || (i > 0 && (IsAsciiDigit(c) || c == '-' || c == '.' || c == ':'))) {
        Put(plain, 1, out, used);
    } else if (i == 0 && IsAsciiDigit(c)) {
        char prefixed[2] = {'_', static_cast<char>(c)};
        Put(prefixed, 2, out, used);
    } else if (c == '_') {
        Put("__", 2, out, used);
    } else {
        // Covers everything else, including "-", "." and ":" in the first position; only a leading
        // digit gets the shorter "_d" form.
        char escaped[4] = {'_', kHexDigits[c >> 4], kHexDigits[c & 15], '_'};
        Put(escaped, 4, out, used);
    }
}

}  // namespace

bool SString::Escape(int style) {
    // Empty text is left as it is and counts as success.
    if (IsEmpty()) return true;
    // Every byte, including each byte of a multibyte character, becomes one "*".
    if (style == EscapeMask) {
        return Rewrite(*this, [](const unsigned char*, size_t, char* out, size_t& used) {
            Put("*", 1, out, used);
        });
    }
    if (style == EscapeIdentifier) return Rewrite(*this, WriteIdentifierByte);
    const ReplacementTable* table = Tables().ForStyle(style);
    // An unknown style is not an error: the text stays as it is and true is returned.
    if (!table) return true;
    return Rewrite(*this, [table](const unsigned char* source, size_t i, char* out, size_t& used) {
        const char* replacement = table->entry[source[i]];
        if (replacement) {
            Put(replacement, std::strlen(replacement), out, used);
        } else {
            Put(reinterpret_cast<const char*>(source + i), 1, out, used);
        }
    });
}

bool SString::AddQueryParameter(const char* name, const char* value) {
    // A null or empty name or value is rejected without touching the text.
    if (!name || !*name || !value || !*value) return false;
    SString escapedName(name), escapedValue(value);
    if (!escapedName.Escape(EscapeUrlQuery) || !escapedValue.Escape(EscapeUrlQuery)) return false;
    // A "?" anywhere in the text makes this an additional parameter joined with "&"; otherwise the
    // pair opens the query.
    const char* format = Find('?') < 0 ? "?%s=%s" : "&%s=%s";
    return AppendFormat(format, escapedName.Text(), escapedValue.Text()) >= 0;
}
