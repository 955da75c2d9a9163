#pragma once
#include <windows.h>

#include <map>
#include <string>

// Starts the built Updater.exe (or a copy of it) as a process of its own, as
// a user would, and waits for its end.
namespace e2e {

// The Windows path of the program under test, and of its copy with an empty
// built-in argument field. The program is this build's own unless the
// environment names another build's folder in UPDATER_PROGRAM_DIR (a host
// path): so the same tests run the shipped 32-bit program.
std::string UpdaterPath();
std::string UpdaterWithoutBuiltIns();
// Whether the program under test is a 32-bit (PE32) program.
bool ProgramIs32Bit();
// The image size from a program file's PE header (0 when it has none): an
// offset into the loaded module lies below it.
unsigned long ImageSize(const std::string& path);
// The Program Files folder the program under test proposes, without a
// trailing backslash: on 64-bit Windows a 32-bit program sees
// "Program Files (x86)".
std::string ProgramFilesOfProgram();
// The program's test twin beside it, which faults on "-testfault".
std::string FaultTwinPath();
// The code the twin's null-pointer write ends with: C0000005, as on Windows;
// C000001D where the 32-bit program runs under qemu-user, which hands Wine
// the fault without its trap number (UPDATER_32BIT_EMULATED=1).
DWORD NullWriteFaultCode();
// The folder of the end-to-end packages, as a Windows path: this build's
// own, or UPDATER_E2E_PACKAGES from the environment (packages whose updater
// is the program under test).
std::string PackagesFolder();
// A host path as Wine sees it (below Z:).
std::string WindowsPath(const char* hostPath);

class UpdaterProcess {
public:
    // exePath empty: the built program. arguments: the command line after
    // the program name.
    UpdaterProcess(const std::string& exePath, const std::string& arguments);
    // Where else it may run: on another window station's desktop
    // ("STATION\\DESKTOP"), in another session (see OtherSession.h).
    struct Elsewhere {
        std::string desktop;
        bool otherSession = false;
    };
    UpdaterProcess(const std::string& exePath, const std::string& arguments, const Elsewhere& where);
    ~UpdaterProcess();
    UpdaterProcess(const UpdaterProcess&) = delete;
    UpdaterProcess& operator=(const UpdaterProcess&) = delete;

    bool Started() const { return process_ != nullptr; }
    DWORD Id() const { return id_; }
    // The exit value, or -1 when the process did not end within the limit
    // (it is then terminated).
    int Wait(int timeoutMs = 60000);
    bool Running() const;
    // Ends the process from outside, as a crash or a power cut would end it;
    // true once it has ended.
    bool Kill();

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    DWORD startError_ = 0;
};

// The program started with another locale: LANG and LC_ALL of its Unix
// environment choose its code pages and user language. Under Wine a process
// that a Windows process starts keeps its parent's locale whatever its
// environment block says, so the program is started through /usr/bin/env, a
// Unix program, with the Wine loader of the test ($WINE). That start gives no
// handle: the process is found by its first dialog.
class LocaleUpdaterProcess {
public:
    LocaleUpdaterProcess(const std::string& exePath, const std::string& arguments, const std::string& locale);
    ~LocaleUpdaterProcess();  // ends a process still running
    LocaleUpdaterProcess(const LocaleUpdaterProcess&) = delete;
    LocaleUpdaterProcess& operator=(const LocaleUpdaterProcess&) = delete;

    bool Started() const { return started_; }
    // The first top-level dialog of another process of the program's file,
    // once it is visible (a page shows itself when it is filled); null when
    // none appeared within the limit.
    HWND WaitForDialog(int timeoutMs = 20000);
    // As UpdaterProcess::Wait, once the dialog was found.
    int Wait(int timeoutMs = 60000);

private:
    std::string exeName_;
    bool started_ = false;
    HANDLE process_ = nullptr;
};

// A top-level window of the given process with the class and caption, within
// the time limit; null when none appeared.
HWND WaitForProcessWindow(DWORD processId, const char* className, const char* caption,
                          int timeoutMs = 20000);

// A visible dialog of the process that holds the control, and whose control
// text (when fragment is given) contains fragment; null when none appeared
// within the limit.
HWND WaitForProcessDialog(DWORD processId, int controlId, const char* fragment, int timeoutMs);
// A message box of the process whose text contains fragment.
HWND WaitForMessageBox(DWORD processId, const char* fragment, int timeoutMs);

// Runs a command line to its end; its exit value, or -1 (the process is then
// ended).
int RunToEnd(std::string commandLine, int timeoutMs = 120000);

std::string DataFolder();  // the updater's data folder, with a trailing backslash

// What the recorder (the stand-in for a package's Updater.exe) wrote: the
// names "commandline", "module" and "folder". Waits for the file, which
// appears after the first phase has ended.
std::map<std::string, std::string> WaitForRecord(const std::string& recordFile, int timeoutMs = 30000);

}  // namespace e2e
