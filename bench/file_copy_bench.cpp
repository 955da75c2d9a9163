// Copies a 200 MB and a 50 MB file three ways in the same run: SFile::CopyTo,
// a plain 1 MB streaming loop and CopyFileA, and prints the times, the ratios
// against their goals and the peak working set of CopyTo's 200 MB copy.
#include <windows.h>
#include <psapi.h>

#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/SFile.h"

namespace {

using bench::kMegabyte;
using bench::MakeFile;
using bench::Now;
const int kRounds = 5;  // the best of these counts, to keep out disk noise

// Reads up to one megabyte per ReadFile and writes exactly what was read, ending when a read
// returns zero bytes at end of file; a failed read, a failed write or a short write makes the copy
// fail. Both handles are closed on every path, and CREATE_ALWAYS truncates any file already at the
// destination.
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

// Wraps SFile::CopyTo in the same signature as the other copies so that it can sit in the kMethods
// table.
bool CopyToCopy(const std::string& from, const std::string& to) {
    SFile file(from.c_str());
    return file.CopyTo(to.c_str(), false);
}

bool OsCopy(const std::string& from, const std::string& to) {
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != FALSE;
}

// Returns -1 when the query fails, so main can tell a failed sample from a real peak.
double PeakWorkingSetMegabytes() {
    PROCESS_MEMORY_COUNTERS counters;
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return -1;
    return static_cast<double>(counters.PeakWorkingSetSize) / kMegabyte;
}

// Joins the high and low 32-bit halves of the size; for example, high 1 and low 0 give 4294967296.
// A missing file reads as 0, so a destination that was never written fails the size check.
unsigned long long SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

struct Method {
    const char* name;
    bool (*copy)(const std::string&, const std::string&);
};
// The order is relied on: main reads index 0 as CopyTo, 1 as the streaming loop and 2 as
// CopyFileA.
const Method kMethods[] = {
    {"SFile::CopyTo", CopyToCopy},
    {"streaming 1 MB", StreamCopy},
    {"CopyFileA", OsCopy},
};
const int kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);

// Best seconds per method for one source file; negative when a copy failed.
bool Measure(const std::string& source, const std::string& destination, double best[]) {
    const unsigned long long size = SizeOf(source);
    // Starting at 1e30 lets the first successful round replace the value through std::min.
    for (int m = 0; m < kMethodCount; ++m) best[m] = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        // Each round runs every method in turn, so drift during the run touches all of them alike.
        for (int m = 0; m < kMethodCount; ++m) {
            // Deleting first means no method copies over a file left by the one before it.
            DeleteFileA(destination.c_str());
            double start = Now();
            bool copied = kMethods[m].copy(source, destination);
            double seconds = Now() - start;
            // The size check also catches a copy that reports success but writes a short file.
            if (!copied || SizeOf(destination) != size) {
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
    // Index 0 must stay the 200 MB file: the peak sample and all three ratios read seconds[0] as
    // that size.
    const size_t sizes[] = {200, 50};
    double seconds[2][kMethodCount];
    double peakMegabytes = -1;
    bool measured = true;
    for (int s = 0; s < 2 && measured; ++s) {
        const std::string source = folder + "source_" + std::to_string(sizes[s]) + "mb.bin";
        const std::string destination = folder + "copy.bin";
        measured = MakeFile(source, sizes[s]);
        // Nothing before it held more than a megabyte: the process's peak
        // after CopyTo's first 200 MB copy is that copy's peak.
        if (measured && s == 0) {
            measured = CopyToCopy(source, destination);
            peakMegabytes = PeakWorkingSetMegabytes();
        }
        // Thanks to the && short-circuit, Measure does not run once an earlier step has failed,
        // and seconds[s] is left unfilled.
        measured = measured && Measure(source, destination, seconds[s]);
        DeleteFileA(source.c_str());
    }
    // RemoveDirectoryA removes only an empty folder, so this works only after the copies and
    // sources have been deleted.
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
    // For example, CopyTo at 3.0 s and the streaming loop at 2.4 s give 1.25, which meets the 1.5
    // goal.
    const double versusStreaming = seconds[0][0] / seconds[0][1];
    const double versusOs = seconds[0][0] / seconds[0][2];
    // The ideal ratio is 200 / 50 = 4; for example, 2.0 s against 0.5 s gives 4.0, inside the 4.5
    // goal.
    const double linearity = seconds[0][0] / seconds[1][0];
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("CopyTo / streaming loop, 200 MB: %.2f (goal <= 1.5): %s\n", versusStreaming,
                verdict(versusStreaming <= 1.5));
    std::printf("CopyTo / CopyFileA, 200 MB:      %.2f (goal <= 1.5): %s\n", versusOs,
                verdict(versusOs <= 1.5));
    std::printf("CopyTo 200 MB / CopyTo 50 MB:    %.2f (goal <= 4.5): %s\n", linearity,
                verdict(linearity <= 4.5));
    // The peakMegabytes >= 0 test makes a failed sample (-1) read as MISSED rather than met.
    std::printf("peak working set, 200 MB CopyTo: %.1f MB (goal < 16): %s\n", peakMegabytes,
                verdict(peakMegabytes >= 0 && peakMegabytes < 16));
    std::fflush(stdout);
    // A missed goal is a finding to read, not a failure of the run.
    return 0;
}
