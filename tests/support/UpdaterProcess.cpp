/*
 * Starts and watches the program under test as a separate process for end-to-end tests. Path
 * helpers pick the program from the environment or the build, read fields of its PE header to tell
 * a 32-bit build, and turn host paths into Wine paths below Z:. UpdaterProcess owns a process
 * handle from CreateProcessA and ends the process when destroyed. LocaleUpdaterProcess has no
 * handle at start and opens one from the owner of its first dialog, so WaitForDialog must come
 * before Wait. The window and dialog searches enumerate top-level windows under a time limit, and
 * WaitForRecord parses the recorder's name=value file.
 */
#include "support/UpdaterProcess.h"

#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/Paths.h"
#include "support/OtherSession.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"

namespace e2e {

namespace {
// The exit code, or -1 when the process is not there or had to be ended
// after timeoutMs.
int WaitForExit(HANDLE process, int timeoutMs) {
    // A null handle stands for a failed start, and for LocaleUpdaterProcess for a dialog never
    // found. On a timeout the process is terminated but not waited for, so it may still be ending
    // when this returns.
    if (!process) return -1;
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}
}  // namespace

namespace {
// A host path from the environment, or empty.
std::string HostPathFromEnvironment(const char* name) {
    char value[MAX_PATH] = {};
    // GetEnvironmentVariableA returns 0 for a missing variable, and the size it needs (at least
    // the buffer's size) when the value does not fit; both give an empty string rather than a cut
    // path.
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? std::string(value) : std::string();
}
}  // namespace

std::string UpdaterPath() {
    // The environment wins over the compiled-in path; its value is a host path with forward
    // slashes, turned into a Z: path.
    const std::string programs = HostPathFromEnvironment("UPDATER_PROGRAM_DIR");
    if (!programs.empty()) return WindowsPath((programs + "/Updater.exe").c_str());
#ifdef UPDATER_EXE
    return WindowsPath(UPDATER_EXE);
#else
    // Only a file name: with exePath empty, the constructor hands it to CreateProcessA as it
    // stands.
    return "Updater.exe";
#endif
}

namespace {
// A little-endian field of a program file's PE header: offset counts from
// the "PE\0\0" signature. 0 when the file is too short.
uint32_t PeHeaderField(const std::string& file, size_t offset, size_t size) {
    // 0x40 is the size of the DOS header, and the 4 bytes at 0x3C within it hold the file offset
    // of the PE signature.
    if (file.size() < 0x40) return 0;
    const size_t header = *reinterpret_cast<const uint32_t*>(file.data() + 0x3C);
    // The whole field must lie inside the file. Example for ImageSize: offset 4 + 20 + 56 = 80 and
    // size 4, so with the signature at 128 the file needs at least 212 bytes.
    if (file.size() < header + offset + size) return 0;
    uint32_t value = 0;
    // Copying size bytes into a zeroed value leaves the upper bytes zero for a 2-byte field, which
    // gives the little-endian value on a little-endian host.
    memcpy(&value, file.data() + header + offset, size);
    return value;
}
}  // namespace

// Reads the whole program file on each call; the machine field is 2 bytes at offset 4 past the
// signature.
bool ProgramIs32Bit() {
    // The machine field follows the signature.
    return PeHeaderField(ReadFileBytes(UpdaterPath()), 4, 2) == IMAGE_FILE_MACHINE_I386;
}

unsigned long ImageSize(const std::string& path) {
    // Signature (4), file header (20), then SizeOfImage at 56 in either optional header.
    return PeHeaderField(ReadFileBytes(path), 4 + 20 + 56, 4);
}

std::string ProgramFilesOfProgram() {
    // Only a 64-bit test process running a 32-bit program asks for the x86 folder; a 32-bit test
    // process already gets a 32-bit process's view from CSIDL_PROGRAM_FILES.
    const int folder = ProgramIs32Bit() && sizeof(void*) == 8 ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES;
    char path[MAX_PATH] = {};
    // The result is not checked: on failure path stays zeroed and an empty string comes back.
    SHGetFolderPathA(nullptr, folder, nullptr, 0, path);
    return path;
}

std::string FaultTwinPath() {
    std::string path = UpdaterPath();
    // rfind gives npos for a path without a backslash, and npos + 1 wraps to 0, so only the new
    // name is returned. Example: "Z:\b\Updater.exe" gives "Z:\b\UpdaterFault.exe".
    return path.substr(0, path.rfind('\\') + 1) + "UpdaterFault.exe";
}

DWORD NullWriteFaultCode() {
    // Only the exact value "1" counts; any other value or an unset variable gives the
    // access-violation code.
    const bool emulated = HostPathFromEnvironment("UPDATER_32BIT_EMULATED") == "1";
    return emulated && ProgramIs32Bit() ? EXCEPTION_ILLEGAL_INSTRUCTION : EXCEPTION_ACCESS_VIOLATION;
}

std::string PackagesFolder() {
    const std::string packages = HostPathFromEnvironment("UPDATER_E2E_PACKAGES");
#ifdef UPDATER_E2E_PACKAGES
    // Environment first, then the build's define; with neither, WindowsPath gets an empty path.
    return WindowsPath(packages.empty() ? UPDATER_E2E_PACKAGES : packages.c_str());
#else
    return WindowsPath(packages.c_str());
#endif
}

std::string WindowsPath(const char* hostPath) {
    // No check that hostPath is absolute. Example: "/tmp/a" becomes "Z:\tmp\a".
    std::string path = std::string("Z:") + hostPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::string UpdaterWithoutBuiltIns() {
    std::string path = UpdaterPath();
    // Same folder rule as FaultTwinPath, with the copy's file name.
    return path.substr(0, path.rfind('\\') + 1) + "UpdaterNoArgs.exe";
}

UpdaterProcess::UpdaterProcess(const std::string& exePath, const std::string& arguments)
    : UpdaterProcess(exePath, arguments, Elsewhere()) {}

UpdaterProcess::UpdaterProcess(const std::string& exePath, const std::string& arguments, const Elsewhere& where) {
    std::string exe = exePath.empty() ? UpdaterPath() : exePath;
    // The program name is quoted so that spaces in its folder keep it one token of the command
    // line.
    std::string commandLine = "\"" + exe + "\"";
    if (!arguments.empty()) commandLine += " " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // A copy, because lpDesktop takes a non-const pointer that must stay valid through the
    // CreateProcessA call.
    std::string desktopName = where.desktop;
    if (!desktopName.empty()) startup.lpDesktop = &desktopName[0];
    PROCESS_INFORMATION info = {};
    // Now and then Wine fails to start a program on a loaded machine (seen
    // once right after a killed run of the same program): asked once more,
    // and the reason is kept for the test's message.
    for (int attempt = 0; attempt < 2 && !process_; ++attempt) {
        if (attempt > 0) Sleep(500);
        if (CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                           where.otherSession ? CREATE_SUSPENDED : 0, nullptr, nullptr, &startup, &info)) {
            // If the move fails the process is ended and both handles closed; process_ stays null,
            // so Started() is false and the destructor does nothing.
            if (where.otherSession && !MoveToOtherSession(info.hProcess, ProgramIs32Bit())) {
                std::fprintf(stderr, "UpdaterProcess: %s could not be moved to another session\n", exe.c_str());
                TerminateProcess(info.hProcess, 99);
                CloseHandle(info.hThread);
                CloseHandle(info.hProcess);
                return;
            }
            // Resumes the thread suspended above; a process in this session was never suspended.
            if (where.otherSession) ResumeThread(info.hThread);
            // Only the process handle is kept.
            CloseHandle(info.hThread);
            process_ = info.hProcess;
            id_ = info.dwProcessId;
        } else {
            startError_ = GetLastError();
            std::fprintf(stderr, "UpdaterProcess: %s did not start (error %lu)\n", exe.c_str(),
                         static_cast<unsigned long>(startError_));
        }
    }
}

UpdaterProcess::~UpdaterProcess() {
    if (!process_) return;
    // A still-running process is terminated before its handle is closed, so a failing test leaves
    // no program behind.
    if (Running()) TerminateProcess(process_, 99);
    CloseHandle(process_);
}

bool UpdaterProcess::Running() const {
    // A zero-timeout wait tells running from ended without blocking; a failed wait counts as not
    // running.
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

bool UpdaterProcess::Kill() {
    if (!process_) return false;
    TerminateProcess(process_, 99);
    // Termination is asynchronous, so true means the process was seen to end within 30 s.
    return WaitForSingleObject(process_, 30000) == WAIT_OBJECT_0;
}

int UpdaterProcess::Wait(int timeoutMs) { return WaitForExit(process_, timeoutMs); }

namespace {
struct WindowSearch {
    DWORD processId;
    const char* className;
    const char* caption;
    HWND found;
};

// Returning FALSE stops EnumWindows at the first match; a null class or caption matches any
// window.
BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Windows of other processes are skipped before their class and text are read.
    if (owner != search->processId) return TRUE;
    char text[512] = {}, className[256] = {};
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, text, sizeof text);
    if (search->className && lstrcmpA(className, search->className) != 0) return TRUE;
    if (search->caption && lstrcmpA(text, search->caption) != 0) return TRUE;
    search->found = window;
    return FALSE;
}
}  // namespace

