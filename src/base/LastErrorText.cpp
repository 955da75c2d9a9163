#include "base/LastErrorText.h"

#include <windows.h>

#include <string>

#include "base/ScopedHandle.h"
#include "base/Utf8Text.h"

namespace {

SString SystemText(DWORD code) {
    // In UTF-16, as every text of the program is UTF-8: the user's language
    // need not fit the ANSI code page.
    wchar_t* message = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    LocalMemory owner(message);
    SString text;
    if (length == 0 || !message) {
        text.AppendFormat("Error %lu", static_cast<unsigned long>(code));
        return text;
    }
    // System texts end with "\r\n", which would split a failure message.
    while (length > 0 && (message[length - 1] == L'\r' || message[length - 1] == L'\n' ||
                          message[length - 1] == L' ')) {
        --length;
    }
    return Utf8FromWide(std::wstring(message, length).c_str());
}

}  // namespace

SString LastErrorText() {
    DWORD code = GetLastError();
    SString text = SystemText(code);
    // Freeing the system's text may have touched the last error.
    SetLastError(code);
    return text;
}
