// Applies one unpacked package of 200 MB in 5,000 files to an empty
// installation folder six ways, in turns: with our apply task as a real
// update runs it (the unpacked download on the installation's volume, its
// files moved into place and flushed to the disk before the commit), the
// same without that flush (to show its cost), with our apply task copying (the path of a
// package folder on another volume or not ours: each file copied beside its
// target, flushed, renamed), with a bare CopyFileA loop, with a bare
// MoveFileA loop over the same tree, and with the Linux cp -r (a reference
// outside Wine). Prints the best time of each, the ratios against the goals
// (moving: at most 0.5 times the CopyFileA loop and 1.5 times the MoveFileA
// loop; copying: at most 1.5 times the CopyFileA loop) and the peak working
// set of the apply (goal: under 64 MB). scripts/bench names a Linux folder
// for the run in UPDATER_APPLY_BENCH_DIR and removes it afterwards.
#include <windows.h>
#include <psapi.h>

#include "BenchSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Registry.h"
#include "package/AsyncUpdateApplier.h"
#include "package/Autostart.h"
#include "runtime/Messages.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"

namespace {

using bench::kMegabyte;
using bench::Now;
using bench::RunShell;
using bench::WindowsPath;

const int kRounds = 3;
const int kFiles = 5000;
const uint64_t kTotalBytes = 200 * kMegabyte;

// ---- the package -----------------------------------------------------------

// A small generator of our own, so the package is the same in every run.
struct Random {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
};

bool WriteBytes(const std::string& path, const std::vector<char>& pool, size_t offset, size_t size) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool written = true;
    while (size > 0 && written) {
        DWORD chunk = static_cast<DWORD>(std::min(size, pool.size() - offset));
        DWORD count = 0;
        written = WriteFile(file, pool.data() + offset, chunk, &count, nullptr) && count == chunk;
        size -= chunk;
        offset = 0;
    }
    CloseHandle(file);
    return written;
}

// 5,000 files of 256 bytes to about 80 KB in 50 folders of 7 sub-folders
// each, 200 MB in all, with the updater's own files at the top.
bool MakePackage(const std::string& root) {
    Random random{4102};
    std::vector<uint64_t> sizes(kFiles);
    uint64_t sum = 0;
    const uint64_t mean = kTotalBytes / kFiles;
    for (uint64_t& size : sizes) sum += size = 256 + random.Next() % (2 * mean - 512);
    uint64_t total = 0;
    for (uint64_t& size : sizes) total += size = size * kTotalBytes / sum;
    sizes.back() += kTotalBytes - total;

    std::vector<char> pool(4 * kMegabyte);
    for (char& byte : pool) byte = static_cast<char>(random.Next());
    CreateDirectoryA(root.c_str(), nullptr);
    for (int i = 0; i < kFiles; ++i) {
        char name[64];
        std::string path;
        if (i == 0) {
            path = root + "\\Uninstaller.exe";
        } else {
            std::snprintf(name, sizeof name, "\\folder%02d", i % 50);
            CreateDirectoryA((root + name).c_str(), nullptr);
            path = root + name;
            std::snprintf(name, sizeof name, "\\sub%d", i % 7);
            CreateDirectoryA((path + name).c_str(), nullptr);
            path += name;
            std::snprintf(name, sizeof name, "\\file%04d.%s", i, i % 5 < 2 ? "bin" : "txt");
            path += name;
        }
        if (!WriteBytes(path, pool, random.Next() % pool.size(), static_cast<size_t>(sizes[i]))) {
            return false;
        }
    }
    return true;
}

// ---- the three ways --------------------------------------------------------

// The task's messages as the program makes them.
class BenchMaker : public ApplyMessageMaker {
public:
    BenchMaker(HANDLE done, bool* succeeded) : done_(done), succeeded_(succeeded) {}
    ~BenchMaker() override { SetEvent(done_); }  // the task has ended
    MessageObject* Progress(const char* detail, int percentage) override {
        return new ProgressMessage("ApplyUpdate", detail, percentage);
    }
    ApplyResult* Result() override { return new bench::RecordedResult<ApplyResult>(succeeded_); }

private:
    HANDLE done_;
    bool* succeeded_;
};

