// The whole silent installation of a 200 MB package in 5,000 files from the
// loopback server, as a user's machine runs it: "Updater.exe -install
// -silent -downloadurl URL" downloads, checks and unpacks the package and
// hands over to the package's own Updater.exe, whose second phase stops the
// client, applies the files, sets up the environment, starts the client and
// ends. Timed from the start of the first process to the end of the second,
// beside the same work done by curl (download), unzip (unpack) and cp -r
// (copy), which scripts/bench times in the same run and passes here in
// seconds. Prints the figures, the ratio against its goal (at most 1.5 times
// their sum) and the share of each step; then times the unpacking (with the
// check) and the apply step alone on the same package, as their own
// benchmarks run them, against the same steps inside the installation (goal:
// at most 1.2 times), and prints the peak working set of each phase's
// process (goal: under 64 MB), sampled while it runs.
//
// The steps are told apart by what can be seen from outside: the run log
// "Install.log" (read as it grows; its lines carry no times, so each line's
// time is when it was first seen), the downloaded file reaching the
// package's size, the unpack folder appearing and the end of the second
// phase's process.
//
// The installation goes into this Wine prefix (Program Files\tolvek); it is
// removed before and after (files, shortcuts, uninstall entry, the values the
// run writes, its temporary files), so repeated runs are alike.
//
// Environment (set by scripts/bench):
//   UPDATER_INSTALL_BENCH_URL      the package's URL on the loopback server
//   UPDATER_INSTALL_BENCH_PACKAGE  the served package file (a Linux path)
//   UPDATER_INSTALL_BENCH_UPDATER  the first phase's Updater.exe (a Linux path)
//   UPDATER_INSTALL_BENCH_CURL, _UNZIP, _COPY   the references' seconds
#include <windows.h>

#include <psapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include "BenchSupport.h"
#include "InstallationCleanUp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "package/AsyncUnpacker.h"
#include "package/AsyncUpdateApplier.h"
#include "package/PackageSignature.h"
#include "runtime/Messages.h"
#include "runtime/Paths.h"
#include "runtime/RunFolders.h"

namespace {

using bench::DeleteSoon;
using bench::DeleteTree;
using bench::Exists;
using bench::Now;
using bench::SizeOf;

const double kLimitSeconds = 900;
const double kGoal = 1.5;
const double kStepGoal = 1.2;
const double kWorkingSetGoal = 64;  // MB

std::string WindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

double Seconds(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::atof(value) : 0;
}

// --- The run log, read as it grows. ---------------------------------------

struct Line {
    double seen;  // seconds after the start
    std::string text;
};

class LogReader {
public:
    explicit LogReader(const std::string& path) : path_(path) {}

    // Appends the lines completed since the last call.
    void Read(double now, std::vector<Line>& lines) {
        HANDLE file = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset_);
        SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
        char buffer[65536];
        DWORD count = 0;
        while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) {
            offset_ += count;
            pending_.append(buffer, count);
        }
        CloseHandle(file);
        size_t start = 0;
        for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back({now, pending_.substr(start, end - start)});
        }
        pending_.erase(0, start);
    }

private:
    std::string path_;
    unsigned long long offset_ = 0;
    std::string pending_;
};

// --- Clean-up of the installation in this prefix. -------------------------

// What the run left in the temporary folder: its copy of the package's
// updater, the unpacked package and the download beside it, named by the
// hand-over line "[CreateProcess] "<copy>" -install2 -source "<folder>" ...".
void DeleteHandOverFiles(const std::string& line) {
    if (!StartsWith(line, "[CreateProcess] \"") || line.find(" -install2 ") == std::string::npos) return;
    const size_t copyStart = line.find('"') + 1;
    const std::string copy = line.substr(copyStart, line.find('"', copyStart) - copyStart);
    const size_t sourceStart = line.find("-source \"");
    if (sourceStart == std::string::npos) return;
    const size_t folderStart = sourceStart + std::strlen("-source \"");
    const std::string folder = line.substr(folderStart, line.find('"', folderStart) - folderStart);
    DeleteSoon(copy);
    DeleteTree(folder);
    DeleteSoon(folder + ".zip");
}

