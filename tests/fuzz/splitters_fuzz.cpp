// The general line splitter and the token splitters of SString (NextToken,
// SplitAt, the path parts, ReplaceAll), with separators taken from the input.
// Input: a byte n, n line separators, a byte m, m name separators, the text
// (n and m are taken modulo 5; a NUL among the separators ends them).
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "base/SList.h"
#include "base/SString.h"
#include "base/TextParsers.h"

namespace {

// Reads a count byte taken modulo 5, then at most that many of the remaining bytes. For example, a
// count byte of 7 asks for 2 bytes, and only 1 is taken if 1 is left. With no input left, it
// returns "" and consumes nothing.
std::string TakeCounted(const uint8_t*& data, size_t& size) {
    if (size == 0) return std::string();
    size_t count = data[0] % 5;
    ++data;
    --size;
    if (count > size) count = size;
    std::string taken(reinterpret_cast<const char*>(data), count);
    data += count;
    size -= count;
    return taken.c_str();
}

// An empty set matches nothing. Otherwise strcspn stops short of strlen only when some character
// of the set occurs in text.
bool HasAny(const char* text, const std::string& characters) {
    return !characters.empty() && std::strcspn(text, characters.c_str()) != std::strlen(text);
}

// Every parsed name must be free of both separator sets. Its value must hold no line separator and
// must not begin with a name separator.
void CheckLines(const char* text, const std::string& lineSeparators,
                const std::string& nameSeparators) {
    SList list;
    ParseLines(text, list, lineSeparators.c_str(), nameSeparators.c_str());
    for (SNode* node = list.First(); node; node = node->Next()) {
        FUZZ_CHECK(!HasAny(node->Name().Text(), lineSeparators));
        FUZZ_CHECK(!HasAny(node->Name().Text(), nameSeparators));
        FUZZ_CHECK(!HasAny(node->GetValue(), lineSeparators));
        FUZZ_CHECK(!*node->GetValue() || !std::strchr(nameSeparators.c_str(), *node->GetValue()));
    }
}

void CheckTokens(const char* text, const std::string& separators) {
    SString rest(text), token;
    size_t steps = 0;
    const size_t length = std::strlen(text);
    // The walk must end with rest empty, whatever mix of separators the text holds.
    while (rest.NextToken(separators.c_str(), token)) {
        FUZZ_CHECK(!HasAny(token.Text(), separators));
        // Each step consumes at least one character, so the walk ends.
        FUZZ_CHECK(++steps <= length);
        FUZZ_CHECK(rest.Length() < length);
    }
    FUZZ_CHECK(rest.IsEmpty());
}

// SplitAt may fail only on empty text and must then leave head as it was. On success, head holds
// no ch unless ch is NUL, and the two parts never outgrow the text.
void CheckSplitAt(const char* text, char ch) {
    SString rest(text), head("untouched");
    if (!rest.SplitAt(ch, head)) {
        FUZZ_CHECK(!*text && head == "untouched");
        return;
    }
    FUZZ_CHECK(head.Find(ch) < 0 || !ch);
    FUZZ_CHECK(head.Length() + rest.Length() <= std::strlen(text));
}

// The folder must be a prefix of the path and, when present, fill it together with the file name.
// After AddTrailingBackslash, non-empty text ends in a separator.
void CheckPathParts(const char* text) {
    SString path(text);
    SString extension = path.GetExtension();
    SString folder = path.GetFolder();
    SString file = path.GetFileName();
    FUZZ_CHECK(extension.Find('/') < 0 && extension.Find('\\') < 0);
    FUZZ_CHECK(extension.Length() <= path.Length());
    FUZZ_CHECK(folder.IsEmpty() || folder.Length() + file.Length() == path.Length());
    FUZZ_CHECK(std::strncmp(text, folder.Text(), folder.Length()) == 0);
    path.AddTrailingBackslash();
    FUZZ_CHECK(!*text || path.Text()[path.Length() - 1] == '\\' || path.Text()[path.Length() - 1] == '/');
}

void CheckReplaceAll(const char* text, const std::string& find, const std::string& replacement) {
    SString replaced(text);
    int count = replaced.ReplaceAll(find.c_str(), replacement.c_str());
    FUZZ_CHECK(count >= 0);
    if (count == 0) FUZZ_CHECK(replaced == text);
    // For example, "a,b,c" with "," replaced by "::" gives 2 replacements and 5 + 4 - 2 = 7. When
    // find is longer, the size_t terms wrap, but their sum with strlen comes back to the true
    // length.
    const size_t expected = std::strlen(text) + count * replacement.size() - count * find.size();
    FUZZ_CHECK(replaced.Length() == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The order of these reads follows the input layout: line separators, then name separators,
    // then the rest as text.
    const std::string lineSeparators = TakeCounted(data, size);
    const std::string nameSeparators = TakeCounted(data, size);
    const std::string text = InputText(data, size);

    CheckLines(text.c_str(), lineSeparators, nameSeparators);
    CheckTokens(text.c_str(), nameSeparators);
    // SplitAt is given the first name separator, or '=' when there is none.
    CheckSplitAt(text.c_str(), nameSeparators.empty() ? '=' : nameSeparators[0]);
    CheckPathParts(text.c_str());
    CheckReplaceAll(text.c_str(), lineSeparators, nameSeparators);

    SString mid(text.c_str());
    int index = lineSeparators.empty() ? 0 : static_cast<unsigned char>(lineSeparators[0]);
    // index runs from 0 to 255, and count from -64 to 191. For example, a first name separator of
    // ':' (58) gives a count of -6, and Mid must then return nothing.
    int count = nameSeparators.empty() ? 0 : static_cast<unsigned char>(nameSeparators[0]) - 64;
    FUZZ_CHECK(mid.Mid(index, count).Length() <= static_cast<size_t>(count > 0 ? count : 0));
    return 0;
}
