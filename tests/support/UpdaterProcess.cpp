#include "support/UpdaterProcess.h"

#include "runtime/Paths.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"

namespace e2e {

std::string UpdaterPath() {
#ifdef UPDATER_EXE
    return WindowsPath(UPDATER_EXE);
#else
    return "Updater.exe";
#endif
}

std::string WindowsPath(const char* hostPath) {
    std::string path = std::string("Z:") + hostPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::string UpdaterWithoutBuiltIns() {
    std::string path = UpdaterPath();
    return path.substr(0, path.rfind('\\') + 1) + "UpdaterNoArgs.exe";
}

UpdaterProcess::UpdaterProcess(const std::string& exePath, const std::string& arguments) {
    std::string exe = exePath.empty() ? UpdaterPath() : exePath;
    std::string commandLine = "\"" + exe + "\"";
    if (!arguments.empty()) commandLine += " " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info)) {
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        id_ = info.dwProcessId;
    }
}

UpdaterProcess::~UpdaterProcess() {
    if (!process_) return;
    if (Running()) TerminateProcess(process_, 99);
    CloseHandle(process_);
}

bool UpdaterProcess::Running() const {
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

int UpdaterProcess::Wait(int timeoutMs) {
    if (!process_) return -1;
    if (WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process_, 99);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

namespace {
struct WindowSearch {
    DWORD processId;
    const char* className;
    const char* caption;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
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
    DWORD start = GetTickCount();
    do {
        WindowSearch search = {processId, className, caption, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(50);
    } while (GetTickCount() - start < static_cast<DWORD>(timeoutMs));
    return nullptr;
}

std::string DataFolder() { return GetDataFolder().Text(); }

std::map<std::string, std::string> WaitForRecord(const std::string& recordFile, int timeoutMs) {
    wd::MessagePump pump;
    pump.Until([&] { return !ReadFileBytes(recordFile).empty(); }, timeoutMs);
    std::map<std::string, std::string> record;
    std::string text = ReadFileBytes(recordFile);
    size_t start = 0;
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
