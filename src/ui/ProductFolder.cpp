#include "ui/ProductFolder.h"

#include <cstring>

namespace {

constexpr char kProductFolder[] = "tolvek";

bool EndsWith(const SString& text, const char* ending) {
    size_t length = text.Length();
    size_t endingLength = std::strlen(ending);
    return length >= endingLength && std::strcmp(text.Text() + length - endingLength, ending) == 0;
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