bool ApplyOurs(const std::string& source, const std::string& folder, const std::string& data, bool move,
               bool flush = true) {
    ApplySettings settings;
    settings.dataFolder = data.c_str();
    settings.silent = true;  // no reading pauses after the finishing steps
    settings.moveFromSource = move;
    settings.flushMoved = flush;
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool succeeded = false;
    auto* task = new AsyncUpdateApplier(new BenchMaker(done, &succeeded), source.c_str(),
                                        folder.c_str(), kFiles, settings);
    bool started = task->Start();
    if (started) WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
    return started && succeeded;
}

bool CopyTree(const std::string& from, const std::string& to) {
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((from + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool copied = true;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            copied = CopyTree(from + "\\" + name, to + "\\" + name);
        } else {
            copied = CopyFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str(), FALSE) != FALSE;
        }
    } while (copied && FindNextFileA(search, &entry));
    FindClose(search);
    return copied;
}

// The folders are made as the walk reaches them, as an apply makes them.
bool MoveTree(const std::string& from, const std::string& to) {
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((from + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool moved = true;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            moved = MoveTree(from + "\\" + name, to + "\\" + name);
        } else {
            moved = MoveFileA((from + "\\" + name).c_str(), (to + "\\" + name).c_str()) != FALSE;
        }
    } while (moved && FindNextFileA(search, &entry));
    FindClose(search);
    return moved;
}

double PeakWorkingSetMegabytes() {
    PROCESS_MEMORY_COUNTERS counters;
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return -1;
    return static_cast<double>(counters.PeakWorkingSetSize) / kMegabyte;
}

// ---- what the apply leaves in the prefix -------------------------------------

// The apply registers the installation and logs every file, as it does in a
// real run; the bench takes back what was not there before it.
class PrefixState {
public:
    PrefixState()
        : hadEntry_(ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, "")
                        .Text()),
          runValue_(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kAssistantRunValue, "")
                        .Text()),
          log_((GetDataFolder() + "Updater.log").Text()),
          logSize_(SizeOf(log_)) {}

    void Restore() const {
        if (hadEntry_.empty()) {
            DeleteRegistryEntry(HKEY_CURRENT_USER, kUninstallKey, nullptr);
        } else {
            std::printf("note: the prefix's uninstall entry now names the bench's folder\n");
        }
        if (runValue_.empty()) {
            DeleteRegistryEntry(HKEY_CURRENT_USER, kRunKey, kAssistantRunValue);
        } else {
            WriteRegistryString(HKEY_CURRENT_USER, kRunKey, kAssistantRunValue, runValue_.c_str());
        }
        if (logSize_ < 0) {
            DeleteFileA(log_.c_str());
            return;
        }
        HANDLE log = CreateFileA(log_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (log == INVALID_HANDLE_VALUE) return;
        LARGE_INTEGER size;
        size.QuadPart = logSize_;
        if (SetFilePointerEx(log, size, nullptr, FILE_BEGIN)) SetEndOfFile(log);
        CloseHandle(log);
    }

private:
    static long long SizeOf(const std::string& path) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
        return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }

    std::string hadEntry_;
    std::string runValue_;
    std::string log_;
    long long logSize_;
};

}  // namespace

