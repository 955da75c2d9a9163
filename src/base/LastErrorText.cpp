#include "base/LastErrorText.h"

#include <windows.h>

#include "base/ScopedHandle.h"

namespace {

SString SystemText(DWORD code) {
    char* message = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<char*>(&message), 0, nullptr);
    LocalMemory owner(message);
    SString text;
    if (length == 0 || !message) {
        text.AppendFormat("Error %lu", static_cast<unsigned long>(code));
        return text;
    }
    // System texts end with "\r\n", which would split a failure message.
    while (length > 0 && (message[length - 1] == '\r' || message[length - 1] == '\n' ||
                          message[length - 1] == ' ')) {
        --length;
    }
    text.Assign(message, length);
    return text;
}

}  // namespace

SString LastErrorText() {
    DWORD code = GetLastError();
    SString text = SystemText(code);
    // Freeing the system's text may have touched the last error.
    SetLastError(code);
    return text;
}
