#include "app/ResumeBatchEncoding.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <vector>

#include "base/WidePath.h"

namespace {

// UTF-8 takes neither flags nor a default-character report, and holds
// every character anyway.
bool ToCodePage(const std::wstring& wide, unsigned codePage, bool exact, std::string& bytes) {
    bytes.clear();
    if (wide.empty()) return true;
    if (wide.size() > INT_MAX) return false;
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = (exact && !utf8) ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL usedDefault = FALSE;
    BOOL* report = utf8 ? nullptr : &usedDefault;
    const int count = static_cast<int>(wide.size());
    int size = WideCharToMultiByte(codePage, flags, wide.data(), count, nullptr, 0, nullptr, report);
    if (size <= 0) return false;
    bytes.assign(static_cast<size_t>(size), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), count, &bytes[0], size, nullptr, report) != size) {
        return false;
    }
    return !(exact && usedDefault);
}

bool PassesThrough(const SString& text, unsigned codePage) {
    std::wstring wide = WidePath(text.Text());
    if (wide.empty()) return text.IsEmpty();
    std::string bytes;
    if (!ToCodePage(wide, codePage, true, bytes)) return false;
    // Best fit is off, but a code page may still map two characters to one
    // byte: only the way back shows that.
    int size = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (size <= 0) return false;
    std::wstring back(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), &back[0], size);
    return back == wide;
}

}  // namespace

namespace {

// The short name of the file or folder at path (the last part only); false
// when it has none that passes, as on a volume that makes no short names,
// where the system answers the long name again.
bool ShortNameForConsole(const SString& path, unsigned codePage, SString& name) {
    std::wstring wide = WidePath(path.Text());
    if (wide.empty()) return false;
    DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (size == 0) return false;
    std::vector<wchar_t> shortPath(size + 1);
    DWORD length = GetShortPathNameW(wide.c_str(), shortPath.data(), size + 1);
    if (length == 0 || length > size) return false;
    std::wstring full(shortPath.data(), length);
    size_t cut = full.find_last_of(L'\\');
    if (cut == std::wstring::npos) return false;
    const SString shortName = Utf8Path(full.substr(cut + 1));
    if (shortName.IsEmpty() || !PassesThrough(shortName, codePage)) return false;
    name = shortName;
    return true;
}

}  // namespace

// Part by part: only the parts the code page cannot hold go by their short
// names, so the rest (the name of an unpacked package, say) stays as it is.
bool PathForConsole(const SString& path, unsigned codePage, SString& form) {
    if (PassesThrough(path, codePage)) {
        form = path;
        return true;
    }
    const char* text = path.Text();
    if (path.Length() > 1 && text[path.Length() - 1] == '\\') {
        SString bare, bareForm;
        bare.Assign(text, path.Length() - 1);
        if (!PathForConsole(bare, codePage, bareForm)) return false;
        form = bareForm + "\\";
        return true;
    }
    const char* cut = std::strrchr(text, '\\');
    if (!cut || cut == text) return false;
    SString parent, name(cut + 1), parentForm, nameForm;
    parent.Assign(text, static_cast<size_t>(cut - text));
    if (!PathForConsole(parent, codePage, parentForm)) return false;
    if (PassesThrough(name, codePage)) {
        nameForm = name;
    } else if (!ShortNameForConsole(path, codePage, nameForm)) {
        return false;
    }
    form = parentForm + "\\" + nameForm;
    return true;
}

bool QuotedPathsForConsole(const SString& command, unsigned codePage, SString& result) {
    SString out;
    const char* text = command.Text();
    while (*text) {
        const char* open = std::strchr(text, '"');
        if (!open) break;
        const char* close = std::strchr(open + 1, '"');
        if (!close) break;
        SString before, quoted, form;
        before.Assign(text, static_cast<size_t>(open + 1 - text));
        quoted.Assign(open + 1, static_cast<size_t>(close - open - 1));
        if (!PathForConsole(quoted, codePage, form)) return false;
        out.Append(before.Text());
        out.Append(form.Text());
        out.Append("\"");
        text = close + 1;
    }
    out.Append(text);
    result = out;
    return true;
}

bool EncodeBatchForConsole(const SString& text, unsigned codePage, std::string& bytes) {
    bytes.clear();
    std::string all(text.Text());
    // The command is the last line; the CR LF that ends it is not part of it.
    size_t end = all.size();
    if (end >= 2 && all.compare(end - 2, 2, "\r\n") == 0) end -= 2;
    size_t lastLine = all.rfind("\r\n", end ? end - 1 : 0);
    lastLine = lastLine == std::string::npos ? 0 : lastLine + 2;
    std::string shown, command;
    if (!ToCodePage(WidePath(all.substr(0, lastLine).c_str()), codePage, false, shown)) return false;
    SString commandText(all.substr(lastLine).c_str());
    if (!PassesThrough(commandText, codePage)) return false;
    if (!ToCodePage(WidePath(commandText.Text()), codePage, true, command)) return false;
    bytes = shown + command;
    return true;
}
