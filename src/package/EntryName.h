#pragma once

// Entry names of a ZIP package as the unpacker sees them.

// Turns the archive's '/' separators into '\' in place; true when the name
// then ends with '\', which marks a folder entry.
bool ConvertEntryName(char* name);

// Why a converted entry name must not be unpacked, or null when it may: it
// could land outside the target folder. Refused are names that begin with
// '\' (absolute), that hold a ':' (a drive, or a stream of some other
// file), and names with a component of two or more dots, possibly with
// spaces (Windows drops trailing dots and spaces, so ". . " and "..." can
// act as "..") or a device name ("NUL", "COM1.txt", "aux .dll").
const char* EntryNameRefusal(const char* name);
