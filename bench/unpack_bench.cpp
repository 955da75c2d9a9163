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
using bench::RunShell;
using bench::ShellRun;
using bench::WindowsPath;

const int kRounds = 3;

// The task's messages as the program makes them.
class BenchMaker : public UnpackMessageMaker {
public:
    BenchMaker(HANDLE done, bool* succeeded) : done_(done), succeeded_(succeeded) {}
    ~BenchMaker() override { SetEvent(done_); }  // the task has ended
    MessageObject* Count(int files) override { return new CountMessage(files); }
    MessageObject* Progress(const char* detail, int percentage) override {
        return new ProgressMessage("UnpackUpdate", detail, percentage);
    }
    UnpackResult* Result() override { return new bench::RecordedResult<UnpackResult>(succeeded_); }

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
