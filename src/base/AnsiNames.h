#pragma once
#include <string>

#include "base/SString.h"

// File names pass between two forms: UTF-16, in which Windows keeps them,
// and the ANSI code page, in which this program carries them (texts, run log,
// checklist, the ANSI file functions). A name may cross only when both forms
// name the same file: otherwise the ANSI form is a look-alike chosen by best
// fit ("a" for "ā", "." for a full-width dot) or holds a '?'.

// The UTF-16 form of an ANSI text; empty when it cannot be converted.
std::wstring WideFromAnsi(const char* text);

// The ANSI form of a UTF-16 name when every character has one that turns
// back into the same character; false otherwise, and ansi is then empty.
bool ExactAnsiName(const std::wstring& name, SString& ansi);

// A name for a message: each character with an exact ANSI form as it is,
// every other one as its code point ("<U+65E5>").
SString ShownName(const std::wstring& name);
