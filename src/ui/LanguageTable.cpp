/*
 * Holds one language's texts and chooses language codes. The constructor copies a built-in table's
 * pairs into a list, Lookup returns a text or falls back to the key, and one global table is
 * created or replaced by GetLanguageTable. Localize always reads whichever table is current.
 * GetUserLanguageCode maps the system's primary language id to a code, and GetLanguageChoices
 * lists the codes and display names offered for a setting.
 */
#include "ui/LanguageTable.h"

#include <windows.h>

#include <cstring>
#include <memory>

#include "base/Utf8Text.h"
#include "ui/LanguageData.h"

// A null or empty code becomes "en". An unknown code keeps the English pairs, but Code() still
// returns the code as given.
LanguageTable::LanguageTable(const char* code) : code_(code && *code ? code : "en") {
    const BuiltInLanguage* chosen = kBuiltInLanguages;  // English by default
    // The search starts at the second table, since the first is already the default. A later match
    // would override an earlier one.
    for (const BuiltInLanguage* language = kBuiltInLanguages + 1; language->code; ++language) {
        if (code_.Equals(language->code)) chosen = language;
    }
    // Inserted at the front, so the list holds the pairs in reverse order.
    for (const LanguagePair* pair = chosen->pairs; pair->key; ++pair) {
        texts_.AddHead(new SNode(pair->key, pair->text));
    }
}

const char* LanguageTable::Lookup(const char* key) const {
    SNode* node = texts_.FindByName(key);
    // A missing key or an empty text falls back to the key itself, so an untranslated key is shown
    // as is. A null key gives "".
    if (node && *node->GetValue()) return node->GetValue();
    return key ? key : "";
}

namespace {
std::unique_ptr<LanguageTable> g_table;
}

LanguageTable& GetLanguageTable(const char* code) {
    // The table is replaced only when none exists or a non-empty code differs from the current
    // one. Localize passes "", so it never switches language, and its first call builds English.
    // Replacing destroys the previous table, so references returned earlier must not be kept
    // across a call with a new code.
    bool replace = !g_table || (code && *code && !g_table->Code().Equals(code));
    if (replace) g_table.reset(new LanguageTable(code));
    return *g_table;
}

const char* Localize(const char* key) { return GetLanguageTable("").Lookup(key); }


namespace {
struct LanguageId { int primary; const char* code; };
const LanguageId kUserLanguages[] = {
    {0x36, "af"}, {0x01, "ar"}, {0x2d, "eu"}, {0x23, "be"}, {0x02, "bg"}, {0x03, "ca"},
    {0x04, "zh"}, {0x1a, "hr"}, {0x05, "cs"}, {0x06, "da"}, {0x13, "nl"}, {0x09, "en"},
    {0x25, "et"}, {0x38, "fo"}, {0x0b, "fi"}, {0x0c, "fr"}, {0x07, "de"}, {0x08, "el"},
    {0x0d, "he"}, {0x0e, "hu"}, {0x0f, "is"}, {0x21, "id"}, {0x10, "it"}, {0x11, "ja"},
    {0x12, "ko"}, {0x26, "lv"}, {0x27, "lt"}, {0x14, "no"}, {0x15, "pl"}, {0x16, "pt"},
    {0x18, "ro"}, {0x19, "ru"}, {0x1a, "sr"}, {0x1b, "sk"}, {0x24, "sl"}, {0x0a, "es"},
    {0x1d, "sv"}, {0x1e, "th"}, {0x1f, "tr"}, {0x22, "uk"}, {0x2a, "vi"},
    {0x00, "en"},  // the terminating entry: a neutral id gives English
};
}  // namespace

SString LanguageCodeForPrimaryId(int primaryLanguageId) {
    for (const LanguageId& entry : kUserLanguages) {
        // The first matching entry wins. An id absent from the table gives an empty code, which
        // LanguageTable then turns into English.
        if (entry.primary == primaryLanguageId) return SString(entry.code);
    }
    return SString("");
}

SString GetUserLanguageCode() { return LanguageCodeForPrimaryId(PRIMARYLANGID(GetUserDefaultLangID())); }

static const char* DisplayName(const char* code) {
    for (const LanguageDisplayName* entry = kLanguageDisplayNames; entry->code; ++entry) {
        if (std::strcmp(entry->code, code) == 0) return entry->name;
    }
    // A code without a display-name entry is shown as the code itself.
    return code;
}

int GetLanguageChoices(const char* languageSetting, LanguageChoice* out, int capacity) {
    static const char* const kJapanese[] = {"en", "ja", nullptr};
    static const char* const kChinese[] = {"en", "zh", nullptr};
    static const char* const kPolish[] = {"en", "pl", nullptr};
    static const char* const kTurkish[] = {"de", "en", "es", "fr", "it", "pt", "tr", nullptr};
    static const char* const kDefault[] = {"de", "en", "es", "fr", "it", "pt", nullptr};
    SString setting(languageSetting);
    const char* const* codes = kDefault;
    // "jp" and "ja" both select the Japanese list. Any other setting, including an empty or
    // unknown one, gets the default six codes.
    if (setting == "jp" || setting == "ja") codes = kJapanese;
    else if (setting == "zh") codes = kChinese;
    else if (setting == "pl") codes = kPolish;
    else if (setting == "tr") codes = kTurkish;
    int count = 0;
    // The capacity clamps the count. For example, capacity 3 with the Turkish list yields de, en
    // and es and returns 3.
    for (; codes[count] && count < capacity; ++count) {
        out[count].code = codes[count];
        out[count].name = DisplayName(codes[count]);
    }
    return count;
}
