/*
 * Finds, copies, starts, watches and ends the client and assistant programs the tests use. A
 * program counts as running while a window with its class and title exists. ProcessCount and
 * EndAll also find processes by executable file name in a process snapshot. Start and EndAll poll
 * these checks every 20 ms up to a limit, and SetLog passes the log path on through this process's
 * environment.
 */
#include "support/StandInPrograms.h"

#include <tlhelp32.h>

#include <sstream>

#include "support/TestFolder.h"
#include "support/UpdaterProcess.h"

namespace standin {

namespace {

struct Identity {
    const char* windowClass;
    const char* title;
};

Identity IdentityOf(Program program) {
    return program == Program::Client ? Identity{"VANTREL", "Vantrel"}
                                      : Identity{"Vantrel_Observer_Window_Class", "Vantrel Observer"};
}

bool WaitUntil(bool (*condition)(Program), Program program, int timeoutMs) {
    // Checks once more after the limit is reached, so a limit of 0 still tests the condition once.
    // Time is counted in steps and not measured, so slow checks stretch the real wait.
    for (int waited = 0;; waited += 20) {
        if (condition(program)) return true;
        if (waited >= timeoutMs) return false;
        Sleep(20);
    }
}

bool NotRunning(Program program) { return !IsRunning(program); }

// The ids of the processes whose file name is the program's.
std::vector<DWORD> ProcessIds(Program program) {
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        // Compares the file name alone, ignoring case, so every process of that name counts.
        if (lstrcmpiA(entry.szExeFile, FileName(program)) == 0) ids.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return ids;
}

void EndProcess(DWORD id) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (!process) return;
    // Uses exit code 9. Waiting up to 20 s lets the process be gone before the next lookup.
    TerminateProcess(process, 9);
    WaitForSingleObject(process, 20000);
    CloseHandle(process);
}

}  // namespace

std::string BuiltPath(Program program) {
    return e2e::WindowsPath(program == Program::Client ? FAKE_CLIENT_EXE : FAKE_ASSISTANT_EXE);
}

const char* FileName(Program program) {
    return program == Program::Client ? "tolvek.exe" : "tolvekAssistant.exe";
}

std::string InstallInto(Program program, const std::string& folder) {
    std::string path = folder + FileName(program);
    CopyFileA(BuiltPath(program).c_str(), path.c_str(), FALSE);
    return path;
}

HWND FindProgramWindow(Program program) {
    Identity identity = IdentityOf(program);
    return FindWindowA(identity.windowClass, identity.title);
}

bool IsRunning(Program program) { return FindProgramWindow(program) != nullptr; }

bool Start(const std::string& exePath, const std::string& folder, bool ignoreStop) {
    std::string commandLine = "\"" + exePath + "\"" + (ignoreStop ? " -ignore" : "");
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(exePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &info)) {
        return false;
    }
    // Both handles are closed at once; the process is found again through its window.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // The program that started is known by its name; which one is asked.
    const std::string name = exePath.substr(exePath.rfind('\\') + 1);
    Program program = name == "tolvekAssistant.exe" ? Program::Assistant : Program::Client;
    return WaitUntil(IsRunning, program, 20000);
}

int ProcessCount(Program program) { return static_cast<int>(ProcessIds(program).size()); }

bool EndAll() {
    for (Program program : {Program::Client, Program::Assistant}) {
        // Processes are ended first by file name. Then, for up to 10 rounds, the owner of a
        // remaining window is ended too, whatever its file name.
        for (DWORD id : ProcessIds(program)) EndProcess(id);
        for (int round = 0; round < 10; ++round) {
            HWND window = FindProgramWindow(program);
            if (!window) break;
            DWORD id = 0;
            GetWindowThreadProcessId(window, &id);
            EndProcess(id);
            WaitUntil(NotRunning, program, 5000);
        }
    }
    return !IsRunning(Program::Client) && !IsRunning(Program::Assistant) &&
           ProcessCount(Program::Client) == 0 && ProcessCount(Program::Assistant) == 0;
}

void SetLog(const std::string& path) { SetEnvironmentVariableA("VANTREL_STANDIN_LOG", path.c_str()); }

std::vector<std::string> LogLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace standin
