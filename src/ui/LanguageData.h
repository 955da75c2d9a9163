#pragma once
// Built-in language tables, generated at build time from src/ui/lang.
struct LanguagePair { const char* key; const char* text; };
// pairs: 107 entries then {nullptr, nullptr}; codePage: the Windows code page of the texts
struct BuiltInLanguage { const char* code; const LanguagePair* pairs; int codePage; };
extern const BuiltInLanguage kBuiltInLanguages[];   // en first, then de es fr it ja pt pl tr zh, then {nullptr, nullptr, 0}
extern const int kLanguagePairCount;                 // 107
struct LanguageDisplayName { const char* code; const char* name; }; // name in the code page of its own language
extern const LanguageDisplayName kLanguageDisplayNames[]; // de en es fr it ja pl pt tr zh, then {nullptr, nullptr}
