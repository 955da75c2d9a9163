#pragma once
// The rules a nickname must follow before the account is asked for. Free of
// Windows headers: the rules take bytes in and give a verdict out, so they
// can be built natively and fed arbitrary input.

// The language-table key of the first rule the nickname breaks, or null when
// it passes. The nickname is a byte string in the ANSI code page; lengths
// are byte counts. languageSetting is the code of the language in use: in
// "ja" and "zh" the nickname holds double-byte characters, so only the
// number of non-punctuation bytes and the length are checked.
const char* FindNicknameProblem(const char* nickname, const char* languageSetting);

// Throws SException whose message is localize(key) for the first rule the
// nickname breaks; returns when it passes.
void ValidateNickname(const char* nickname, const char* languageSetting, const char* (*localize)(const char* key));
