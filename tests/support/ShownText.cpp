/*
 * Reads the text of a window or of combo box entries through messages sent with a time limit. This
 * works for windows of other processes, and a hung window gives no text and does not block.
 * Results can also be converted from wide text to UTF-8.
 */
#include "support/ShownText.h"

namespace shown {

namespace {
const UINT kLimitMs = 5000;  // a window of a hung process does not hold the test

LRESULT Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR answer = 0;
    // Returns -1 when the message failed or timed out. Callers treat any answer below 1 as no
    // text.
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kLimitMs, &answer)) return -1;
    return static_cast<LRESULT>(answer);
}
}  // namespace

std::wstring Text(HWND window) {
    if (!window) return L"";
    LRESULT length = Ask(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return L"";
    // The buffer has room for one more character, the terminator that WM_GETTEXT writes. The count
    // in the reply then trims the string.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    LRESULT read = Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(read > 0 ? static_cast<size_t>(read) : 0);
    return text;
}

std::wstring ItemText(HWND dialog, int controlId) { return Text(GetDlgItem(dialog, controlId)); }

std::vector<std::wstring> ComboItems(HWND combo) {
    std::vector<std::wstring> items;
    LRESULT count = Ask(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = Ask(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // If an entry's length cannot be read, it still gets a one-character buffer. A failed read
        // leaves an empty entry, so positions still follow list order.
        std::wstring item(length > 0 ? static_cast<size_t>(length) + 1 : 1, L'\0');
        LRESULT read = Ask(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item[0]));
        item.resize(read > 0 ? static_cast<size_t>(read) : 0);
        items.push_back(item);
    }
    return items;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return "";
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], size, nullptr,
                            nullptr);
    }
    return utf8;
}

std::string TextUtf8(HWND window) { return Utf8(Text(window)); }

std::string ItemTextUtf8(HWND dialog, int controlId) { return Utf8(ItemText(dialog, controlId)); }

}  // namespace shown
