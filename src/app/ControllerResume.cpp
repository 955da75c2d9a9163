// The resume after a reboot: a second phase registers itself at start to run
// once more at the next logon, and clears that when its files are in place.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "app/Controller.h"
#include "app/ResumeBatch.h"
#include "base/Registry.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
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
    SString text = ResumeBatchText(path.Text(), commandLine_.Text(), echo.Text());
    FILE* file = std::fopen(batchPath.Text(), "wb");
    if (!file) {
        Log("Error", "CreateRunOnceBatch: fopen failed", "");
        return false;
    }
    bool written = std::fwrite(text.Text(), 1, text.Length(), file) == text.Length();
    written = std::fclose(file) == 0 && written;
    if (!written) {
        Log("Error", "CreateRunOnceBatch: fwrite failed", "");
        return false;
    }
    path = batchPath;
    return true;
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
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool enabled = LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid) &&
                   AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                   GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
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
