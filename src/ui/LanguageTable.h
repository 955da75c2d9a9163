#pragma once
#include "base/SList.h"
#include "base/SString.h"

// The texts of the language in use: every shown text is looked up by key at
// the moment of use. Texts are UTF-8; they reach Windows as UTF-16 (see
// WideText.h), so every language shows right on every system.
class LanguageTable {
public:
    explicit LanguageTable(const char* code);
    const SString& Code() const { return code_; }
    // The text for key; the key itself when it is missing or its text empty.
    const char* Lookup(const char* key) const;

private:
    SString code_;
    SList texts_;
};

// The current table: built for code on first use; replaced when code is not
// empty and differs from the current table's code. Tables are replaced only
// during start-up, before any task runs.
LanguageTable& GetLanguageTable(const char* code);
// Shorthand for GetLanguageTable("").Lookup(key).
const char* Localize(const char* key);
// The two-letter code of the user's default language, or "".
SString GetUserLanguageCode();
SString LanguageCodeForPrimaryId(int primaryLanguageId);

// The (code, display name) entries the language page offers for a language
// setting, in order; display names in UTF-8.
struct LanguageChoice { const char* code; const char* name; };
int GetLanguageChoices(const char* languageSetting, LanguageChoice* out, int capacity);
