/*
 * Parses and checks the SHA-256 and size an update answer gives for its package, and checks a
 * downloaded file against them. ReadPackageBinding fills a PackageBinding from the answer,
 * AnswerBindsEnough decides whether a named package may be fetched without one, and MatchesBinding
 * hashes the file with HashFile and compares. Both hashes are kept in lower-case hex, so the
 * comparison is a plain string match.
 */
#include "net/PackageBinding.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/FileHandle.h"
#include "base/LastErrorText.h"
#include "base/Sha256.h"
#include "base/WideFiles.h"

namespace {

// Every character must be a hex digit and is lower-cased, so upper- and lower-case hashes read
// alike; an empty text or any length but 64 fails, and sha256 is left untouched on failure.
bool ReadSha256(const char* text, std::string& sha256) {
    std::string hex;
    for (const char* c = text; *c; ++c) {
        if (!std::isxdigit(static_cast<unsigned char>(*c))) return false;
        hex += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    if (hex.size() != 64) return false;
    sha256 = hex;
    return true;
}

// Decimal digits only, no sign: "4096" gives 4096, while "", "-1" or "12a" fail. The bound is
// checked before each step so value * 10 + 9 never overflows int64_t.
bool ReadSize(const char* text, int64_t& size) {
    if (!*text) return false;
    int64_t value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9' || value > (INT64_MAX - 9) / 10) return false;
        value = value * 10 + (*c - '0');
    }
    size = value;
    return true;
}

// The file's SHA-256 in lower-case hex and its length; false when it cannot
// be read.
bool HashFile(const char* path, std::string& sha256, int64_t& length) {
    FileHandle file(CreateFileU(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.Valid()) return false;
    Sha256 hash;
    std::vector<char> buffer(1 << 16);
    length = 0;
    for (;;) {
        DWORD read = 0;
        // Reads 64 KiB at a time until ReadFile reports zero bytes, the end of the file; a failed
        // read abandons the hash.
        if (!ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) return false;
        if (read == 0) break;
        hash.Update(buffer.data(), read);
        length += read;
    }
    unsigned char digest[Sha256::kDigestSize];
    hash.Finish(digest);
    sha256.clear();
    for (unsigned char byte : digest) {
        char two[3];
        // Two lower-case digits per byte, the form ReadSha256 produces.
        std::snprintf(two, sizeof two, "%02x", byte);
        sha256 += two;
    }
    return true;
}

}  // namespace

bool ReadPackageBinding(const SList& answer, PackageBinding& binding, SString& problem) {
    // Cleared first so that any false return leaves a binding that is not Given().
    binding = PackageBinding();
    SNode* sha256 = answer.FindByNameNoCase("sha256");
    SNode* size = answer.FindByNameNoCase("size");
    // Neither line is not an error here; AnswerBindsEnough decides whether an unbound package is
    // allowed.
    if (!sha256 && !size) return true;
    if (!sha256 || !size) {
        problem.Assign(sha256 ? "the answer gives the package's sha256 without its size"
                              : "the answer gives the package's size without its sha256");
        return false;
    }
    // Parsed into a local so a good hash followed by a bad size leaves no half binding.
    PackageBinding read;
    if (!ReadSha256(sha256->GetValue(), read.sha256)) {
        problem.AppendFormat("the answer's sha256 \"%s\" is not 64 hex digits", sha256->GetValue());
        return false;
    }
    if (!ReadSize(size->GetValue(), read.size)) {
        problem.AppendFormat("the answer's size \"%s\" is not a number of bytes", size->GetValue());
        return false;
    }
    binding = read;
    return true;
}

bool AnswerBindsEnough(const char* url, const PackageBinding& binding, bool required, SString& problem) {
    // Passes when the binding is not required, when there is no URL to download, or when the
    // answer gave a hash.
    if (!required || !url || !*url || binding.Given()) return true;
    problem.AppendFormat("the answer names the package %s without its sha256 and size, which this program requires", url);
    return false;
}

bool MatchesBinding(const char* path, const PackageBinding& binding, SString& error) {
    if (!binding.Given()) return true;
    std::string sha256;
    int64_t length = 0;
    if (!HashFile(path, sha256, length)) {
        error.AppendFormat("the package %s cannot be read: %s", path, LastErrorText().Text());
        return false;
    }
    if (length == binding.size && sha256 == binding.sha256) return true;
    error.AppendFormat("the package is not the one the update answer names: its SHA-256 is %s (%lld bytes), the answer's "
                 "%s (%lld bytes)",
                 sha256.c_str(), static_cast<long long>(length), binding.sha256.c_str(),
                 static_cast<long long>(binding.size));
    return false;
}
