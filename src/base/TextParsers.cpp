#include "base/TextParsers.h"

#include <cstring>
#include <string>
#include <vector>

void ParseNameValueText(const char* text, SList& list) {
    ParseLines(text, list, "\r\n", "=: \t");
}

static void AddLine(const char* line, size_t length, SList& list, const char* nameSeparators) {
    SString whole;
    whole.Assign(line, length);
    const char* text = whole.Text();
    size_t nameLength = (nameSeparators && *nameSeparators) ? std::strcspn(text, nameSeparators)
                                                            : std::strlen(text);
    SNode* node = new SNode();
    if (text[nameLength] == '\0') {
        node->SetName(text);
        node->SetValue("");
    } else {
        SString name;
        name.Assign(text, nameLength);
        node->SetName(name.Text());
        const char* value = text + nameLength;
        node->SetValue(value + std::strspn(value, nameSeparators));
    }
    list.AddTail(node);
}

// A re-entrant split (no strtok state), so two threads may parse at once.
void ParseLines(const char* text, SList& list, const char* lineSeparators,
                const char* nameSeparators) {
    if (!text) return;
    const char* separators = lineSeparators ? lineSeparators : "";
    const char* scan = text;
    for (;;) {
        scan += std::strspn(scan, separators);
        if (*scan == '\0') break;
        size_t length = std::strcspn(scan, separators);
        AddLine(scan, length, list, nameSeparators);
        scan += length;
    }
}

void SplitCommandLine(const char* text, SList& list) {
    if (!text) return;
    std::vector<std::string> tokens;
    bool inQuotes = false;
    bool inToken = false;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        if (c == '"' && inQuotes && p[1] == '"') {
            // A doubled quote inside quotes is one literal quote, so that any
            // value can be passed on quoted and arrive unchanged.
            ++p;
            if (!inToken) tokens.emplace_back();
            inToken = true;
            tokens.back() += c;
        } else if (c == '"') {
            inQuotes = !inQuotes;  // the quote itself is dropped
        } else if (c == ' ' && (!inQuotes || !inToken)) {
            // Outside quotes a space ends the token; inside quotes, before a
            // token's first character, it is skipped and begins none.
            inToken = false;
        } else {
            if (!inToken) tokens.emplace_back();
            inToken = true;
            tokens.back() += c;
        }
    }
    for (const std::string& token : tokens) list.AddTail(new SNode(token.c_str()));
}
