/*
 * Reads a language table from the source tree and extracts one key's text. The key is found by the
 * line "key: <key>" followed by a line starting "txt: ", and the UTF-8 text is then converted to
 * UTF-16.
 */
#include "support/LanguageSource.h"

#include <windows.h>

#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"

#ifndef UPDATER_SOURCE_DIR
#error "UPDATER_SOURCE_DIR must name the repository (a compile definition of test_support)"
#endif

std::wstring SourceText(const std::string& code, const std::string& key) {
    std::string path = std::string(UPDATER_SOURCE_DIR) + "/src/ui/lang/" + code + ".txt";
    std::string table = ReadFileBytes(e2e::WindowsPath(path.c_str()));
    // The newlines around the key make it match only as a whole line, so "key: a" does not match a
    // line "key: ab". A key on the file's very first line is not found.
    std::string keyLine = "\nkey: " + key + "\ntxt: ";
    size_t start = table.find(keyLine);
    if (start == std::string::npos) return L"";
    start += keyLine.size();
    // Takes the text up to the next newline. On the last line, find returns npos and substr takes
    // the rest of the file.
    std::string utf8 = table.substr(start, table.find('\n', start) - start);
    // Drops the carriage return left by files with CRLF line ends.
    if (!utf8.empty() && utf8.back() == '\r') utf8.pop_back();
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    // An empty text gives length 0 and so an empty result.
    if (length <= 0) return L"";
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], length);
    return text;
}
