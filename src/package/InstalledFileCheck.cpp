#include "package/InstalledFileCheck.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "base/WidePath.h"
#include "base/FileHandle.h"
#include "base/LastErrorText.h"
#include "base/Sha256.h"
#include "package/PackageFile.h"

namespace {

const DWORD kPiece = 1 << 20;
const int kCheckWorkers = 3;
// A short list is checked by this thread alone.
const size_t kFilesPerWorker = 64;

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

// Opening and reading thousands of small files is mostly waiting on the
// system, not hashing, so workers check them side by side. Files are taken
// in list order and a worker finishes the file it took, so once one differs
// every earlier file has been checked: the first difference in list order
// is the one reported, as if the files had been checked one by one.
bool CheckInstalledFiles(const std::string& folder, const std::vector<ManifestFile>& files, std::string& mismatch) {
    std::atomic<size_t> next{0};
    std::atomic<bool> differs{false}, outOfMemory{false};
    std::vector<std::string> found(files.size());
    auto work = [&](unsigned char* buffer) {
        for (size_t i; !differs && (i = next++) < files.size();) {
            // Nothing may leave a thread's routine by exception.
            try {
                found[i] = Compare(folder + files[i].rel, files[i], buffer);
            } catch (...) {
                outOfMemory = true;
            }
            if (outOfMemory || !found[i].empty()) differs = true;
        }
    };
    std::unique_ptr<unsigned char[]> buffers[kCheckWorkers];
    std::thread others[kCheckWorkers];
    for (int i = 0; i < kCheckWorkers; ++i) {
        buffers[i].reset(new unsigned char[kPiece]);
        if (i == 0 || files.size() < kFilesPerWorker * (i + 1)) continue;
        try {
            others[i] = std::thread(work, buffers[i].get());
        } catch (...) {
            break;  // the workers started check it all
        }
    }
    work(buffers[0].get());
    for (std::thread& other : others) {
        if (other.joinable()) other.join();
    }
    if (outOfMemory) {
        mismatch = folder + ": cannot be checked: out of memory";
        return false;
    }
    for (const std::string& text : found) {
        if (text.empty()) continue;
        mismatch = text;
        return false;
    }
    mismatch.clear();
    return true;
}
