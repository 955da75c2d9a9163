#pragma once
#include <cstddef>
#include <string>

// Entry names of a ZIP package as the unpacker sees them.

// The entry's general-purpose flag that says its name is UTF-8. Without it
// a name that is valid UTF-8 and not plain ASCII is read as UTF-8 too (as
// Debian's zip writes it); any other is in code page 437, as older tools
// wrote it.
const unsigned kUtf8NameFlag = 1u << 11;

// The longest name unpacked, in UTF-16 characters.
const size_t kMaxEntryNameLength = 260;

// Decodes the name's bytes by those rules into UTF-16 and turns the
// archive's '/' separators into '\'. Null when that worked, else why the
// entry must not be unpacked: bytes that are not UTF-8 although the flag says
// so, or a name longer than kMaxEntryNameLength.
const char* DecodeEntryName(const char* bytes, size_t length, bool utf8, std::wstring& name);

// A decoded name that ends with '\' marks a folder entry.
bool IsFolderEntry(const std::wstring& name);

// Why a decoded entry name must not be unpacked, or null when it may: it
// could land outside the target folder or name another file. Refused are
// names that begin with '\' (absolute), that hold a ':' (a drive, or a
// stream of some other file), that hold a NUL (the name would end there),
// and names with a component of two or more dots, possibly with spaces
// (Windows drops trailing dots and spaces, so ". . " and "..." can act as
// "..").
const char* EntryNameRefusal(const std::wstring& name);

// The raw bytes of a name that could not be decoded, for a message: ASCII
// as it is, every other byte as "\xC0".
std::string ShownEntryBytes(const char* bytes, size_t length);
