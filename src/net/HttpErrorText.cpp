#include <windows.h>
#include <wininet.h>

#include <string>
#include <vector>

#include "base/ScopedHandle.h"
#include "base/Utf8Text.h"
#include "net/CertificateErrors.h"
#include "net/HttpClient.h"

namespace {

// WinINet's own codes; their texts live in WinINet's module, not in the
// system's message table.
bool IsWinInetCode(DWORD code) {
    return code > INTERNET_ERROR_BASE && code <= INTERNET_ERROR_BASE + 175;
}

// One blank in place of each run of line breaks, tabs and blanks, none at
// either end: failure texts are one line.
SString OneLine(const char* text, size_t length) {
    std::string line;
    bool blank = false;
    for (size_t i = 0; i < length && text[i]; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
            blank = !line.empty();
            continue;
        }
        if (blank) line += ' ';
        blank = false;
        line += c;
    }
    return SString(line.c_str());
}

// The text of a code from a module's message table, or from the system's
// when module is null; "" when the table has none. Inserts are ignored: no
// arguments are at hand, and a text that asks for one must not read any.
SString MessageTableText(HMODULE module, DWORD code) {
    DWORD source = module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;
    wchar_t* message = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                      FORMAT_MESSAGE_MAX_WIDTH_MASK | source,
                                  module, code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&message),
                                  0, nullptr);
    LocalMemory owner(message);
    SString text("");
    if (length > 0 && message) {
        const SString utf8 = Utf8FromWide(std::wstring(message, length).c_str());
        text = OneLine(utf8.Text(), utf8.Length());
    }
    return text;
}

SString MessageText(DWORD code) {
    // Plain words for a refused certificate come first: some systems have
    // no text or only a generic one for these.
    if (const char* refusal = CertificateErrorText(code)) return SString(refusal);
    SString text("");
    if (IsWinInetCode(code)) {
        if (HMODULE wininet = GetModuleHandleA("wininet.dll")) text = MessageTableText(wininet, code);
    }
    if (text.IsEmpty()) text = MessageTableText(nullptr, code);
    if (text.IsEmpty()) text.AppendFormat("Error %lu", static_cast<unsigned long>(code));
    return text;
}

// What the server said with the thread's last failed request, as WinINet
// keeps it for an extended error; "" for any other failure, where the kept
// text may be left from an earlier one or not be set at all.
SString LastResponseDetail(DWORD code) {
    if (code != ERROR_INTERNET_EXTENDED_ERROR) return SString("");
    std::vector<char> buffer(1024, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD error = 0;
        // One byte short of the buffer: the text stays terminated whatever
        // is copied.
        DWORD length = static_cast<DWORD>(buffer.size() - 1);
        if (InternetGetLastResponseInfoA(&error, buffer.data(), &length)) {
            if (length > buffer.size() - 1) length = static_cast<DWORD>(buffer.size() - 1);
            return OneLine(buffer.data(), length);
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length < buffer.size() - 1) break;
        buffer.assign(static_cast<size_t>(length) + 2, '\0');
    }
    return SString("");
}

}  // namespace

SString HttpClient::ErrorText(DWORD code) { return ErrorText(code, SString("")); }

SString HttpClient::ErrorText(DWORD code, const SString& detail) {
    SString text;
    text.AppendFormat("%d (%s", static_cast<int>(code), MessageText(code).Text());
    SString extra = OneLine(detail.Text(), detail.Length());
    if (!extra.IsEmpty()) text.AppendFormat("; %s", extra.Text());
    text.Append(")");
    return text;
}

SString HttpClient::LastFailureText() {
    const DWORD code = GetLastError();
    SString text = ErrorText(code, LastResponseDetail(code));
    // The lookups leave errors of their own; the caller's stays.
    SetLastError(code);
    return text;
}
