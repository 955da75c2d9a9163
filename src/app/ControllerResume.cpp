// The resume after a reboot: a second phase registers itself at start to run
// once more at the next logon, and clears that when its files are in place.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/BuiltInArguments.h"
#include "app/Controller.h"
#include "app/ResumeBatch.h"
#include "app/ResumeBatchEncoding.h"
#include "base/Registry.h"
#include "base/ScopedHandle.h"
#include "base/WideFiles.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "runtime/RunFolders.h"
#include "ui/LanguageTable.h"

namespace {

const char kRunOnceValue[] = "kestrovane Updater";

int32_t ResumeCount() {
    return static_cast<int32_t>(ReadRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "RebootRequired", 0));
}

bool ResumePending() {
    return !ReadRegistryString(HKEY_CURRENT_USER, kRunOnceKey, kRunOnceValue, "").IsEmpty();
}

void DeleteResumeCount() { DeleteRegistryEntry(HKEY_CURRENT_USER, kClientRuntimeKey, "RebootRequired"); }

void DeleteResumeEntry() { DeleteRegistryEntry(HKEY_CURRENT_USER, kRunOnceKey, kRunOnceValue); }

// What the command line holds beyond the program's built-in arguments: the
// resumed program puts those in front again, and a batch that held them too
// would grow by them at each rewrite, while cmd still reads the file.
SString GivenArguments(const SString& commandLine) {
    const char* builtIn = GetBuiltInArguments();
    const size_t length = std::strlen(builtIn);
    if (length == 0 || std::strncmp(commandLine.Text(), builtIn, length) != 0) return commandLine;
    return SString(commandLine.Text() + length);
}

}  // namespace

void Controller::RegisterResume() {
    int32_t count = ResumeCount();
    WriteRegistryString(HKEY_CURRENT_USER, kClientRuntimeKey, "UpdatedTermsVersion", "1");
    if (count < 0) {
        DeleteResumeCount();
        return;
    }
    // A resume registered before and not yet run keeps its batch file.
    if (!ResumePending()) StartOnceRegistryEntry(count + 1);
}

bool Controller::StartOnceRegistryEntry(int count) {
    if (count >= 3) {
        // Resumed twice in a row already: give up rather than loop.
        DeleteResumeCount();
        DeleteResumeEntry();
        return true;
    }
    SString path = GetModulePath();
    if (!CreateRunOnceBatch(path)) {
        Log("Error", "StartOnceRegistryEntry: CreateRunOnceBatch failed", "");
        return false;
    }
    SString value = SString("\"") + path + "\"";
    if (!WriteRegistryString(HKEY_CURRENT_USER, kRunOnceKey, kRunOnceValue, value.Text())) {
        Log("Error", "StartOnceRegistryEntry: write startline to registry failed", "");
        return false;
    }
    SString text("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\kestrovane Updater\\");
    Log("SetRegistry", (text + value).Text(), "");
    if (!WriteRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, "RebootRequired", static_cast<uint32_t>(count))) {
        Log("Error", "StartOnceRegistryEntry: write flag to registry failed", "");
        return false;
    }
    return true;
}

bool Controller::CreateRunOnceBatch(SString& path) {
    if (path.IsEmpty()) {
        Log("Error", "CreateRunOnceBatch: no updater path specified", "");
        return false;
    }
    SString batchPath = path.GetFolder();
    batchPath.AddTrailingBackslash();
    batchPath.Append("tolvekUpdater.bat");
    SString echo;
    echo.AppendFormat(Localize("%s installer/updater continue"), "tolvek");
    // cmd reads the file in the console's code page: every path in it is
    // written in a form that arrives as the same path, or the resume would
    // start nothing (or the wrong folder) at the next logon.
    const unsigned codePage = GetOEMCP();
    SString updater, command, folder;
    std::string bytes;
    if (!PathForConsole(path, codePage, updater) ||
        !QuotedPathsForConsole(GivenArguments(commandLine_), codePage, command) ||
        (!resumeFolder_.IsEmpty() && !PathForConsole(resumeFolder_, codePage, folder)) ||
        !EncodeBatchForConsole(ResumeBatchText(updater.Text(), command.Text(), echo.Text(), folder.Text()),
                               codePage, bytes)) {
        Log("Error", "CreateRunOnceBatch: a path has no form the console code page can hold", path.Text());
        return false;
    }
    FILE* file = OpenFileU(batchPath.Text(), "wb");
    if (!file) {
        Log("Error", "CreateRunOnceBatch: fopen failed", "");
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = std::fclose(file) == 0 && written;
    if (!written) {
        Log("Error", "CreateRunOnceBatch: fwrite failed", "");
        return false;
    }
    path = batchPath;
    return true;
}

// A resumed new installation has no registered folder to go by: the pending
// resume learns the chosen one before the copy starts. A resumed run never
// rewrites its batch here, since cmd is still reading that file and would
// read on at its old position in the new text.
void Controller::CarryFolderIntoResume() {
    if (options_.mode != ModeInstall2 || options_.rightAfterReboot || options_.folder.IsEmpty()) return;
    if (ResumeCount() <= 0) return;
    Options given;
    given.ParseOptions(commandLine_.Text());
    if (given.folder == options_.folder) return;  // the command carries it already
    SString path = GetModulePath();
    SString batchPath = path.GetFolder();
    batchPath.AddTrailingBackslash();
    batchPath.Append("tolvekUpdater.bat");
    // Only this run's own pending resume; another run's is left as it is.
    SString entry = ReadRegistryString(HKEY_CURRENT_USER, kRunOnceKey, kRunOnceValue, "");
    entry.ReplaceAll("\"", "");
    if (entry.IsEmpty() || !IsSamePath(entry.Text(), batchPath.Text())) return;
    resumeFolder_ = options_.folder;
    if (!CreateRunOnceBatch(path)) Log("Error", "CarryFolderIntoResume: CreateRunOnceBatch failed", "");
}

// Also run at the start of a new installation, so that no resume entry of an
// earlier run survives it.
void Controller::CancelResume() {
    DeleteResumeCount();
    DeleteResumeEntry();
}

// The last step of a run that ended normally: a resume stays pending only
// while its first registration waits for the logon.
void Controller::CleanupResume() {
    int32_t count = ResumeCount();
    if (count < 0 || count >= 2) {
        DeleteResumeCount();
        DeleteResumeEntry();
    } else if (count == 0) {
        if (ResumePending()) DeleteResumeEntry();
    } else if (!ResumePending()) {
        DeleteResumeCount();
    }
}

bool Controller::Reboot() {
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive())) return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool enabled = LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid) &&
                   AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr) &&
                   GetLastError() == ERROR_SUCCESS;
    SString text;
    if (!enabled) {
        text.AppendFormat("Reboot: No privleg to reboot, err: %d", static_cast<int>(GetLastError()));
        Log("Error", text.Text(), "");
        return false;
    }
    const DWORD reason = SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION;
    if (!ExitWindowsEx(EWX_REBOOT, reason)) {
        text.AppendFormat("Reboot: ExitWindowsEx failed, err: %d", static_cast<int>(GetLastError()));
        Log("Error", text.Text(), "");
        return false;
    }
    text.AppendFormat("ExitWindowsEx(EWX_REBOOT, 0x%08lX)", static_cast<unsigned long>(reason));
    Log("Reboot", text.Text(), "");
    Quit();
    return true;
}
