// Downloads a 200 MB package from the loopback server three ways in the same
// run: the Downloader as a silent run uses it (progress messages posted to a
// window and handled, pauses off), a bare WinINet loop that reads 1 MB at a
// time into a file it holds open, and curl. Prints the throughputs, the
// ratio Downloader / bare loop and the peak working set of this process,
// which must stay flat because the package is written piece by piece.
//
// scripts/bench starts the server (tests/support/http_server.py) and passes
// it in UPDATER_BENCH_HTTP (its base URL) and UPDATER_BENCH_ROOT (the Windows
// path of the folder it serves files from).
#include <windows.h>

#include "BenchSupport.h"
#include <psapi.h>
#include <wininet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/Downloader.h"
#include "net/HttpClient.h"
#include "runtime/Messages.h"

namespace {

using bench::Now;

using bench::kMegabyte;
const size_t kPackageMegabytes = 200;
const int kRounds = 5;  // the best of these counts: a loopback transfer is noisy


unsigned long long SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool MakePackage(const std::string& path) { return bench::MakeFile(path, kPackageMegabytes); }

// --- The Downloader, with its messages delivered as in the program. ---

bool g_done = false;
bool g_success = false;
int g_progressMessages = 0;

class BenchProgress : public ControllerMessage {
public:
    int Handle() override {
        ++g_progressMessages;
        return Release();
    }
};

class BenchResult : public DownloadResult {
public:
    int Handle() override {
        g_done = true;
        g_success = Success();
        if (!Success()) std::printf("Downloader failed: %s\n", Error().Text());
        return Release();
    }
};

class BenchMaker : public DownloadMessageMaker {
public:
    MessageObject* Progress(int) override { return new BenchProgress(); }
    DownloadResult* Result() override { return new BenchResult(); }
};

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMessageObjectMessage) return DeliverMessageObject(lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

bool DownloaderFetch(const std::string& url, const std::string& target) {
    g_done = false;
    g_success = false;
    Downloader* downloader = new Downloader(url.c_str(), target.c_str(), new BenchMaker(), true);
    if (!downloader->Start()) return false;
    MSG message;
    while (!g_done && GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    return g_success;
}

// --- A bare WinINet loop: 1 MB per read, into a file held open. Its root
// handle is opened once outside the timing, as the Downloader's is. ---

bool BareFetch(HINTERNET root, const std::string& url, const std::string& target) {
    if (!root) return false;
    HINTERNET request = InternetOpenUrlA(root, url.c_str(), nullptr, 0,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
    bool fetched = false;
    if (request) {
        HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            std::vector<char> buffer(kMegabyte);
            fetched = true;
            for (;;) {
                DWORD read = 0, written = 0;
                if (!InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      &read)) {
                    fetched = false;
                    break;
                }
                if (read == 0) break;
                if (!WriteFile(file, buffer.data(), read, &written, nullptr) || written != read) {
                    fetched = false;
                    break;
                }
            }
            CloseHandle(file);
        }
        InternetCloseHandle(request);
    }
    return fetched;
}

// --- curl, a Linux program: started detached (Wine gives no handle to wait
// for), it writes its own timing into a file that is waited for. ---

std::string UnixPath(const std::string& windowsPath) {
    using ToUnix = char*(CDECL*)(const WCHAR*);
    ToUnix toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return "";
    WCHAR wide[MAX_PATH * 2];
    if (!MultiByteToWideChar(CP_ACP, 0, windowsPath.c_str(), -1, wide, MAX_PATH * 2)) return "";
    char* unix = toUnix(wide);
    if (!unix) return "";
    std::string path(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return path;
}

// Seconds curl took, or a negative value when it did not report in time.
double CurlSeconds(const std::string& url, const std::string& target, const std::string& report) {
    DeleteFileA(report.c_str());
    const std::string unixReport = UnixPath(report);
    std::string command = "/bin/sh -c \"curl -sS -o '" + UnixPath(target) +
                          "' -w '%{time_total} %{size_download}' '" + url + "' > '" + unixReport +
                          ".tmp' && mv '" + unixReport + ".tmp' '" + unixReport + "'\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return -1;
    }
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);
    for (DWORD begin = GetTickCount(); GetTickCount() - begin < 120000; Sleep(10)) {
        FILE* file = std::fopen(report.c_str(), "r");
        if (!file) continue;
        double seconds = -1, size = 0;
        int fields = std::fscanf(file, "%lf %lf", &seconds, &size);
        std::fclose(file);
        DeleteFileA(report.c_str());
        return fields == 2 && size == kPackageMegabytes * kMegabyte ? seconds : -1;
    }
    return -1;
}

