// Checks and unpacks one package as the program does (the signature check
// through the handle the unpacker then reads, in the unpacker task), and
// does the same work with Debian's tools, in turns: openssl dgst -sha256 for
// the check and unzip for the unpacking. Prints the best time of each, the
// check alone against openssl's hash, and their ratios against their goals
// (ours at most twice theirs). Then makes unzip's files once more without
// unpacking anything: the floor that the system sets for writing them. The
// package, 200 MB in 5,000 files signed with the build's development key,
// is made by scripts/bench, which names it in UPDATER_UNPACK_BENCH_PACKAGE
// (a Linux path). The tools are started from here through Wine, in turns
// with ours, so both read the same file with the same cache.
#include <windows.h>

#include "BenchSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/WidePath.h"
#include "base/Sha256.h"
#include "package/AsyncUnpacker.h"
#include "package/PackageSignature.h"
#include "package/ZipExtractor.h"
#include "runtime/Messages.h"

namespace {

using bench::MachineBusySeconds;
using bench::Now;
using bench::RunShell;
using bench::ShellRun;
using bench::WindowsPath;

const int kRounds = 3;

// The task's result as the program makes it, with its error text kept: with
// no main window it is dropped when posted.
class KeptResult : public UnpackResult {
public:
    KeptResult(bool* succeeded, std::string* error) : succeeded_(succeeded), error_(error) {}
    ~KeptResult() override {
        *succeeded_ = Success();
        *error_ = Error().Text();
    }
    int Handle() override { return Release(); }

private:
    bool* succeeded_;
    std::string* error_;
};

// The task's messages as the program makes them.
class BenchMaker : public UnpackMessageMaker {
public:
    BenchMaker(HANDLE done, bool* succeeded, std::string* error)
        : done_(done), succeeded_(succeeded), error_(error) {}
    ~BenchMaker() override { SetEvent(done_); }  // the task has ended
    MessageObject* Count(int files) override { return new CountMessage(files); }
    MessageObject* Progress(const char* detail, int percentage) override {
        return new ProgressMessage("UnpackUpdate", detail, percentage);
    }
    UnpackResult* Result() override { return new KeptResult(succeeded_, error_); }

private:
    HANDLE done_;
    bool* succeeded_;
    std::string* error_;
};

// The unpacking step as the Controller starts it: with the signature check.
bool CheckAndUnpackOurs(const std::string& package, std::string& error) {
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool succeeded = false;
    auto* task = new AsyncUnpacker(new BenchMaker(done, &succeeded, &error), package.c_str(),
                                   VerifyOpenPackage);
    bool started = task->Start();
    if (started) WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
    return started && succeeded;
}

struct UnpackedFile {
    std::wstring path;  // below the folder
    unsigned long long size;
};

// The files below folder (a Windows path), with their sizes.
void ListFiles(const std::wstring& folder, const std::wstring& below, std::vector<UnpackedFile>& files) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + below + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ListFiles(folder, below + name + L"\\", files);
        } else {
            files.push_back({below + name, (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) |
                                               found.nFileSizeLow});
        }
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// What any unpacker must ask of the system for these files, and no more:
// each folder made, each file made, written in pieces, dated and closed, by
// as many threads as ours uses. Seconds; -1 when a file could not be made.
double MakeFilesOnly(const std::wstring& target, const std::vector<UnpackedFile>& files) {
    const int threads = 3;
    std::vector<char> piece(ZipExtractor::kPieceSize, 'x');
    std::atomic<bool> failed{false};
    auto make = [&](int first) {
        for (size_t i = first; i < files.size(); i += threads) {
            const std::wstring path = target + files[i].path;
            for (size_t cut = path.find(L'\\', target.size()); cut != std::wstring::npos;
                 cut = path.find(L'\\', cut + 1)) {
                CreateDirectoryW(path.substr(0, cut).c_str(), nullptr);
            }
            HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) {
                failed = true;
                return;
            }
            for (unsigned long long left = files[i].size; left > 0;) {
                DWORD size = static_cast<DWORD>(std::min<unsigned long long>(left, piece.size())), written = 0;
                WriteFile(file, piece.data(), size, &written, nullptr);
                left -= size;
            }
            FILETIME time = {0x12345678, 0x01d00000};
            SetFileTime(file, nullptr, nullptr, &time);
            CloseHandle(file);
        }
    };
    CreateDirectoryW(target.c_str(), nullptr);
    const double start = Now();
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i) running.emplace_back(make, i);
    for (std::thread& thread : running) thread.join();
    return failed ? -1 : Now() - start;
}

bool Report(const char* what, double ours, double theirs, double goal) {
    const double ratio = ours / theirs;
    std::printf("%s: %.2f (goal <= %g): %s\n", what, ratio, goal, ratio <= goal ? "met" : "MISSED");
    return ratio <= goal;
}

}  // namespace

