#pragma once
// Built-in language tables, generated at build time from src/ui/lang.
struct LanguagePair { const char* key; const char* text; };
// Every text is UTF-8. pairs: 108 entries then {nullptr, nullptr}
struct BuiltInLanguage { const char* code; const LanguagePair* pairs; };
extern const BuiltInLanguage kBuiltInLanguages[];   // en first, then de es fr it ja pt pl tr zh, then {nullptr, nullptr}
extern const int kLanguagePairCount;                 // 108
struct LanguageDisplayName { const char* code; const char* name; }; // name in UTF-8
extern const LanguageDisplayName kLanguageDisplayNames[]; // de en es fr it ja pl pt tr zh, then {nullptr, nullptr}
