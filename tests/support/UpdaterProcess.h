#pragma once
#include <windows.h>

#include <map>
#include <string>

// Starts the built Updater.exe (or a copy of it) as a process of its own, as
// a user would, and waits for its end.
namespace e2e {

// The Windows path of the built program (from the build's settings), and of
// its copy with an empty built-in argument field.
std::string UpdaterPath();
std::string UpdaterWithoutBuiltIns();
// A host path as Wine sees it (below Z:).
std::string WindowsPath(const char* hostPath);

class UpdaterProcess {
public:
    // exePath empty: the built program. arguments: the command line after
    // the program name.
    UpdaterProcess(const std::string& exePath, const std::string& arguments);
    ~UpdaterProcess();
    UpdaterProcess(const UpdaterProcess&) = delete;
    UpdaterProcess& operator=(const UpdaterProcess&) = delete;

    bool Started() const { return process_ != nullptr; }
    DWORD Id() const { return id_; }
    // The exit value, or -1 when the process did not end within the limit
    // (it is then terminated).
    int Wait(int timeoutMs = 60000);
    bool Running() const;

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// A top-level window of the given process with the class and caption, within
// the time limit; null when none appeared.
HWND WaitForProcessWindow(DWORD processId, const char* className, const char* caption,
                          int timeoutMs = 20000);

std::string DataFolder();  // the updater's data folder, with a trailing backslash

// What the recorder (the stand-in for a package's Updater.exe) wrote: the
// names "commandline", "module" and "folder". Waits for the file, which
// appears after the first phase has ended.
std::map<std::string, std::string> WaitForRecord(const std::string& recordFile, int timeoutMs = 30000);

}  // namespace e2e