int main() {
    const char* variable = std::getenv("UPDATER_APPLY_BENCH_DIR");
    if (!variable || !*variable) {
        std::printf("apply_bench: UPDATER_APPLY_BENCH_DIR names no folder (scripts/bench makes one)\n");
        return 1;
    }
    const std::string root = variable;  // a Linux path
    const std::string package = root + "/package";
    const std::string report = root + "/shell-report";
    const std::string unpacked = root + "/unpacked";  // a fresh copy of the package for each moving way
    const char* const outputs[] = {"moved", "unflushed", "copied", "copyfilea", "movefilea", "cp", "unpacked"};
    std::string clean = "rm -rf";
    for (const char* output : outputs) clean += " '" + root + "/" + output + "'";
    const std::string unpack = "cp -r '" + package + "' '" + unpacked + "'";

    if (!MakePackage(WindowsPath(package))) {
        std::printf("apply_bench: cannot make the package in %s\n", package.c_str());
        return 1;
    }
    const std::string data = WindowsPath(root + "/data") + "\\";
    CreateDirectoryA(data.c_str(), nullptr);
    PrefixState prefix;

    enum { kMoved, kUnflushed, kCopied, kCopyFileA, kMoveFileA, kCp, kWays };
    const char* const names[kWays] = {"ours, moving",   "ours, moving, no flush", "ours, copying",
                                      "CopyFileA loop", "MoveFileA loop",         "cp -r (Linux)"};
    double best[kWays] = {1e30, 1e30, 1e30, 1e30, 1e30, 1e30};
    double peakMegabytes = -1;
    bool measured = true;
    auto time = [&](int way, bool ran) {
        if (!ran) std::printf("apply_bench: %s failed\n", names[way]);
        measured = measured && ran;
    };
    for (int round = 0; round < kRounds && measured; ++round) {
        measured = RunShell(clean, report).status == 0 && RunShell(unpack, report).status == 0;
        if (!measured) break;
        double start = Now();
        time(kMoved, ApplyOurs(WindowsPath(unpacked), WindowsPath(root + "/moved"), data, true));
        best[kMoved] = std::min(best[kMoved], Now() - start);
        // Nothing before the first apply held more than a few megabytes.
        if (round == 0) peakMegabytes = PeakWorkingSetMegabytes();
        if (!measured) break;

        // The same without flushing the moved files: what the flush costs.
        measured = measured && RunShell("rm -rf '" + unpacked + "' && " + unpack, report).status == 0;
        start = Now();
        time(kUnflushed, ApplyOurs(WindowsPath(unpacked), WindowsPath(root + "/unflushed"), data, true, false));
        best[kUnflushed] = std::min(best[kUnflushed], Now() - start);

        start = Now();
        time(kCopied, ApplyOurs(WindowsPath(package), WindowsPath(root + "/copied"), data, false));
        best[kCopied] = std::min(best[kCopied], Now() - start);

        start = Now();
        time(kCopyFileA, CopyTree(WindowsPath(package), WindowsPath(root + "/copyfilea")));
        best[kCopyFileA] = std::min(best[kCopyFileA], Now() - start);

        measured = measured && RunShell("rm -rf '" + unpacked + "' && " + unpack, report).status == 0;
        start = Now();
        time(kMoveFileA, MoveTree(WindowsPath(unpacked), WindowsPath(root + "/movefilea")));
        best[kMoveFileA] = std::min(best[kMoveFileA], Now() - start);

        bench::ShellRun cp = RunShell("cp -r '" + package + "' '" + root + "/cp'", report);
        time(kCp, cp.status == 0);
        best[kCp] = std::min(best[kCp], cp.seconds);
    }
    RunShell(clean, report);
    prefix.Restore();
    if (!measured) return 1;

    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("apply of %d files, %llu MB, into an empty folder, best of %d rounds (seconds)\n",
                kFiles, static_cast<unsigned long long>(kTotalBytes / kMegabyte), kRounds);
    for (int way = 0; way < kWays; ++way) std::printf("%-20s %8.3f\n", names[way], best[way]);
    const double movedVersusCopy = best[kMoved] / best[kCopyFileA];
    const double movedVersusMove = best[kMoved] / best[kMoveFileA];
    const double copiedVersusCopy = best[kCopied] / best[kCopyFileA];
    std::printf("ours, moving / CopyFileA loop:  %.2f (goal <= 0.5): %s\n", movedVersusCopy,
                verdict(movedVersusCopy <= 0.5));
    std::printf("ours, moving / MoveFileA loop:  %.2f (goal <= 1.5): %s\n", movedVersusMove,
                verdict(movedVersusMove <= 1.5));
    std::printf("flushing the moved files costs:  %.3f s, ours, moving / no flush %.2f\n",
                best[kMoved] - best[kUnflushed], best[kMoved] / best[kUnflushed]);
    std::printf("ours, copying / CopyFileA loop: %.2f (goal <= 1.5): %s\n", copiedVersusCopy,
                verdict(copiedVersusCopy <= 1.5));
    std::printf("ours, copying / cp -r:          %.2f (reference)\n", best[kCopied] / best[kCp]);
    std::printf("peak working set of the apply:  %.1f MB (goal < 64): %s\n", peakMegabytes,
                verdict(peakMegabytes >= 0 && peakMegabytes < 64));
    std::fflush(stdout);
    // A missed goal is a finding to read, not a failure of the run.
    return 0;
}