void CleanUp(const std::vector<Line>& lines) {
    bench::RemoveInstallation();
    for (const Line& line : lines) DeleteHandOverFiles(line.text);
    DeleteSoon(std::string(GetTempFolder().Text()) + "tolvekUpdater.bat");
}

// --- The run. --------------------------------------------------------------

// The second phase: the process the first one started.
HANDLE FindChild(DWORD parent) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    HANDLE child = nullptr;
    for (BOOL more = Process32First(snapshot, &entry); more && !child; more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent) {
            child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE,
                                entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return child;
}

std::vector<std::string> ZipFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "*.zip").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(folder + data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

// The process's peak working set so far, in MB, into peak; a process that
// has ended answers no more.
void SamplePeak(HANDLE process, double& peak) {
    PROCESS_MEMORY_COUNTERS counters;
    counters.cb = sizeof counters;
    if (!process || !GetProcessMemoryInfo(process, &counters, sizeof counters)) return;
    peak = std::max(peak, static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0));
}

struct Run {
    double firstPeak = -1, secondPeak = -1;  // MB; -1 when never sampled
    bool ended = false;        // the second phase wrote its last line and ended
    double end = 0;            // seconds from the start to that end
    double firstPhaseEnd = 0;  // when the first process ended
    double downloaded = 0;     // when the download had the package's size
    double unpacking = 0;      // when the unpack folder appeared
    std::vector<Line> lines;
};

// Runs the installation, watching it every 20 milliseconds.
Run Install(const std::string& updater, const std::string& url, unsigned long long packageSize) {
    Run run;
    const std::string log = std::string(GetDataFolder().Text()) + "Install.log";
    DeleteFileA(log.c_str());
    char temporary[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, temporary);
    const std::vector<std::string> zipsBefore = ZipFilesIn(temporary);
    LogReader reader(log);

    std::string command = "\"" + updater + "\" -install -silent -downloadurl " + url;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION first = {};
    const double start = Now();
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &first)) {
        std::printf("install_bench: cannot start %s\n", updater.c_str());
        return run;
    }
    CloseHandle(first.hThread);
    HANDLE second = nullptr;
    bool requested = false, handedOver = false;
    int terminates = 0;
    size_t seen = 0;
    std::string download;
    while (Now() - start < kLimitSeconds) {
        const double now = Now() - start;
        reader.Read(now, run.lines);
        for (; seen < run.lines.size(); ++seen) {
            const std::string& text = run.lines[seen].text;
            requested = requested || StartsWith(text, "[HTTPRequest]");
            handedOver = handedOver ||
                         (StartsWith(text, "[CreateProcess] \"") && text.find(" -install2 ") != std::string::npos);
            if (StartsWith(text, "[Terminate]")) ++terminates;
        }
        if (!run.firstPhaseEnd) SamplePeak(first.hProcess, run.firstPeak);
        if (second) SamplePeak(second, run.secondPeak);
        if (!run.firstPhaseEnd && WaitForSingleObject(first.hProcess, 0) == WAIT_OBJECT_0) run.firstPhaseEnd = now;
        if (handedOver && !second && terminates < 2) second = FindChild(first.dwProcessId);
        if (requested && download.empty()) {
            for (const std::string& zip : ZipFilesIn(temporary)) {
                if (std::find(zipsBefore.begin(), zipsBefore.end(), zip) == zipsBefore.end()) download = zip;
            }
        }
        if (!download.empty() && !run.unpacking) {
            if (!run.downloaded && SizeOf(download) >= packageSize) run.downloaded = now;
            if (Exists(download.substr(0, download.size() - 4))) run.unpacking = now;
        }
        if (second && WaitForSingleObject(second, 0) == WAIT_OBJECT_0) {
            run.end = now;
            // A silent first phase waits for the second and writes its last
            // line after it.
            WaitForSingleObject(first.hProcess, 10000);
            if (!run.firstPhaseEnd && WaitForSingleObject(first.hProcess, 0) == WAIT_OBJECT_0) {
                run.firstPhaseEnd = Now() - start;
            }
            reader.Read(Now() - start, run.lines);
            for (; seen < run.lines.size(); ++seen) {
                if (StartsWith(run.lines[seen].text, "[Terminate]")) ++terminates;
            }
            run.ended = terminates >= 2;
            break;
        }
        // A second phase that could not be watched ends with its last line.
        if (!second && terminates >= 2) {
            run.ended = true;
            run.end = now;
            break;
        }
        // The first phase failed, or handed over to nothing.
        if (run.firstPhaseEnd && !handedOver && now - run.firstPhaseEnd > 1) break;
        // Often enough to place each step; rarely enough not to slow the
        // run down through the shared Wine server.
        Sleep(20);
    }
    if (second) CloseHandle(second);
    CloseHandle(first.hProcess);
    return run;
}

