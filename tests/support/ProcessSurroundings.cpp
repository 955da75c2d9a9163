/*
 * Removes the registry values an installation leaves for the current user. It also points this
 * process's TEMP and TMP, which child processes inherit, at a chosen folder until the switch
 * object ends.
 */
#include "support/ProcessSurroundings.h"

#include <windows.h>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"

namespace e2e {

void ForgetInstallation() {
    DeleteRegistryEntry(HKEY_CURRENT_USER, kUninstallKey, nullptr);
    for (const char* value : {"RebootRequired", "UpdateTime", "UpdatedTermsVersion"}) {
        DeleteRegistryEntry(HKEY_CURRENT_USER, kClientRuntimeKey, value);
    }
    DeleteRegistryEntry(HKEY_CURRENT_USER, kRunOnceKey, "kestrovane Updater");
    DeleteRegistryEntry(HKEY_CURRENT_USER, kRunKey, kAssistantRunValue);
}

namespace {
std::string Variable(const char* name) {
    char value[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? value : "";
}
}  // namespace

std::string TemporaryFolderSwitch::Use(const std::string& folder) {
    // Only the first Use saves the old values, so a destructor after several Uses restores what
    // was there before any of them.
    if (!saved_) {
        temp_ = Variable("TEMP");
        tmp_ = Variable("TMP");
        saved_ = true;
    }
    // The search starts at index 3 to pass the drive root. For example, "C:\a\b" makes "C:\a"
    // here, and the whole path is made below.
    for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1)) {
        CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
    }
    CreateDirectoryA(folder.c_str(), nullptr);
    SetEnvironmentVariableA("TEMP", folder.c_str());
    SetEnvironmentVariableA("TMP", folder.c_str());
    return folder;
}

TemporaryFolderSwitch::~TemporaryFolderSwitch() {
    if (!saved_) return;
    SetEnvironmentVariableA("TEMP", temp_.c_str());
    SetEnvironmentVariableA("TMP", tmp_.c_str());
}

}  // namespace e2e