int main() {
    const char* variable = std::getenv("UPDATER_UNPACK_BENCH_PACKAGE");
    if (!variable || !*variable) {
        std::printf("unpack_bench: UPDATER_UNPACK_BENCH_PACKAGE names no package "
                    "(scripts/bench makes one)\n");
        return 1;
    }
    const std::string package = variable;
    const std::string windowsPackage = WindowsPath(package);
    const std::string folder = package.substr(0, package.rfind('/'));
    const std::string ours = package.substr(0, package.rfind('.'));  // beside the package
    const std::string theirs = folder + "/unzip-out";
    const std::string report = folder + "/shell-report";
    const std::string floor = folder + "/files-only";
    const std::string clean = "rm -rf '" + ours + "' '" + theirs + "' '" + floor + "'";
    const std::string hash = "openssl dgst -sha256 '" + package + "' >/dev/null";

    // 0: ours checked and unpacked, 1: openssl + unzip, 2: our check alone,
    // 3: openssl alone, 4: the same files only made.
    double best[5] = {1e30, 1e30, 1e30, 1e30, 1e30};
    // The machine's busy processor seconds of the same runs (ours, openssl
    // + unzip, files only made), the least of the rounds.
    double busy[3] = {1e30, 1e30, 1e30};
    for (int round = 0; round < kRounds; ++round) {
        if (RunShell(clean, report).status != 0) {
            std::printf("unpack_bench: cannot remove the output folders\n");
            return 1;
        }
        double start = Now();
        double busyStart = MachineBusySeconds();
        std::string error;
        if (!CheckAndUnpackOurs(windowsPackage, error)) {
            std::printf("unpack_bench: our unpacker failed on %s: %s\n", package.c_str(), error.c_str());
            return 1;
        }
        best[0] = std::min(best[0], Now() - start);
        busy[0] = std::min(busy[0], MachineBusySeconds() - busyStart);

        busyStart = MachineBusySeconds();
        ShellRun both = RunShell(hash + " && unzip -q -o '" + package + "' -d '" + theirs + "'", report);
        if (both.status != 0) {
            std::printf("unpack_bench: openssl or unzip failed (%d) on %s\n", both.status, package.c_str());
            return 1;
        }
        best[1] = std::min(best[1], both.seconds);
        busy[1] = std::min(busy[1], MachineBusySeconds() - busyStart);

        std::vector<UnpackedFile> files;
        ListFiles(WidePath(WindowsPath(theirs).c_str()) + L"\\", L"", files);
        busyStart = MachineBusySeconds();
        const double made = MakeFilesOnly(WidePath(WindowsPath(floor).c_str()) + L"\\", files);
        if (files.empty() || made < 0) {
            std::printf("unpack_bench: cannot make the unpacked files again in %s\n", floor.c_str());
            return 1;
        }
        best[4] = std::min(best[4], made);
        busy[2] = std::min(busy[2], MachineBusySeconds() - busyStart);

        start = Now();
        SString refusal;
        if (!VerifyPackageSignature(windowsPackage.c_str(), refusal)) {
            std::printf("unpack_bench: the check refused %s: %s\n", package.c_str(), refusal.Text());
            return 1;
        }
        best[2] = std::min(best[2], Now() - start);

        ShellRun alone = RunShell(hash, report);
        if (alone.status != 0) {
            std::printf("unpack_bench: openssl failed (%d) on %s\n", alone.status, package.c_str());
            return 1;
        }
        best[3] = std::min(best[3], alone.seconds);
    }
    RunShell(clean, report);

    std::printf("check and unpack as the program runs them, best of %d rounds (seconds), pieces of %u "
                "bytes, SHA extensions %s\n",
                kRounds, ZipExtractor::kPieceSize, Sha256::CpuHasShaExtensions() ? "used" : "absent");
    std::printf("%-34s %8.3f\n", "AsyncUnpacker (check + unpack)", best[0]);
    std::printf("%-34s %8.3f\n", "openssl dgst -sha256 + unzip", best[1]);
    // unzip uses one core; the check and the unpacking use both.
    Report("AsyncUnpacker / (openssl + unzip)", best[0], best[1], 1.0);
    // Under Wine every file made costs round trips to the Wine server that
    // unzip, a Linux program, does not pay: how close we come to that floor.
    std::printf("%-34s %8.3f\n", "the same files only made", best[4]);
    std::printf("AsyncUnpacker / files only made: %.2f (reference)\n", best[0] / best[4]);
    std::printf("files only made / (openssl + unzip): %.2f (reference)\n", best[4] / best[1]);
    // Busy seconds over the cores: the least wall time that much work takes.
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    std::printf("busy processor seconds, all processes, on %lu cores: ours %.2f, openssl + unzip %.2f "
                "(with starting them), files only made %.2f\n",
                system.dwNumberOfProcessors, busy[0], busy[1], busy[2]);
    std::printf("%-34s %8.3f\n", "VerifyPackageSignature", best[2]);
    std::printf("%-34s %8.3f\n", "openssl dgst -sha256", best[3]);
    Report("VerifyPackageSignature / openssl", best[2], best[3], 2.0);
    std::fflush(stdout);
    // A missed goal is a finding to read, not a failure of the run.
    return 0;
}