// The time a line starting with prefix was first seen, its nth occurrence.
double Seen(const std::vector<Line>& lines, const char* prefix, int nth = 1) {
    for (const Line& line : lines) {
        if (StartsWith(line.text, prefix) && --nth == 0) return line.seen;
    }
    return -1;
}

struct Step {
    const char* name;
    double from;
    double seconds;  // -1 when not seen
};

std::vector<Step> Steps(const Run& run) {
    std::vector<Step> steps = {
        {"start-up", 0, 0},
        {"download", Seen(run.lines, "[HTTPRequest]"), 0},
        {"signature check", run.downloaded, 0},
        {"unpack", run.unpacking, 0},
        {"hand-over", Seen(run.lines, "[CreateProcess] \""), 0},
        {"stop client", Seen(run.lines, "[Startup]", 2), 0},
        {"apply files", Seen(run.lines, "[CreateFile]"), 0},
        {"environment", Seen(run.lines, "[SetRegistry] HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\"
                                        "CurrentVersion\\Uninstall\\Vantrel\\UninstallString"), 0},
        {"start client, end", Seen(run.lines, "[StartProgram]"), 0},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const double to = i + 1 < steps.size() ? steps[i + 1].from : run.end;
        steps[i].seconds = steps[i].from < 0 || to < steps[i].from ? -1 : to - steps[i].from;
    }
    return steps;
}

double StepSeconds(const std::vector<Step>& steps, const char* name) {
    for (const Step& step : steps) {
        if (std::strcmp(step.name, name) == 0) return step.seconds;
    }
    return -1;
}

void PrintSteps(const Run& run, const std::vector<Step>& steps) {
    std::printf("steps (from what could be seen; each from its first sign to the next step's):\n");
    for (const Step& step : steps) {
        if (step.seconds < 0) {
            std::printf("  %-18s    not seen\n", step.name);
            continue;
        }
        std::printf("  %-18s %8.3f s %5.1f%%\n", step.name, step.seconds, 100 * step.seconds / run.end);
    }
}

// --- The steps alone, as their own benchmarks run them. ---------------------

// The task's results as the program makes them; with no main window the
// posts are dropped, and the maker's end tells that the task has ended.
template <typename Maker, typename Made>
class DoneMaker : public Maker {
public:
    DoneMaker(HANDLE done, bool* succeeded) : done_(done), succeeded_(succeeded) {}
    ~DoneMaker() override { SetEvent(done_); }
    Made* Result() override { return new bench::RecordedResult<Made>(succeeded_); }

protected:
    HANDLE done_;
    bool* succeeded_;
};

class UnpackMaker : public DoneMaker<UnpackMessageMaker, UnpackResult> {
public:
    using DoneMaker::DoneMaker;
    MessageObject* Count(int files) override { return new CountMessage(files); }
    MessageObject* Progress(const char* detail, int percentage) override {
        return new ProgressMessage("UnpackUpdate", detail, percentage);
    }
};