HWND WaitForProcessWindow(DWORD processId, const char* className, const char* caption,
                          int timeoutMs) {
    // The unsigned subtraction below stays right across GetTickCount's wraparound, and the
    // do-while makes one search even with timeoutMs 0.
    DWORD start = GetTickCount();
    do {
        WindowSearch search = {processId, className, caption, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(50);
    } while (GetTickCount() - start < static_cast<DWORD>(timeoutMs));
    return nullptr;
}

namespace {
std::string FileNameOf(const std::string& path) {
    // find_last_of gives npos for a bare name, and npos + 1 is 0, so the whole string is kept.
    // Lowered so the compare with a process image name ignores case.
    std::string name = path.substr(path.find_last_of("\\/") + 1);
    CharLowerBuffA(&name[0], static_cast<DWORD>(name.size()));
    return name;
}

struct DialogSearch {
    const std::string* exeName;
    HWND found;
};

BOOL CALLBACK MatchProgramDialog(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<DialogSearch*>(parameter);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // Only visible standard dialogs (class #32770) of another process count; this test process's
    // own dialogs are skipped.
    if (lstrcmpA(className, "#32770") != 0 || processId == GetCurrentProcessId() || !IsWindowVisible(window)) {
        return TRUE;
    }
    // Limited query rights suffice for QueryFullProcessImageNameA; a process that cannot be opened
    // is skipped.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return TRUE;
    char image[MAX_PATH] = {};
    DWORD size = sizeof image;
    // Matched by file name only, so a process of a same-named file in any folder counts.
    bool ours = QueryFullProcessImageNameA(process, 0, image, &size) && FileNameOf(image) == *search->exeName;
    CloseHandle(process);
    if (!ours) return TRUE;
    search->found = window;
    return FALSE;
}
}  // namespace

LocaleUpdaterProcess::LocaleUpdaterProcess(const std::string& exePath, const std::string& arguments,
                                           const std::string& locale) {
    std::string exe = exePath.empty() ? UpdaterPath() : exePath;
    // Kept lowercase for WaitForDialog's search by name.
    exeName_ = FileNameOf(exe);
    char loader[MAX_PATH] = {};
    // Without $WINE nothing is started and started_ stays false.
    if (!GetEnvironmentVariableA("WINE", loader, sizeof loader)) return;
    // Example: locale "de_DE.UTF-8" gives /usr/bin/env LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8
    // <loader> "<exe>" followed by the arguments.
    std::string commandLine = "/usr/bin/env LANG=" + locale + " LC_ALL=" + locale + " " + loader + " \"" + exe + "\"";
    if (!arguments.empty()) commandLine += " " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // No application name: the program to start is the first token of the command line.
    started_ = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &info) != FALSE;
    // A Unix program gives no handles; close any that a later Wine may give.
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);
}

