#include "ui/ProductFolder.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr char kProductFolder[] = "tolvek";

bool EndsWith(const SString& text, const char* ending) {
    size_t length = text.Length();
    size_t endingLength = std::strlen(ending);
    return length >= endingLength && std::strcmp(text.Text() + length - endingLength, ending) == 0;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// ASCII letters in lower case, backslashes only, no trailing separator.
std::string Comparable(const char* path) {
    std::string key(path ? path : "");
    while (!key.empty() && IsSeparator(key.back())) key.pop_back();
    for (char& c : key) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// The UTF-16 characters of a UTF-8 text, as Windows counts a path: one for
// each character, two for one beyond the Basic Multilingual Plane.
size_t Utf16Length(const std::string& utf8) {
    size_t length = 0;
    for (char c : utf8) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++length;  // not a continuation byte
        if (byte >= 0xF0) ++length;           // the lead byte of a surrogate pair
    }
    return length;
}

enum class PathKind { Relative, Root, Folder };

// key is a Comparable path: "c:" is a drive's root, "c:\x" a folder on it;
// "\\server\share" a share's root, "\\server\share\x" a folder on it.
// Anything else ("c:x", "\x", "x", a device path) depends on the current
// folder or is no folder at all.
PathKind KindOf(const std::string& key) {
    if (key.size() >= 2 && std::isalpha(static_cast<unsigned char>(key[0])) && key[1] == ':') {
        if (key.size() == 2) return PathKind::Root;
        return key[2] == '\\' ? PathKind::Folder : PathKind::Relative;
    }
    if (key.compare(0, 2, "\\\\") != 0) return PathKind::Relative;
    const size_t serverEnd = key.find('\\', 2);
    if (serverEnd == std::string::npos || serverEnd == 2 || key.compare(2, 2, "?\\") == 0 ||
        key.compare(2, 2, ".\\") == 0) {
        return PathKind::Relative;
    }
    const size_t shareEnd = key.find('\\', serverEnd + 1);
    if (shareEnd == serverEnd + 1) return PathKind::Relative;
    return shareEnd == std::string::npos ? PathKind::Root : PathKind::Folder;
}

}  // namespace

SString WithProductFolder(const char* pickedFolder) {
    SString path(pickedFolder ? pickedFolder : "");
    SString lower(path);
    lower.ToLower();
    SString withSlash = SString("\\") + kProductFolder + "\\";
    SString withoutSlash = SString("\\") + kProductFolder;
    if (EndsWith(lower, withSlash.Text()) || EndsWith(lower, withoutSlash.Text())) return path;
    if (!EndsWith(path, "\\") && !EndsWith(path, "/")) path.Append("\\");
    path.Append(kProductFolder);
    path.Append("\\");
    return path;
}

const char* InstallFolderProblem(const char* folder, const std::vector<std::string>& knownFolders,
                                 size_t longestFolder) {
    const std::string key = Comparable(folder);
    switch (KindOf(key)) {
    case PathKind::Relative:
        return "Please enter a full path, such as C:\\Programs\\tolvek.";
    case PathKind::Root:
        return "Please choose a folder, not the root of a drive.";
    case PathKind::Folder:
        break;
    }
    for (const std::string& known : knownFolders) {
        if (!known.empty() && Comparable(known.c_str()) == key) {
            return "This folder belongs to Windows or to your own files. Please choose a folder of its own.";
        }
    }
    if (Utf16Length(key) > std::min(kMaxInstallFolderLength, longestFolder)) {
        return "The path of this folder is too long.";
    }
    return nullptr;
}
