// A release of the 200 MB / 5,000-file benchmark package in which 5 % of the
// files changed, offered once as a delta package and once as the full
// package, both from the loopback server. Each update runs over the same
// fresh installation of the earlier release, as a user's machine runs it:
// the installed "Updater.exe -update -silent" asks the update question,
// downloads, checks and unpacks the package and hands over to its
// Updater.exe, whose second phase stops the client, applies (and for the
// delta checks every file), and starts the client again. Timed from the
// start of the first process to the second phase's last run-log line.
// Prints both package sizes, both times and the two ratios against their
// goals (delta size / full size <= 0.01, delta time / full time <= 0.3),
// and what the second phase's rebuilding of the patched files reported.
// Then a release whose one change is a file of the largest size a patch may
// have, updated as a delta: the second phase's peak working set while it
// rebuilds that file, against 64 MB plus the file.
//
// The installation goes into this Wine prefix (Program Files\tolvek) and is
// removed before, between and after (files, shortcuts, uninstall entry, the
// values the runs write), so repeated runs are alike.
//
// Environment (set by scripts/bench):
//   UPDATER_DELTA_BENCH_INSTALLER  an Updater.exe that installs the earlier
//                                  release (a Linux path)
//   UPDATER_DELTA_BENCH_BASE_URL   the earlier release's full package
//   UPDATER_DELTA_BENCH_DELTA_ASK  the update address whose answer names
//                                  the delta package
//   UPDATER_DELTA_BENCH_FULL_ASK   the same naming the new full package
//   UPDATER_DELTA_BENCH_DELTA, _FULL   the two packages (Linux paths)
//   UPDATER_DELTA_BENCH_LARGE_BASE_URL, _LARGE_ASK, _LARGE_SIZE
//                                  the large file's earlier release, the
//                                  update address naming its delta, the
//                                  file's size in bytes
//   UPDATER_DELTA_BENCH_LINES      when set, the delta update's run-log
//                                  lines are printed with their times
#include <windows.h>

#include <shlobj.h>

#include "BenchSupport.h"
#include "InstallationCleanUp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/Paths.h"

namespace {

using bench::Now;
using bench::Exists;
using bench::SizeOf;

const double kLimitSeconds = 900;
// The changed files differ by a few small edits each, so they travel as
// patches.
const double kSizeGoal = 0.01;
const double kTimeGoal = 0.3;

std::string WindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string ReadWhole(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string text;
    char buffer[65536];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) text.append(buffer, count);
    CloseHandle(file);
    return text;
}

size_t CountOf(const std::string& text, const char* part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// --- The runs. -------------------------------------------------------------

struct Line {
    double seen;  // seconds after the start: the lines carry no times
    std::string text;
};

struct Run {
    bool ended = false;
    double seconds = 0;
    std::string log;
    std::vector<Line> lines;
};

// Notes the lines completed since the last look.
void NoteLines(Run& run, double now) {
    size_t done = 0;
    for (const Line& line : run.lines) done += line.text.size() + 1;
    for (size_t end; (end = run.log.find('\n', done)) != std::string::npos; done = end + 1) {
        run.lines.push_back({now, run.log.substr(done, end - done)});
    }
}

// Starts the command and waits until its run log shows both phases ended
// (their "[Terminate]" lines), looking every 20 milliseconds.
Run RunBothPhases(std::string command, const char* logName) {
    Run run;
    const std::string log = std::string(GetDataFolder().Text()) + logName;
    DeleteFileA(log.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION first = {};
    const double start = Now();
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &first)) {
        std::printf("delta_bench: cannot start %s\n", command.c_str());
        return run;
    }
    CloseHandle(first.hThread);
    bool firstEnded = false;
    double firstEnd = 0;
    while (Now() - start < kLimitSeconds) {
        run.log = ReadWhole(log);
        NoteLines(run, Now() - start);
        if (CountOf(run.log, "[Terminate]") >= 2) {
            run.seconds = Now() - start;
            run.ended = true;
            break;
        }
        if (!firstEnded && WaitForSingleObject(first.hProcess, 0) == WAIT_OBJECT_0) {
            firstEnded = true;
            firstEnd = Now();
        }
        // The first phase failed, or handed over to nothing.
        if (firstEnded && run.log.find("[CreateProcess] \"") == std::string::npos && Now() - firstEnd > 2) break;
        Sleep(20);
    }
    CloseHandle(first.hProcess);
    return run;
}

