#pragma once
#include <string>

// The UTF-8 language tables in src/ui/lang, the witness of what a page must
// show: the text of key in <code>.txt as UTF-16, escapes (\r \n \t \\) as
// written; "" when the key is missing.
std::wstring SourceText(const std::string& code, const std::string& key);
