/*
 * Keeps only the candidate folders that lie inside an installation folder and hold a listed file
 * at some depth. Every path is first put in one comparable form: ASCII lower case, backslashes
 * only, no trailing separator. Containment is then a prefix match followed by a separator. The
 * kept paths keep the candidates' own spelling.
 */
#include "package/InstalledFolders.h"

namespace {

std::string WithoutTrailingSeparators(std::string path) {
    while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

// The form in which paths are compared: ASCII letters in lower case,
// backslashes only, no trailing separator.
std::string Comparable(const std::string& path) {
    std::string key = WithoutTrailingSeparators(path);
    for (char& c : key) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// At least one character must follow the separator. So "c:\app" is not inside itself, and
// "c:\apps" is not inside "c:\app" because the character after the prefix is 's', not '\'.
bool IsStrictlyInside(const std::string& inner, const std::string& outer) {
    return inner.size() > outer.size() + 1 && inner.compare(0, outer.size(), outer) == 0 &&
           inner[outer.size()] == '\\';
}

}  // namespace

std::vector<std::string> FoldersOfTheInstallation(const std::string& installFolder,
                                                  const std::vector<std::string>& candidates,
                                                  const std::vector<std::string>& files) {
    const std::string install = Comparable(installFolder);
    std::vector<std::string> fileKeys;
    for (const std::string& file : files) fileKeys.push_back(Comparable(file));
    std::vector<std::string> kept;
    // An empty or separator-only installation folder keeps no candidate.
    if (install.empty()) return kept;
    for (const std::string& candidate : candidates) {
        const std::string folder = Comparable(candidate);
        if (!IsStrictlyInside(folder, install)) continue;
        for (const std::string& file : fileKeys) {
            if (IsStrictlyInside(file, folder)) {
                kept.push_back(candidate);
                break;
            }
        }
    }
    return kept;
}