void PrintTail(const std::string& log) {
    const size_t shown = 2000;
    std::printf("%s\n", log.substr(log.size() > shown ? log.size() - shown : 0).c_str());
}

// A fresh installation of the earlier release, then the update from it.
bool TimedUpdate(const std::string& installer, const std::string& baseUrl, const std::string& ask,
                 const char* name, Run& update) {
    bench::RemoveInstallation();
    Run install = RunBothPhases("\"" + installer + "\" -install -silent -downloadurl " + baseUrl, "Install.log");
    SString folder = GetInstalledFolder();
    folder.AddTrailingBackslash();
    if (!install.ended || !Exists(std::string(folder.Text()) + "Updater.exe")) {
        std::printf("delta_bench: the installation of the earlier release did not end as it should:\n");
        PrintTail(install.log);
        return false;
    }
    const std::string installed = std::string(folder.Text()) + "Updater.exe";
    update = RunBothPhases("\"" + installed + "\" -update -silent -updateurl " + ask, "Update.log");
    const bool updated = update.ended && update.log.find("Failed to apply update") == std::string::npos &&
                         update.log.find("[StartProgram]") != std::string::npos;
    if (!updated) {
        std::printf("delta_bench: the %s update did not end as it should:\n", name);
        PrintTail(update.log);
    }
    return updated;
}

// The time a line starting with prefix was first seen, its nth occurrence.
double Seen(const Run& run, const char* prefix, int nth = 1) {
    for (const Line& line : run.lines) {
        if (line.text.compare(0, std::strlen(prefix), prefix) == 0 && --nth == 0) return line.seen;
    }
    return -1;
}

// The seen time of the line before the first one starting with prefix.
double SeenBefore(const Run& run, const char* prefix) {
    for (size_t i = 1; i < run.lines.size(); ++i) {
        if (run.lines[i].text.compare(0, std::strlen(prefix), prefix) == 0) return run.lines[i - 1].seen;
    }
    return -1;
}

// Each step ends when the line after it is first seen; a step without its
// sign (the full update checks nothing) is left out.
void PrintSteps(const char* name, const Run& run) {
    const struct {
        const char* name;
        double end;
    } steps[] = {
        {"question", Seen(run, "[HTTPRequest]", 2)},
        {"download, check, unpack", Seen(run, "[CreateProcess] \"")},
        {"hand-over, stop client", Seen(run, "[CreateFile]")},
        {"apply files", Seen(run, "[Check]") >= 0 ? SeenBefore(run, "[Check]") : Seen(run, "[CreateFile] C:\\users")},
        {"check every file", Seen(run, "[Check]")},
        {"finish, start client", run.seconds},
    };
    std::printf("%s update, steps (each ends when its last run-log line is first seen):\n", name);
    double from = 0;
    for (const auto& step : steps) {
        if (step.end < from) continue;
        std::printf("  %-24s %8.3f s %5.1f%%\n", step.name, step.end - from, 100 * (step.end - from) / run.seconds);
        from = step.end;
    }
}

// What the second phase's "[Patch] Every patched file was rebuilt" line
// says after the count, or "".
std::string RebuiltLine(const std::string& log) {
    const char kRebuilt[] = "[Patch] Every patched file was rebuilt ";
    const size_t at = log.find(kRebuilt);
    if (at == std::string::npos) return "";
    return log.substr(at + sizeof kRebuilt - 1, log.find('\n', at) - at - sizeof kRebuilt + 1);
}

// The peak working set the second phase reported, in KiB, or -1.
double PeakKilobytes(const std::string& rebuilt) {
    const size_t at = rebuilt.find("peak working set ");
    return at == std::string::npos ? -1 : std::atof(rebuilt.c_str() + at + 17);
}

