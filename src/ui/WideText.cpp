/*
 * Passes UTF-8 texts through the wide Windows calls: the setters convert with WideFromUtf8 first,
 * and WindowTextUtf8 converts the text it reads back.
 */
#include "ui/WideText.h"

#include <string>

#include "base/Utf8Text.h"

void SetWindowUtf8(HWND window, const char* text) { SetWindowTextW(window, WideFromUtf8(text).c_str()); }

void SetItemUtf8(HWND dialog, int controlId, const char* text) {
    SetDlgItemTextW(dialog, controlId, WideFromUtf8(text).c_str());
}

SString WindowTextUtf8(HWND window) {
    int length = GetWindowTextLengthW(window);
    if (length <= 0) return SString("");
    // One more character for the terminator; the text is then cut to the count actually read,
    // which can be below length.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int read = GetWindowTextW(window, &text[0], length + 1);
    if (read <= 0) return SString("");
    text.resize(static_cast<size_t>(read));
    return Utf8FromWide(text.c_str());
}

int MessageBoxUtf8(HWND owner, const char* text, const char* caption, UINT type) {
    return MessageBoxW(owner, WideFromUtf8(text).c_str(), WideFromUtf8(caption).c_str(), type);
}