class ApplyMaker : public DoneMaker<ApplyMessageMaker, ApplyResult> {
public:
    using DoneMaker::DoneMaker;
    MessageObject* Progress(const char* detail, int percentage) override {
        return new ProgressMessage("ApplyUpdate", detail, percentage);
    }
};

// Runs the task to its end; seconds, or -1 when it failed.
double TimeTask(AsyncTask* task, HANDLE done, const bool& succeeded) {
    const double start = Now();
    const bool started = task->Start();
    if (started) WaitForSingleObject(done, INFINITE);
    const double seconds = Now() - start;
    CloseHandle(done);
    return started && succeeded ? seconds : -1;
}

struct AloneSeconds {
    double unpack = -1;  // with the check
    double apply = -1;
    double applyUnflushed = -1;  // the same without flushing the moved files
};

double TimeUnpack(const std::string& zip) {
    bool succeeded = false;
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return TimeTask(new AsyncUnpacker(new UnpackMaker(done, &succeeded), zip.c_str(), VerifyOpenPackage), done,
                    succeeded);
}

double TimeApply(const std::string& unpacked, const std::string& applied, int files, bool flush) {
    ApplySettings settings;
    settings.silent = true;
    settings.moveFromSource = true;
    settings.flushMoved = flush;
    bool succeeded = false;
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return TimeTask(new AsyncUpdateApplier(new ApplyMaker(done, &succeeded), unpacked.c_str(), applied.c_str(), files,
                                           settings),
                    done, succeeded);
}

// The package copied into the temporary folder, checked and unpacked there
// as the first phase does, and its files applied, moving, into a new folder
// as the second phase does; then once more, applied without flushing the
// moved files, to show what that flush costs.
AloneSeconds TimeStepsAlone(const std::string& package, int files) {
    AloneSeconds alone;
    char temporary[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, temporary);
    const std::string zip = std::string(temporary) + "install-bench-alone.zip";
    const std::string unpacked = std::string(temporary) + "install-bench-alone";
    const std::string applied = std::string(temporary) + "install-bench-applied";
    DeleteTree(unpacked);
    DeleteTree(applied);
    if (!CopyFileA(package.c_str(), zip.c_str(), FALSE)) return alone;
    alone.unpack = TimeUnpack(zip);
    if (alone.unpack >= 0) alone.apply = TimeApply(unpacked, applied, files, true);
    DeleteTree(unpacked);
    DeleteTree(applied);
    if (alone.apply >= 0 && TimeUnpack(zip) >= 0) alone.applyUnflushed = TimeApply(unpacked, applied, files, false);
    DeleteSoon(zip);
    DeleteTree(unpacked);
    DeleteTree(applied);
    return alone;
}

void PrintGoal(const char* what, double value, const char* goalText, bool met) {
    std::printf("%-44s %6.2f (goal %s): %s\n", what, value, goalText, met ? "met" : "MISSED");
}

}  // namespace

