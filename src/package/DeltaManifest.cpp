/*
 * Parses a delta package's manifest and checks its entries against each other. Parse resets the
 * object, splits the text on CR and LF, and hands each non-empty line to ParseLine, which
 * dispatches on the first word and sends every path through ManifestPath. After the lines it
 * requires one base, one full and at least one file line, refuses a deletion that is also a file,
 * and leaves patches to CheckPatches.
 */
#include "package/DeltaManifest.h"

#include <cctype>
#include <map>
#include <set>

const char kManifestName[] = "UpdaterManifest.txt";

namespace {

bool IsSha256(const std::string& text) {
    // Either letter case passes; callers lower-case the hash before storing it, so later
    // comparisons are exact.
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The next word of line from position at, which moves past it and the one
// space after it.
std::string NextWord(const std::string& line, size_t& at) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    std::string word = line.substr(at, end - at);
    // Without a further space, at stays at the end, so every later word is empty and its check
    // refuses the line.
    at = end < line.size() ? end + 1 : end;
    return word;
}

bool IsDigits(const std::string& text) {
    // At most 19 digits, so std::stoull cannot overflow: nineteen nines are below 2^64.
    if (text.empty() || text.size() > 19) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

// Windows gives ':' to drives and streams, and drops a dot or space at the
// end of a step, so "a." would name "a": neither has a place in a package.
bool ManifestPath(const std::string& path, std::string& rel) {
    if (path.empty() || path[0] == '\\' || path[0] == '/') return false;
    rel.clear();
    size_t start = 0;
    // Runs once past a trailing separator, so "a\" yields an empty step and is refused, while
    // "a/b" becomes "\a\b".
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        std::string step = path.substr(start, end - start);
        if (step.empty() || step == "." || step == ".." || step.back() == '.' || step.back() == ' ') return false;
        for (char c : step) {
            if (static_cast<unsigned char>(c) < 32 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                c == '>' || c == '|') {
                return false;
            }
        }
        rel += "\\" + step;
        start = end + 1;
    }
    return true;
}

bool DeltaManifest::Parse(const std::string& text, std::string& problem) {
    *this = DeltaManifest();
    size_t start = 0;
    while (start < text.size()) {
        // A CRLF ends a line at the CR and leaves an empty line, which is skipped.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && !ParseLine(line, problem)) return false;
    }
    if (base_.empty()) problem = "no \"base\" line";
    else if (fullUrl_.empty()) problem = "no \"full\" line";
    else if (files_.empty()) problem = "no \"file\" line";
    if (!problem.empty()) return false;
    // A file of the new version that is also to be deleted cannot be both.
    std::set<std::string> kept;
    // Compared without letter case: a file "\A.dll" and a deletion "\a.dll" refuse the manifest.
    for (const ManifestFile& file : files_) kept.insert(Lower(file.rel));
    for (const std::string& gone : deletions_) {
        if (kept.count(Lower(gone))) {
            problem = "\"" + gone.substr(1) + "\" is both a file of the new version and to be deleted";
            return false;
        }
    }
    return CheckPatches(problem);
}

// A patch rebuilds one file of the new version, once: its result must be
// what that file's line says.
bool DeltaManifest::CheckPatches(std::string& problem) const {
    std::map<std::string, const ManifestFile*> files;
    // Keyed as in Parse, by lower-cased path, so a patch finds its file line whatever the case.
    for (const ManifestFile& file : files_) files[Lower(file.rel)] = &file;
    std::set<std::string> patched;
    for (const ManifestPatch& patch : patches_) {
        const std::string key = Lower(patch.rel);
        const auto file = files.find(key);
        // A patch with new size 10 against a file line of size 12 refuses the manifest, as does
        // any hash mismatch.
        if (file == files.end() || file->second->size != patch.newSize || file->second->sha256 != patch.newSha256) {
            problem = "the patch of \"" + patch.rel.substr(1) + "\" does not make a file of the new version";
            return false;
        }
        if (!patched.insert(key).second) {
            problem = "\"" + patch.rel.substr(1) + "\" has two patches";
            return false;
        }
    }
    return true;
}

bool DeltaManifest::ParsePatch(const std::string& line, size_t at) {
    ManifestPatch patch;
    const std::string oldSize = NextWord(line, at), oldSha = NextWord(line, at);
    const std::string newSize = NextWord(line, at), newSha = NextWord(line, at);
    if (!IsDigits(oldSize) || !IsSha256(oldSha) || !IsDigits(newSize) || !IsSha256(newSha)) return false;
    // All words are checked before conversion, so stoull sees only 1 to 19 digits and a refused
    // line stores nothing.
    if (!ManifestPath(line.substr(at), patch.rel)) return false;
    patch.oldSize = std::stoull(oldSize);
    patch.oldSha256 = Lower(oldSha);
    patch.newSize = std::stoull(newSize);
    patch.newSha256 = Lower(newSha);
    patches_.push_back(patch);
    return true;
}

bool DeltaManifest::ParseLine(const std::string& line, std::string& problem) {
    size_t at = 0;
    const std::string kind = NextWord(line, at);
    const std::string rest = line.substr(at);
    std::string rel;
    if (kind == "base" && base_.empty() && !rest.empty()) {
        base_ = rest;
        return true;
    }
    if (kind == "full" && fullUrl_.empty()) {
        std::string url = NextWord(line, at), sha = line.substr(at);
        const std::string scheme = Lower(url.substr(0, 8));
        if ((scheme.compare(0, 7, "http://") == 0 || scheme == "https://") && url.size() > 8 && IsSha256(sha)) {
            fullUrl_ = url;
            fullSha256_ = Lower(sha);
            return true;
        }
    }
    if (kind == "file") {
        std::string size = NextWord(line, at), sha = NextWord(line, at);
        if (IsDigits(size) && IsSha256(sha) && ManifestPath(line.substr(at), rel)) {
            files_.push_back({std::stoull(size), Lower(sha), rel});
            return true;
        }
    }
    if (kind == "patch" && ParsePatch(line, at)) return true;
    if (kind == "delete" && ManifestPath(rest, rel)) {
        deletions_.push_back(rel);
        return true;
    }
    // Reached by an unknown kind, a second base or full line, or a known kind with a malformed
    // word or path.
    problem = "line refused: \"" + line + "\"";
    return false;
}
