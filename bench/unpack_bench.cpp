// Unpacks one package with our unpacker task and with Debian's unzip, in
// turns, and prints the best time of each and their ratio against its goal
// (ours at most twice unzip's). The package, 200 MB in 5,000 files, is made
// by scripts/bench, which names it in UPDATER_UNPACK_BENCH_PACKAGE (a Linux
// path). unzip is started from here through Wine, in turns with ours, so
// both read the same file with the same cache.
#include <windows.h>

#include "BenchSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "package/AsyncUnpacker.h"
#include "package/ZipExtractor.h"
#include "runtime/Messages.h"

namespace {

using bench::Now;

const int kRounds = 3;


std::string WindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

struct ShellRun {
    int status;      // the command's exit status; -1 when it did not report
    double seconds;  // as the shell measured it, without starting the shell
};

// Runs a command of the Linux shell and waits for it. Wine cannot wait for
// a Linux process (its handle is not waitable, and a pipe does not reach
// it), so the shell times the command itself and reports status and time
// through a file that appears whole, by renaming, when it is done.
ShellRun RunShell(const std::string& command, const std::string& reportFile) {
    const std::string report = WindowsPath(reportFile);
    DeleteFileA(report.c_str());
    std::string line = "/bin/sh -c \"s=$(date +%s%N); " + command +
                       "; r=$?; e=$(date +%s%N); echo $r $((e - s)) > '" + reportFile +
                       ".part'; mv '" + reportFile + ".part' '" + reportFile + "'\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return {-1, 0};
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (DWORD begin = GetTickCount(); GetTickCount() - begin < 600000; Sleep(20)) {
        if (FILE* file = std::fopen(report.c_str(), "r")) {
            int status = -1;
            long long nanoseconds = 0;
            int fields = std::fscanf(file, "%d %lld", &status, &nanoseconds);
            std::fclose(file);
            DeleteFileA(report.c_str());
            if (fields != 2) return {-1, 0};
            return {status, nanoseconds / 1e9};
        }
    }
    return {-1, 0};
}

// The task's messages as the program makes them; with no main window they
// are dropped when posted, which is where the result is read.
class BenchResult : public UnpackResult {
public:
    explicit BenchResult(bool* succeeded) : succeeded_(succeeded) {}
    ~BenchResult() override { *succeeded_ = Success(); }
    int Handle() override { return Release(); }

private:
    bool* succeeded_;
};

class BenchMaker : public UnpackMessageMaker {
public:
    BenchMaker(HANDLE done, bool* succeeded) : done_(done), succeeded_(succeeded) {}
    ~BenchMaker() override { SetEvent(done_); }  // the task has ended
    MessageObject* Count(int files) override { return new CountMessage(files); }
    MessageObject* Progress(const char* detail, int percentage) override {
        return new ProgressMessage("UnpackUpdate", detail, percentage);
    }
    UnpackResult* Result() override { return new BenchResult(succeeded_); }

private:
    HANDLE done_;
    bool* succeeded_;
};

bool UnpackOurs(const std::string& package) {
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool succeeded = false;
    auto* task = new AsyncUnpacker(new BenchMaker(done, &succeeded), package.c_str(), nullptr);
    bool started = task->Start();
    if (started) WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
    return started && succeeded;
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
    const std::string folder = package.substr(0, package.rfind('/'));
    const std::string ours = package.substr(0, package.rfind('.'));  // beside the package
    const std::string theirs = folder + "/unzip-out";
    const std::string report = folder + "/shell-report";
    const std::string clean = "rm -rf '" + ours + "' '" + theirs + "'";

    double best[2] = {1e30, 1e30};
    for (int round = 0; round < kRounds; ++round) {
        if (RunShell(clean, report).status != 0) {
            std::printf("unpack_bench: cannot remove the output folders\n");
            return 1;
        }
        double start = Now();
        if (!UnpackOurs(WindowsPath(package))) {
            std::printf("unpack_bench: our unpacker failed on %s\n", package.c_str());
            return 1;
        }
        best[0] = std::min(best[0], Now() - start);

        ShellRun unzip = RunShell("unzip -q -o '" + package + "' -d '" + theirs + "'", report);
        if (unzip.status != 0) {
            std::printf("unpack_bench: unzip failed (%d) on %s\n", unzip.status, package.c_str());
            return 1;
        }
        best[1] = std::min(best[1], unzip.seconds);
    }
    RunShell(clean, report);

    const double ratio = best[0] / best[1];
    std::printf("unpack, best of %d rounds (seconds), pieces of %u bytes\n", kRounds,
                ZipExtractor::kPieceSize);
    std::printf("%-18s %8.3f\n", "AsyncUnpacker", best[0]);
    std::printf("%-18s %8.3f\n", "unzip (Debian)", best[1]);
    std::printf("AsyncUnpacker / unzip: %.2f (goal <= 2): %s\n", ratio,
                ratio <= 2.0 ? "met" : "MISSED");
    std::fflush(stdout);
    // A missed goal is a finding to read, not a failure of the run.
    return 0;
}
