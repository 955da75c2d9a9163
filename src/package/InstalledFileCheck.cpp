#include "package/InstalledFileCheck.h"

#include <cstdio>
#include <memory>

#include "base/WidePath.h"
#include "base/FileHandle.h"
#include "base/LastErrorText.h"
#include "base/Sha256.h"
#include "package/PackageFile.h"

namespace {

const DWORD kPiece = 1 << 20;

// Hashes file from its start through buffer. One buffer serves every file
// of a check: a fresh large block per file costs more under Wine than
// reading a small file. Reads at positions: the package's handle is shared
// with the unpacking workers while it is checked.
bool HashFile(HANDLE file, unsigned char* buffer, std::string& hex) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return false;
    Sha256 digest;
    for (ULONGLONG offset = 0; offset < static_cast<ULONGLONG>(size.QuadPart);) {
        const ULONGLONG left = static_cast<ULONGLONG>(size.QuadPart) - offset;
        const DWORD piece = left < kPiece ? static_cast<DWORD>(left) : kPiece;
        if (!ReadPackageAt(file, offset, buffer, piece)) return false;
        digest.Update(buffer, piece);
        offset += piece;
    }
    unsigned char bytes[Sha256::kDigestSize];
    digest.Finish(bytes);
    hex.clear();
    static const char digits[] = "0123456789abcdef";
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return true;
}

// One file against its line; "" when it matches.
std::string Compare(const std::string& path, const ManifestFile& expected, unsigned char* buffer) {
    FileHandle file(CreateFileW(WidePath(path.c_str()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.Valid()) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return path + ": missing";
        return path + ": cannot be read: " + LastErrorText().Text();
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.Get(), &size)) return path + ": cannot be read: " + LastErrorText().Text();
    if (static_cast<uint64_t>(size.QuadPart) != expected.size) {
        char text[96];
        std::snprintf(text, sizeof text, ": %llu bytes, the update has %llu",
                      static_cast<unsigned long long>(size.QuadPart), static_cast<unsigned long long>(expected.size));
        return path + text;
    }
    std::string hex;
    if (!HashFile(file.Get(), buffer, hex)) return path + ": cannot be read: " + LastErrorText().Text();
    if (hex != expected.sha256) return path + ": its content differs from the update's";
    return "";
}

}  // namespace

bool FileSha256(HANDLE file, std::string& hex) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kPiece]);
    return HashFile(file, buffer.get(), hex);
}

bool CheckInstalledFiles(const std::string& folder, const std::vector<ManifestFile>& files, std::string& mismatch) {
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kPiece]);
    for (const ManifestFile& file : files) {
        mismatch = Compare(folder + file.rel, file, buffer.get());
        if (!mismatch.empty()) return false;
    }
    return true;
}
