#pragma once
#include <string>

#include "base/SString.h"

// Inside the program every path and every name is UTF-8 in an SString;
// Windows keeps them in UTF-16. These two are the only crossing: strict both
// ways, so a text that has no exact form in the other encoding gives ""
// (which no call accepts as a path) instead of a '?', a replacement
// character or a best-fit look-alike naming another file.

// The UTF-16 form of a UTF-8 text; empty when text is not valid UTF-8.
std::wstring WidePath(const char* utf8);
// The UTF-8 form of a UTF-16 text; empty when it holds an unpaired
// surrogate (a name no UTF-8 text can give back).
SString Utf8Path(const wchar_t* wide);
SString Utf8Path(const std::wstring& wide);

// A name for a message: each character as it is, an unpaired surrogate as
// its code ("<U+D800>").
SString ShownName(const std::wstring& name);
