/*
 * Connects the Wine prefix with the host system for tests. HostPath maps a prefix path to its host
 * path through the converter function that Wine exports. The two runners start host programs,
 * which Wine leaves detached, so each one waits by polling the file system for the program's
 * effect instead of waiting on a process handle. RunHostScript writes a shell script next to its
 * output, runs it with the host's sh and reads the output once the script has renamed it into
 * place. HostLink makes a host symbolic link with ln in its constructor, and its destructor
 * removes it with rm only if the link was seen to appear.
 */
#include "support/HostLink.h"

#include <windows.h>

#include <fstream>
#include <iterator>

std::string HostPath(const std::string& path) {
    using ToHost = char*(CDECL*)(LPCWSTR);
    // Through a plain pointer: a procedure address has no useful type.
    auto toHost = reinterpret_cast<ToHost>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    // Outside Wine, kernel32 exports no such function, so an empty result is how callers know they
    // are not running under Wine.
    if (!toHost) return std::string();
    wchar_t wide[MAX_PATH];
    // A path that does not fit in MAX_PATH wide characters, terminator included, fails here and
    // gives an empty result.
    if (!MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH)) return std::string();
    char* host = toHost(wide);
    if (!host) return std::string();
    std::string result(host);
    // The converter's string comes from the process heap, so it is freed once it has been copied
    // into the result.
    HeapFree(GetProcessHeap(), 0, host);
    return result;
}

namespace {

// Any path whose attributes can be read counts as showing, whether it is a file, a folder or a
// link. A failed lookup counts as absence.
bool Shows(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A host program started from Wine runs detached: no handle to wait for, so
// the caller waits for its effect.
bool RunHostCommand(const std::string& commandLine, bool (*done)(const std::string&), const std::string& path) {
    std::string command = commandLine;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    // Both handles are closed at once because the host program runs detached, so they give nothing
    // to wait on.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Polls done every 20 ms for up to 10 s, then checks once more after the loop so that an
    // effect landing right at the deadline still counts.
    for (ULONGLONG end = GetTickCount64() + 10000; GetTickCount64() < end; Sleep(20)) {
        if (done(path)) return true;
    }
    return done(path);
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string RunHostScript(const std::string& script, const std::string& folder, int timeoutMs) {
    // Numbers each call's files so that successive runs in one folder get distinct names, for
    // example host-script-1 and then host-script-2.
    static int runs = 0;
    const std::string base = folder + "host-script-" + std::to_string(++runs);
    const std::string hostBase = HostPath(base);
    // Outside Wine there is no host path to give to sh, so nothing is written or run.
    if (hostBase.empty()) return std::string();
    // The output is moved into place whole, so a reader never sees half of it.
    std::ofstream(base + ".sh", std::ios::binary)
        << "( " << script << "\n) >'" << hostBase << ".part' 2>&1\n"
        << "echo \"exit $?\" >>'" << hostBase << ".part'\n"
        << "mv '" << hostBase << ".part' '" << hostBase << ".out'\n";
    std::string command = "Z:\\bin\\sh \"" + hostBase + ".sh\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return std::string();
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    const std::string output = base + ".out";
    // Waits up to timeoutMs for the .out file, which the script's last line renames into place. On
    // a timeout ReadWhole finds no file and returns an empty string.
    for (ULONGLONG end = GetTickCount64() + timeoutMs; !Shows(output) && GetTickCount64() < end;) Sleep(20);
    std::string result = ReadWhole(output);
    // Removes the script and its output. A .part file from a script still running after the
    // timeout is left in place.
    DeleteFileA((base + ".sh").c_str());
    DeleteFileA(output.c_str());
    return result;
}

HostLink::HostLink(const std::string& target, const std::string& link) : link_(link) {
    const std::string hostTarget = HostPath(target), hostLink = HostPath(link);
    if (hostTarget.empty() || hostLink.empty()) return;
    // made_ becomes true only once the link path shows from the Windows side within
    // RunHostCommand's wait.
    made_ = RunHostCommand("Z:\\bin\\ln -s \"" + hostTarget + "\" \"" + hostLink + "\"", Shows, link);
}

HostLink::~HostLink() {
    // Only a link this object saw appear is removed.
    if (!made_) return;
    // Waits for the opposite effect: the path no longer showing.
    RunHostCommand("Z:\\bin\\rm -f \"" + HostPath(link_) + "\"",
                   [](const std::string& path) { return !Shows(path); }, link_);
}
