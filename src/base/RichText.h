#pragma once
#include <string>

#include "base/SString.h"

// The text as bold rich text, "{\rtf1\ansi \b <text> \b0}", written in
// ASCII alone: every character outside printable ASCII becomes a Unicode
// escape, so a rich-edit control shows it whatever code page the system or
// the text came from; "\", "{" and "}" are escaped, so they show as they are.
SString BoldRichText(const std::u16string& text);
// The same without the bold: for a rich-edit control that would otherwise
// take its text through the ANSI code page.
SString PlainRichText(const std::u16string& text);
