#include "package/FinishSnapshot.h"

#include <windows.h>

#include "base/SFile.h"
#include "base/Utf8Text.h"
#include "base/WideFiles.h"
#include "package/UninstallEntry.h"
#include "runtime/RegistryKeys.h"

namespace {

// The value as stored: type and bytes (texts in UTF-16, as Windows keeps
// them, so a path of any script comes back exactly); false when it is not
// there.
bool ReadRaw(const char* key, const char* name, unsigned long& type, std::string& data) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, WideFromUtf8(key).c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) {
        return false;
    }
    const std::wstring valueName = WideFromUtf8(name);
    DWORD size = 0;
    DWORD kind = 0;
    LONG status = RegQueryValueExW(handle, valueName.c_str(), nullptr, &kind, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        data.assign(size, '\0');
        status = RegQueryValueExW(handle, valueName.c_str(), nullptr, &kind, reinterpret_cast<BYTE*>(&data[0]), &size);
        data.resize(size);
    }
    RegCloseKey(handle);
    type = kind;
    return status == ERROR_SUCCESS;
}

bool WriteRaw(const char* key, const char* name, unsigned long type, const std::string& data) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, WideFromUtf8(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    LONG status = RegSetValueExW(handle, WideFromUtf8(name).c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(data.size()));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

bool DeleteRaw(const char* key, const char* name) {
    HKEY handle = nullptr;
    LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, WideFromUtf8(key).c_str(), 0, KEY_SET_VALUE, &handle);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) return false;
    status = RegDeleteValueW(handle, WideFromUtf8(name).c_str());
    RegCloseKey(handle);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace

void FinishSnapshot::Take(const std::string& uninstallCopy) {
    values_.clear();
    for (const char* name : kUninstallEntryValues) values_.push_back({kUninstallKey, name, false, 0, ""});
    values_.push_back({kRunKey, kAssistantRunValue, false, 0, ""});
    for (Value& value : values_) value.present = ReadRaw(value.key, value.name, value.type, value.data);
    copyPath_ = uninstallCopy;
    copyPresent_ = false;
    copyBytes_.clear();
    if (copyPath_.empty()) return;
    SFile copy(copyPath_.c_str());
    if (GetFileAttributesU(copyPath_.c_str()) != INVALID_FILE_ATTRIBUTES && copy.Load()) {
        copyPresent_ = true;
        copyBytes_.assign(copy.Data() ? copy.Data() : "", copy.DataLength());
    }
}

bool FinishSnapshot::Restore(std::string& failed) const {
    for (const Value& value : values_) {
        bool restored = value.present ? WriteRaw(value.key, value.name, value.type, value.data)
                                      : DeleteRaw(value.key, value.name);
        if (!restored && failed.empty()) failed = std::string("HKEY_CURRENT_USER\\") + value.key + "\\" + value.name;
    }
    if (!copyPath_.empty()) {
        bool restored;
        if (copyPresent_) {
            SFile copy(copyPath_.c_str());
            copy.SetData(copyBytes_.data(), copyBytes_.size());
            restored = copy.Save(false);
        } else {
            restored = DeleteFileU(copyPath_.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
        }
        if (!restored && failed.empty()) failed = copyPath_;
    }
    return failed.empty();
}
