#include "base/Registry.h"

#include <cstdlib>
#include <cstring>

#include "base/ScopedHandle.h"

namespace {

// Values longer than this are treated as missing by the readers.
const DWORD kMaxValueBytes = 1000;
const DWORD kMaxKeyNameChars = 260;

RegistryKey OpenKey(HKEY root, const char* path, REGSAM access) {
    RegistryKey key;
    if (RegOpenKeyExA(root, path ? path : "", 0, access, key.Receive()) != ERROR_SUCCESS) key.Release();
    return key;
}

RegistryKey OpenForWriting(HKEY root, const char* path) {
    RegistryKey key = OpenKey(root, path, KEY_ALL_ACCESS);
    if (key.Valid()) return key;
    CreateKeyPath(root, path);
    return OpenKey(root, path, KEY_ALL_ACCESS);
}

// Opens the sub-key name below parent, making it when it is missing.
RegistryKey OpenOrCreateKey(HKEY parent, const char* name) {
    RegistryKey key = OpenKey(parent, name, KEY_ALL_ACCESS);
    if (key.Valid()) return key;
    if (RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        key.Receive(), nullptr) != ERROR_SUCCESS) {
        key.Release();
    }
    return key;
}

// Reads a value into buffer (kMaxValueBytes + 1 bytes), terminated after the
// returned size whatever the stored type.
bool QueryValue(HKEY root, const char* path, const char* valueName, char* buffer, DWORD* type) {
    RegistryKey key = OpenKey(root, path, KEY_READ);
    if (!key.Valid()) return false;
    DWORD size = kMaxValueBytes;
    LONG status = RegQueryValueExA(key.Get(), valueName, nullptr, type,
                                   reinterpret_cast<BYTE*>(buffer), &size);
    if (status != ERROR_SUCCESS || size > kMaxValueBytes) return false;
    buffer[size] = '\0';
    return true;
}

}  // namespace

// Deletes every sub-key of key with all of theirs; false at the first that
// stays.
static bool DeleteSubKeys(HKEY key) {
    for (;;) {
        char name[kMaxKeyNameChars];
        DWORD length = kMaxKeyNameChars;
        if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            return true;
        }
        if (!DeleteRegistryEntry(key, name, nullptr)) return false;
    }
}

bool CreateKeyPath(HKEY root, const char* path) {
    RegistryKey current = OpenKey(root, "", KEY_ALL_ACCESS);
    if (!current.Valid()) return false;
    // Report the outcome truthfully: a key that could not be made is a failure,
    // even though the writers find out by opening the key again.
    SString rest(path);
    SString component;
    while (rest.NextToken("\\/", component)) {
        if (component.IsEmpty()) continue;
        current = OpenOrCreateKey(current.Get(), component.Text());
        if (!current.Valid()) return false;
    }
    return true;
}

bool WriteRegistryString(HKEY root, const char* path, const char* valueName, const char* text) {
    RegistryKey key = OpenForWriting(root, path);
    if (!key.Valid()) return false;
    if (!text) text = "";
    LONG status = RegSetValueExA(key.Get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1));
    return status == ERROR_SUCCESS;
}

bool WriteRegistryDword(HKEY root, const char* path, const char* valueName, uint32_t value) {
    RegistryKey key = OpenForWriting(root, path);
    if (!key.Valid()) return false;
    DWORD number = value;
    LONG status = RegSetValueExA(key.Get(), valueName, 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&number), sizeof(number));
    return status == ERROR_SUCCESS;
}

SString ReadRegistryString(HKEY root, const char* path, const char* valueName, const char* defaultText) {
    char buffer[kMaxValueBytes + 1];
    DWORD type = 0;
    if (!QueryValue(root, path, valueName, buffer, &type)) return SString(defaultText);
    return SString(buffer);
}

uint32_t ReadRegistryDword(HKEY root, const char* path, const char* valueName, uint32_t defaultValue) {
    char buffer[kMaxValueBytes + 1];
    DWORD type = 0;
    if (!QueryValue(root, path, valueName, buffer, &type)) return defaultValue;
    if (type == REG_DWORD) {
        uint32_t number = 0;
        std::memcpy(&number, buffer, sizeof(number));
        return number;
    }
    if (type == REG_SZ) return static_cast<uint32_t>(std::atoi(buffer));
    return 0;
}

bool DeleteRegistryEntry(HKEY root, const char* path, const char* valueName) {
    // An empty path names the root itself: deleting "the key with all its
    // sub-keys" there would wipe everything below the root.
    if (!valueName && (!path || !*path)) return false;
    RegistryKey key = OpenKey(root, path, KEY_ALL_ACCESS);
    if (!key.Valid()) return false;
    if (valueName) return RegDeleteValueA(key.Get(), valueName) == ERROR_SUCCESS;
    return DeleteSubKeys(key.Get()) && RegDeleteKeyA(root, path) == ERROR_SUCCESS;
}

const char* RegistryRootName(HKEY root) {
    if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (root == HKEY_USERS) return "HKEY_USERS";
    if (root == HKEY_CURRENT_CONFIG) return "HKEY_CURRENT_CONFIG";
    return "";
}
