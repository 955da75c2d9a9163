#pragma once
// Shared by the benchmark programs: a clock, a test file and timed runs of
// Linux commands.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

const size_t kMegabyte = 1024 * 1024;

// Seconds from the performance counter.
inline double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A file of the given size whose megabytes differ from each other.
inline bool MakeFile(const std::string& path, size_t megabytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::vector<char> block(kMegabyte);
    bool written = true;
    for (size_t m = 0; m < megabytes && written; ++m) {
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 31 + m) & 0xFF);
        DWORD count = 0;
        written = WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &count, nullptr) &&
                  count == block.size();
    }
    CloseHandle(file);
    return written;
}

// A Linux path as Wine's drive Z: shows it.
inline std::string WindowsPath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Seconds of processor time the whole machine has spent busy so far, all
// cores and every process (ours, the Wine server, the tools), as Linux
// counts them; -1 when that cannot be read.
inline double MachineBusySeconds() {
    std::ifstream stat(WindowsPath("/proc/stat"));
    std::string cpu;
    unsigned long long user, nice, system, idle, iowait, irq, softirq, steal;
    if (!(stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal)) return -1;
    return static_cast<double>(user + nice + system + irq + softirq + steal) / 100.0;  // in 1/100 s
}

struct ShellRun {
    int status;      // the command's exit status; -1 when it did not report
    double seconds;  // as the shell measured it, without starting the shell
};

// Runs a command of the Linux shell and waits for it. Wine cannot wait for
// a Linux process (its handle is not waitable, and a pipe does not reach
// it), so the shell times the command itself and reports status and time
// through a file that appears whole, by renaming, when it is done.
inline ShellRun RunShell(const std::string& command, const std::string& reportFile) {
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

// A task's result as the program makes it; with no main window it is
// dropped when posted, which is where its success is read.
template <typename Result>
class RecordedResult : public Result {
public:
    explicit RecordedResult(bool* succeeded) : succeeded_(succeeded) {}
    ~RecordedResult() override { *succeeded_ = this->Success(); }
    int Handle() override { return this->Release(); }

private:
    bool* succeeded_;
};

}  // namespace bench