// The release whose one change is a file of the largest size a patch may
// have: the second phase's peak working set while it rebuilds that file,
// against the goal of 64 MB plus the file.
void PrintLargePatch(const std::string& installer) {
    const std::string baseUrl = Environment("UPDATER_DELTA_BENCH_LARGE_BASE_URL");
    const std::string ask = Environment("UPDATER_DELTA_BENCH_LARGE_ASK");
    const double size = std::atof(Environment("UPDATER_DELTA_BENCH_LARGE_SIZE").c_str());
    if (baseUrl.empty() || ask.empty() || size <= 0) return;
    Run large;
    const bool updated = TimedUpdate(WindowsPath(installer), baseUrl, ask, "large-file", large);
    bench::RemoveInstallation();
    const std::string rebuilt = RebuiltLine(large.log);
    const double peak = PeakKilobytes(rebuilt) / 1024, goal = 64 + size / (1 << 20);
    if (!updated || rebuilt.empty() || peak < 0) {
        std::printf("delta_bench: the large file was not rebuilt from its patch\n");
        return;
    }
    std::printf("a patched file of %.1f MiB (the largest a patch may make): %s\n", size / (1 << 20), rebuilt.c_str());
    std::printf("peak working set of the second phase: %.1f MiB (goal < 64 MiB + the file = %.1f MiB): %s\n", peak,
                goal, peak < goal ? "met" : "MISSED");
}

}  // namespace

int main() {
    const std::string installer = Environment("UPDATER_DELTA_BENCH_INSTALLER");
    const std::string baseUrl = Environment("UPDATER_DELTA_BENCH_BASE_URL");
    const std::string deltaAsk = Environment("UPDATER_DELTA_BENCH_DELTA_ASK");
    const std::string fullAsk = Environment("UPDATER_DELTA_BENCH_FULL_ASK");
    const unsigned long long deltaSize = SizeOf(WindowsPath(Environment("UPDATER_DELTA_BENCH_DELTA")));
    const unsigned long long fullSize = SizeOf(WindowsPath(Environment("UPDATER_DELTA_BENCH_FULL")));
    if (installer.empty() || baseUrl.empty() || deltaAsk.empty() || fullAsk.empty() || !deltaSize || !fullSize) {
        std::printf("delta_bench: no packages (scripts/bench prepares them)\n");
        return 1;
    }
    Run delta, full;
    bool measured = TimedUpdate(WindowsPath(installer), baseUrl, deltaAsk, "delta", delta);
    if (measured && delta.log.find("[Check] Every file of the update matches") == std::string::npos) {
        std::printf("delta_bench: the delta update did not check its files\n");
        measured = false;
    }
    if (measured && delta.log.find("[Delta]") != std::string::npos) {
        std::printf("delta_bench: the delta did not fit its base and fell back to the full package\n");
        measured = false;
    }
    measured = measured && TimedUpdate(WindowsPath(installer), baseUrl, fullAsk, "full", full);
    bench::RemoveInstallation();
    if (!measured) return 1;

    const double sizeRatio = static_cast<double>(deltaSize) / fullSize;
    const double timeRatio = delta.seconds / full.seconds;
    std::printf("a release of 200 MB in 5,000 files with 5 %% of the files changed by small edits, from the loopback server\n");
    std::printf("%-34s %12llu bytes\n", "full package", fullSize);
    std::printf("%-34s %12llu bytes\n", "delta package", deltaSize);
    std::printf("delta size / full size: %.4f (goal <= %.2f): %s\n", sizeRatio, kSizeGoal,
                sizeRatio <= kSizeGoal ? "met" : "MISSED");
    std::printf("%-34s %8.3f s\n", "update from the full package", full.seconds);
    std::printf("%-34s %8.3f s\n", "update from the delta package", delta.seconds);
    std::printf("delta update time / full update time: %.3f (goal <= %.1f): %s\n", timeRatio, kTimeGoal,
                timeRatio <= kTimeGoal ? "met" : "MISSED");
    const std::string rebuilt = RebuiltLine(delta.log);
    std::printf("patched files rebuilt: %s\n", rebuilt.empty() ? "none" : rebuilt.c_str());
    PrintSteps("delta", delta);
    PrintSteps("full", full);
    if (!Environment("UPDATER_DELTA_BENCH_LINES").empty()) {
        std::printf("delta update, each run-log line with the time it was first seen:\n");
        for (const Line& line : delta.lines) std::printf("  %8.3f %.150s\n", line.seen, line.text.c_str());
    }
    PrintLargePatch(installer);
    std::fflush(stdout);
    // A missed goal is a finding to read, not a failure of the run.
    return 0;
}
