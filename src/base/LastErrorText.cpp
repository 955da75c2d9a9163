#include "base/LastErrorText.h"

#include <windows.h>

SString LastErrorText() {
    DWORD code = GetLastError();
    char* message = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<char*>(&message), 0, nullptr);
    SString text;
    if (length == 0 || !message) {
        text.AppendFormat("Error %lu", static_cast<unsigned long>(code));
    } else {
        // System texts end with "\r\n", which would split a failure message.
        while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' ||
                              message[length - 1] == ' ')) {
            --length;
        }
        text.Assign(message, length);
    }
    if (message) LocalFree(message);
    SetLastError(code);
    return text;
}
