// Copies a 200 MB and a 50 MB file three ways in the same run: SFile::CopyTo
// (the whole file through memory), a plain 1 MB streaming loop and CopyFileA,
// and prints the times and the ratios against their goals. It also times the
// first touch of a fresh buffer of the file's size: the part of CopyTo that
// no copy loop pays, since the whole file is held in memory.
#include <windows.h>

#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/SFile.h"

namespace {

using bench::Now;

using bench::kMegabyte;
using bench::MakeFile;
const int kRounds = 5;  // the best of these counts, to keep out disk noise



bool StreamCopy(const std::string& from, const std::string& to) {
    HANDLE in = CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out = CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        CloseHandle(in);
        return false;
    }
    std::vector<char> buffer(kMegabyte);
    bool copied = true;
    for (;;) {
        DWORD read = 0, written = 0;
        if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
            copied = false;
            break;
        }
        if (read == 0) break;
        if (!WriteFile(out, buffer.data(), read, &written, nullptr) || written != read) {
            copied = false;
            break;
        }
    }
    CloseHandle(out);
    CloseHandle(in);
    return copied;
}

bool CopyToCopy(const std::string& from, const std::string& to) {
    SFile file(from.c_str());
    return file.CopyTo(to.c_str(), false);
}

bool OsCopy(const std::string& from, const std::string& to) {
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != FALSE;
}

// Writes one byte per page of a fresh heap block, as Load does when it fills
// its buffer; the source's size is all it takes from the source.
bool TouchFreshBuffer(const std::string& from, const std::string&) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(from.c_str(), GetFileExInfoStandard, &data)) return false;
    size_t size = data.nFileSizeLow;
    volatile char* block = static_cast<char*>(std::malloc(size));
    if (!block) return false;
    for (size_t i = 0; i < size; i += 4096) block[i] = 1;
    std::free(const_cast<char*>(block));
    return true;
}

unsigned long long SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct Method {
    const char* name;
    bool (*copy)(const std::string&, const std::string&);
};
const Method kMethods[] = {
    {"SFile::CopyTo", CopyToCopy},
    {"streaming 1 MB", StreamCopy},
    {"CopyFileA", OsCopy},
    {"first touch", TouchFreshBuffer},  // not a copy: see the top of the file
};
const int kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);

// Best seconds per method for one source file; negative when a copy failed.
bool Measure(const std::string& source, const std::string& destination, double best[]) {
    const unsigned long long size = SizeOf(source);
    for (int m = 0; m < kMethodCount; ++m) best[m] = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        for (int m = 0; m < kMethodCount; ++m) {
            DeleteFileA(destination.c_str());
            double start = Now();
            bool copied = kMethods[m].copy(source, destination);
            double seconds = Now() - start;
            bool isCopy = kMethods[m].copy != TouchFreshBuffer;
            if (!copied || (isCopy && SizeOf(destination) != size)) {
                std::printf("%s failed to copy %s\n", kMethods[m].name, source.c_str());
                DeleteFileA(destination.c_str());
                return false;
            }
            best[m] = std::min(best[m], seconds);
        }
    }
    DeleteFileA(destination.c_str());
    return true;
}

}  // namespace

int main() {
    char temp[MAX_PATH];
    if (!GetTempPathA(MAX_PATH, temp)) return 2;
    const std::string folder =
        std::string(temp) + "UpdaterBench_" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    const size_t sizes[] = {200, 50};
    double seconds[2][kMethodCount];
    bool measured = true;
    for (int s = 0; s < 2 && measured; ++s) {
        const std::string source = folder + "source_" + std::to_string(sizes[s]) + "mb.bin";
        const std::string destination = folder + "copy.bin";
        measured = MakeFile(source, sizes[s]) && Measure(source, destination, seconds[s]);
        DeleteFileA(source.c_str());
    }
    RemoveDirectoryA(folder.c_str());
    if (!measured) {
        std::printf("file_copy_bench: could not measure\n");
        return 1;
    }

    std::printf("file copy, best of %d rounds (seconds)\n", kRounds);
    std::printf("%-16s %10s %10s\n", "", "200 MB", "50 MB");
    for (int m = 0; m < kMethodCount; ++m) {
        std::printf("%-16s %10.3f %10.3f\n", kMethods[m].name, seconds[0][m], seconds[1][m]);
    }
    const double versusStreaming = seconds[0][0] / seconds[0][1];
    const double linearity = seconds[0][0] / seconds[1][0];
    const bool fast = versusStreaming <= 2.0, linear = linearity <= 4.5;
    std::printf("CopyTo / streaming loop, 200 MB: %.2f (goal <= 2): %s\n", versusStreaming,
                fast ? "met" : "MISSED");
    std::printf("CopyTo 200 MB / CopyTo 50 MB:    %.2f (goal <= 4.5): %s\n", linearity,
                linear ? "met" : "MISSED");
    std::printf("CopyTo / CopyFileA, 200 MB:      %.2f (for reference)\n",
                seconds[0][0] / seconds[0][2]);
    std::printf("first touch / CopyTo, 200 MB:    %.2f (share of CopyTo spent faulting in "
                "its buffer)\n",
                seconds[0][3] / seconds[0][0]);
    std::fflush(stdout);
    // A missed goal is a finding to read, not a failure of the run.
    return 0;
}
