#pragma once
#include <cstdint>
#include <string>
#include <vector>

// "UpdaterManifest.txt" at the top of a package makes it a delta: the package
// carries only the files that changed since one release (its base), and the
// manifest says what the whole new version is, so that the result can be
// checked file by file and, when it does not match, the whole package
// fetched instead. UTF-8 text, CRLF or LF lines, empty lines allowed:
//   base <version of the release it applies to>
//   full <absolute http(s) URL of the full package> <sha256 hex>
//   file <size> <sha256 hex> <relative path>   every file of the new version
//   delete <relative path>                     in the base, not in the new one
//   patch <old size> <old sha256 hex> <new size> <new sha256 hex> <relative path>
//       the package holds, under the file's own path, a binary patch that
//       rebuilds the new file (its "file" line) from the installed old one
// Relative paths use "\" (or "/"); a path that could reach outside the
// installation folder (a ".." step, a drive, a rooted or UNC path, a stream
// name) refuses the whole manifest, and so does any line not listed above.
// Plain text code without the system's headers, so it can be fuzzed natively.
extern const char kManifestName[];  // "UpdaterManifest.txt"

struct ManifestFile {
    uint64_t size;
    std::string sha256;  // 64 lower-case hex digits
    std::string rel;     // begins with "\", separators are "\"
};

// A file the package carries as a patch against its installed version.
struct ManifestPatch {
    uint64_t oldSize;
    std::string oldSha256;
    uint64_t newSize;
    std::string newSha256;
    std::string rel;
};

class DeltaManifest {
public:
    // False with the reason in problem; the manifest is then unusable.
    bool Parse(const std::string& text, std::string& problem);

    const std::string& Base() const { return base_; }
    const std::string& FullUrl() const { return fullUrl_; }
    const std::string& FullSha256() const { return fullSha256_; }
    const std::vector<ManifestFile>& Files() const { return files_; }
    // Relative paths as in ManifestFile.
    const std::vector<std::string>& Deletions() const { return deletions_; }
    const std::vector<ManifestPatch>& Patches() const { return patches_; }

private:
    bool ParseLine(const std::string& line, std::string& problem);
    bool ParsePatch(const std::string& line, size_t at);
    bool CheckPatches(std::string& problem) const;

    std::string base_, fullUrl_, fullSha256_;
    std::vector<ManifestFile> files_;
    std::vector<std::string> deletions_;
    std::vector<ManifestPatch> patches_;
};

// A relative path of the manifest as the installation uses it: "\" first,
// "\" between the steps. False for a path that could lead outside the
// installation folder or that names no file.
bool ManifestPath(const std::string& path, std::string& rel);