size_t PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
}

}  // namespace

int main() {
    const char* base = std::getenv("UPDATER_BENCH_HTTP");
    const char* root = std::getenv("UPDATER_BENCH_ROOT");
    if (!base || !root) {
        std::printf("download_bench: could not measure: UPDATER_BENCH_HTTP and "
                    "UPDATER_BENCH_ROOT name the loopback server (scripts/bench sets them)\n");
        return 1;
    }
    std::string folder(root);
    if (folder.back() != '\\') folder += '\\';
    const std::string package = folder + "package.zip";
    const std::string url = std::string(base) + "/files/package.zip";
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string target = std::string(temp) + "download_bench_" +
                               std::to_string(GetCurrentProcessId()) + ".zip";
    const std::string report = std::string(temp) + "download_bench_curl.txt";

    if (!MakePackage(package)) {
        std::printf("download_bench: could not make the package\n");
        return 1;
    }
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "DownloadBenchWindow";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, windowClass.hInstance, nullptr);
    SetMessageWindow(window);
    HttpClient::Init("tolvek Updater 2.9.3");
    HINTERNET bareRoot = InternetOpenA("bench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);

    const unsigned long long size = SizeOf(package);
    struct Method {
        const char* name;
        double best;
    };
    Method methods[] = {{"Downloader", 1e30}, {"bare WinINet", 1e30}, {"curl", 1e30}};
    bool measured = window != nullptr;
    int progressPerRun = 0;
    for (int round = 0; round < kRounds && measured; ++round) {
        for (int m = 0; m < 3 && measured; ++m) {
            DeleteFileA(target.c_str());
            double seconds = -1;
            if (m == 2) {
                seconds = CurlSeconds(url, target, report);
            } else {
                g_progressMessages = 0;
                double start = Now();
                bool fetched = m == 0 ? DownloaderFetch(url, target) : BareFetch(bareRoot, url, target);
                seconds = Now() - start;
                if (!fetched) seconds = -1;
                if (m == 0) progressPerRun = g_progressMessages;
            }
            if (seconds < 0 || SizeOf(target) != size) {
                std::printf("download_bench: %s failed to download the package\n", methods[m].name);
                measured = false;
                break;
            }
            methods[m].best = std::min(methods[m].best, seconds);
        }
    }
    const size_t peak = PeakWorkingSet();
    HttpClient::Shutdown();
    if (bareRoot) InternetCloseHandle(bareRoot);
    DeleteFileA(target.c_str());
    DeleteFileA(package.c_str());
    if (!measured) return 1;

    std::printf("download of a %zu MB package over loopback, best of %d rounds\n",
                kPackageMegabytes, kRounds);
    for (const Method& m : methods) {
        std::printf("%-14s %8.3f s %9.1f MB/s\n", m.name, m.best, kPackageMegabytes / m.best);
    }
    const double ratio = methods[1].best / methods[0].best;
    const double peakMb = static_cast<double>(peak) / kMegabyte;
    std::printf("progress messages per Downloader run: %d\n", progressPerRun);
    std::printf("Downloader throughput / bare loop's: %.2f (goal >= 0.8): %s\n", ratio,
                ratio >= 0.8 ? "met" : "MISSED");
    std::printf("peak working set of this process:    %.1f MB (goal < 64): %s\n", peakMb,
                peakMb < 64 ? "met" : "MISSED");
    std::fflush(stdout);
    // A missed goal is a finding to read, not a failure of the run.
    return 0;
}
