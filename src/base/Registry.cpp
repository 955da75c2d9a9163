#include "base/Registry.h"

#include <cstdlib>
#include <cstring>

namespace {

// Values longer than this are treated as missing by the readers.
const DWORD kMaxValueBytes = 1000;
const DWORD kMaxKeyNameChars = 260;

HKEY OpenKey(HKEY root, const char* path, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path ? path : "", 0, access, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

HKEY OpenForWriting(HKEY root, const char* path) {
    HKEY key = OpenKey(root, path, KEY_ALL_ACCESS);
    if (key) return key;
    CreateKeyPath(root, path);
    return OpenKey(root, path, KEY_ALL_ACCESS);
}

// Reads a value into buffer (kMaxValueBytes + 1 bytes), terminated after the
// returned size whatever the stored type.
bool QueryValue(HKEY root, const char* path, const char* valueName, char* buffer, DWORD* type) {
    HKEY key = OpenKey(root, path, KEY_READ);
    if (!key) return false;
    DWORD size = kMaxValueBytes;
    LONG status = RegQueryValueExA(key, valueName, nullptr, type,
                                   reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || size > kMaxValueBytes) return false;
    buffer[size] = '\0';
    return true;
}

}  // namespace

bool CreateKeyPath(HKEY root, const char* path) {
    HKEY current = OpenKey(root, "", KEY_ALL_ACCESS);
    if (!current) return false;
    // Report the outcome truthfully: a key that could not be made is a failure,
    // even though the writers find out by opening the key again.
    bool created = true;
    SString rest(path);
    SString component;
    while (rest.NextToken("\\/", component)) {
        if (component.IsEmpty()) continue;
        HKEY next = OpenKey(current, component.Text(), KEY_ALL_ACCESS);
        if (!next && RegCreateKeyExA(current, component.Text(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE, nullptr, &next, nullptr) != ERROR_SUCCESS) {
            next = nullptr;
        }
        if (!next) {
            created = false;
            break;
        }
        if (current != root) RegCloseKey(current);
        current = next;
    }
    if (current != root) RegCloseKey(current);
    return created;
}

bool WriteRegistryString(HKEY root, const char* path, const char* valueName, const char* text) {
    HKEY key = OpenForWriting(root, path);
    if (!key) return false;
    if (!text) text = "";
    LONG status = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool WriteRegistryDword(HKEY root, const char* path, const char* valueName, uint32_t value) {
    HKEY key = OpenForWriting(root, path);
    if (!key) return false;
    DWORD number = value;
    LONG status = RegSetValueExA(key, valueName, 0, REG_DWORD,
                                 reinterpret_cast<const BYTE*>(&number), sizeof(number));
    RegCloseKey(key);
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
    HKEY key = OpenKey(root, path, KEY_ALL_ACCESS);
    if (!key) return false;
    bool deleted;
    if (valueName) {
        deleted = RegDeleteValueA(key, valueName) == ERROR_SUCCESS;
    } else {
        bool childrenDeleted = true;
        for (;;) {
            char name[kMaxKeyNameChars];
            DWORD length = kMaxKeyNameChars;
            if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                break;
            }
            if (!DeleteRegistryEntry(key, name, nullptr)) {
                childrenDeleted = false;
                break;
            }
        }
        deleted = childrenDeleted && RegDeleteKeyA(root, path) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return deleted;
}

const char* RegistryRootName(HKEY root) {
    if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (root == HKEY_USERS) return "HKEY_USERS";
    if (root == HKEY_CURRENT_CONFIG) return "HKEY_CURRENT_CONFIG";
    return "";
}
