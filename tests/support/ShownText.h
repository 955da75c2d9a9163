#pragma once
#include <windows.h>

#include <string>
#include <vector>

// What a window shows, read through the wide functions (also from another
// process): a text read through the ANSI ones would pass the reader's code
// page, which need not hold the language's letters.
namespace shown {

std::wstring Text(HWND window);
std::wstring ItemText(HWND dialog, int controlId);
// The entries of a combo box, in list order.
std::vector<std::wstring> ComboItems(HWND combo);

// The same as UTF-8, the encoding of the language tables.
std::string Utf8(const std::wstring& text);
std::string TextUtf8(HWND window);
std::string ItemTextUtf8(HWND dialog, int controlId);

}  // namespace shown
