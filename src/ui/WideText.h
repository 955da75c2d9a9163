#pragma once
#include <windows.h>

#include "base/SString.h"

// Shown texts are UTF-8 (the language tables, and ANSI texts converted when
// they join one). They reach Windows through the wide functions only: the
// ANSI ones would read them in the system's code page, which need not be the
// language's.

void SetWindowUtf8(HWND window, const char* text);
void SetItemUtf8(HWND dialog, int controlId, const char* text);
// The window's text as UTF-8; "" when it is empty or cannot be read.
SString WindowTextUtf8(HWND window);
int MessageBoxUtf8(HWND owner, const char* text, const char* caption, UINT type);
