#pragma once
#include <string>

#include "base/SString.h"

// cmd reads a batch file in the console's code page, which is the OEM code
// page and not the UTF-8 this program carries its texts in: "ü" is 0x81 in
// code page 437. These turn the resume batch's text into the bytes cmd reads
// back as the same characters.

// The form of a path that passes through codePage unchanged: the path
// itself when every character has its own form there, else its short 8.3
// name when that exists and passes. False when neither does (the file does
// not exist, or the volume makes no short names).
bool PathForConsole(const SString& path, unsigned codePage, SString& form);

// command with each double-quoted part that does not pass through codePage
// replaced by PathForConsole of it. False when one of them cannot pass.
bool QuotedPathsForConsole(const SString& command, unsigned codePage, SString& result);

// The bytes of the batch text in codePage. The last line is the command and
// must arrive exactly (false when a character has no form there); the lines
// before it are only shown, and a character without a form there becomes a
// look-alike or "?".
bool EncodeBatchForConsole(const SString& text, unsigned codePage, std::string& bytes);