int main() {
    const char* url = std::getenv("UPDATER_INSTALL_BENCH_URL");
    const char* package = std::getenv("UPDATER_INSTALL_BENCH_PACKAGE");
    const char* updater = std::getenv("UPDATER_INSTALL_BENCH_UPDATER");
    const double curl = Seconds("UPDATER_INSTALL_BENCH_CURL");
    const double unzip = Seconds("UPDATER_INSTALL_BENCH_UNZIP");
    const double copy = Seconds("UPDATER_INSTALL_BENCH_COPY");
    if (!url || !*url || !package || !*package || !updater || !*updater || curl <= 0 || unzip <= 0 || copy <= 0) {
        std::printf("install_bench: no package or reference figures (scripts/bench prepares them)\n");
        return 1;
    }
    const unsigned long long packageSize = SizeOf(WindowsPath(package));
    if (!packageSize) {
        std::printf("install_bench: cannot read %s\n", package);
        return 1;
    }
    CleanUp({});
    Run run = Install(WindowsPath(updater), url, packageSize);
    SString folder = GetInstalledFolder();
    folder.AddTrailingBackslash();
    const bool installed = run.ended && Exists(std::string(folder.Text()) + "tolvek.exe");
    if (!installed) {
        std::printf("install_bench: the installation did not end as it should; its run log:\n");
        const size_t from = run.lines.size() > 20 ? run.lines.size() - 20 : 0;
        for (size_t i = from; i < run.lines.size(); ++i) std::printf("  %s\n", run.lines[i].text.c_str());
    }
    if (!installed) {
        CleanUp(run.lines);
        return 1;
    }

    const double reference = curl + unzip + copy;
    const double ratio = run.end / reference;
    std::printf("silent installation of 200 MB in 5,000 files, a package of %.0f MB (seconds)\n",
                packageSize / 1e6);
    std::printf("%-26s %8.3f (first phase ended at %.3f)\n", "Updater.exe -install", run.end, run.firstPhaseEnd);
    std::printf("%-26s %8.3f\n", "curl (download)", curl);
    std::printf("%-26s %8.3f\n", "unzip (unpack)", unzip);
    std::printf("%-26s %8.3f\n", "cp -r (copy)", copy);
    std::printf("%-26s %8.3f\n", "curl + unzip + cp -r", reference);
    const std::vector<Step> steps = Steps(run);
    PrintSteps(run, steps);

    // The check and the unpacking overlap: inside the installation they
    // run from the complete download to the hand-over.
    const double checkInside = StepSeconds(steps, "signature check");
    const double unpackInside = StepSeconds(steps, "unpack");
    const double unpackedInside = checkInside < 0 || unpackInside < 0 ? -1 : checkInside + unpackInside;
    const double applyInside = StepSeconds(steps, "apply files");
    // The installation goes first: the apply alone registers its own folder,
    // and the clean-up finds the installation by what is registered.
    CleanUp(run.lines);
    const AloneSeconds alone = TimeStepsAlone(WindowsPath(package), 5000);
    CleanUp({});
    std::printf("%-26s %8.3f inside, %8.3f alone\n", "check + unpack", unpackedInside, alone.unpack);
    std::printf("%-26s %8.3f inside, %8.3f alone\n", "apply files", applyInside, alone.apply);
    const double flushCost = alone.apply - alone.applyUnflushed;
    std::printf("%-26s %8.3f alone without flushing the moved files: the flush costs %.3f s, %.1f%% of the "
                "installation\n",
                "apply files, no flush", alone.applyUnflushed, flushCost, 100 * flushCost / run.end);
    std::printf("%-26s %8.3f (the installation less that cost)\n", "installation, no flush", run.end - flushCost);
    std::printf("%-26s %8.1f MB first phase, %.1f MB second phase\n", "peak working set", run.firstPeak,
                run.secondPeak);

    std::printf("goals:\n");
    PrintGoal("Updater.exe / (curl + unzip + cp -r)", ratio, "<= 1.5", ratio <= kGoal);
    const double unpackRatio = unpackedInside / alone.unpack;
    PrintGoal("check + unpack inside / alone", unpackRatio, "<= 1.2",
              unpackedInside >= 0 && alone.unpack > 0 && unpackRatio <= kStepGoal);
    const double applyRatio = applyInside / alone.apply;
    PrintGoal("apply inside / alone", applyRatio, "<= 1.2",
              applyInside >= 0 && alone.apply > 0 && applyRatio <= kStepGoal);
    PrintGoal("peak working set, first phase (MB)", run.firstPeak, "< 64",
              run.firstPeak > 0 && run.firstPeak < kWorkingSetGoal);
    PrintGoal("peak working set, second phase (MB)", run.secondPeak, "< 64",
              run.secondPeak > 0 && run.secondPeak < kWorkingSetGoal);
    std::fflush(stdout);
    // A missed goal is a finding to read, not a failure of the run.
    return 0;
}