// process_ exists only after WaitForDialog found a dialog; before that the destructor ends
// nothing.
LocaleUpdaterProcess::~LocaleUpdaterProcess() {
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
    CloseHandle(process_);
}

HWND LocaleUpdaterProcess::WaitForDialog(int timeoutMs) {
    DialogSearch search = {&exeName_, nullptr};
    wd::MessagePump pump;
    // MessagePump::Until drains this thread's messages between searches while it waits.
    pump.Until([&] {
        EnumWindows(MatchProgramDialog, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    }, timeoutMs);
    if (!search.found) return nullptr;
    DWORD processId = 0;
    GetWindowThreadProcessId(search.found, &processId);
    // Opened once, from the dialog's owner, with the rights Wait and the destructor use; later
    // calls keep the first handle.
    if (!process_) process_ = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                          processId);
    return search.found;
}

int LocaleUpdaterProcess::Wait(int timeoutMs) { return WaitForExit(process_, timeoutMs); }

namespace {
struct ControlSearch {
    DWORD processId;
    int controlId;
    const char* fragment;
    HWND found;
};

BOOL CALLBACK MatchControlDialog(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<ControlSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    // Unlike MatchProgramDialog, the process is given by id, and the dialog must also hold
    // controlId.
    if (owner != search->processId || lstrcmpA(className, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    if (!GetDlgItem(window, search->controlId)) return TRUE;
    // fragment matches as a substring of the control text, which is read by a message sent to the
    // control.
    if (search->fragment && wd::ControlText(window, search->controlId).find(search->fragment) == std::string::npos) {
        return TRUE;
    }
    search->found = window;
    return FALSE;
}
}  // namespace

HWND WaitForProcessDialog(DWORD processId, int controlId, const char* fragment, int timeoutMs) {
    ControlSearch search = {processId, controlId, fragment, nullptr};
    wd::MessagePump pump;
    pump.Until([&] {
        EnumWindows(MatchControlDialog, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    }, timeoutMs);
    return search.found;
}

// A message box's text is its static control.
HWND WaitForMessageBox(DWORD processId, const char* fragment, int timeoutMs) {
    return WaitForProcessDialog(processId, 0xFFFF, fragment, timeoutMs);
}

int RunToEnd(std::string commandLine, int timeoutMs) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // CREATE_NO_WINDOW keeps a console program from opening a console window; commandLine is taken
    // by value so its buffer can be handed over writable.
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info)) {
        return -1;
    }
    CloseHandle(info.hThread);
    // Stays -1 when the wait times out, so a timeout returns -1; a process that exits with
    // 0xFFFFFFFF gives -1 as well.
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(info.hProcess, &code);
    else TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hProcess);
    return static_cast<int>(code);
}

std::string DataFolder() { return GetDataFolder().Text(); }

std::map<std::string, std::string> WaitForRecord(const std::string& recordFile, int timeoutMs) {
    wd::MessagePump pump;
    // Waits only until the file has some bytes; after a timeout whatever is there, possibly
    // nothing, is parsed, so the map may be empty.
    pump.Until([&] { return !ReadFileBytes(recordFile).empty(); }, timeoutMs);
    std::map<std::string, std::string> record;
    std::string text = ReadFileBytes(recordFile);
    size_t start = 0;
    // Each line splits at its first '=', so a value may hold '='; lines without '=' are skipped, a
    // repeated name keeps its last value, and a '\r' before '\n' stays in the value. Example:
    // "folder=C:\a=b\n" gives folder as "C:\a=b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos) record[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    return record;
}

}  // namespace e2e
