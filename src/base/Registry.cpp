#include "base/Registry.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/ScopedHandle.h"
#include "base/WidePath.h"

namespace {

// Values longer than this (in characters of a text, bytes of any other
// type) are treated as missing by the readers.
const DWORD kMaxValueBytes = 1000;
const DWORD kMaxKeyNameChars = 260;

// Key paths, value names and texts are UTF-8 here and UTF-16 in the
// registry; "" stays "" (the root, the default value). A text with no exact
// UTF-16 form names no key or value at all.
bool Wide(const char* text, std::wstring& wide) {
    wide = WidePath(text);
    return wide.empty() == (!text || !*text);
}

RegistryKey OpenKey(HKEY root, const char* path, REGSAM access) {
    RegistryKey key;
    std::wstring widePath;
    if (!Wide(path, widePath) || RegOpenKeyExW(root, widePath.c_str(), 0, access, key.Receive()) != ERROR_SUCCESS) {
        key.Release();
    }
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
    std::wstring wideName;
    if (!Wide(name, wideName) || RegCreateKeyExW(parent, wideName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_WRITE, nullptr, key.Receive(), nullptr) != ERROR_SUCCESS) {
        key.Release();
    }
    return key;
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

struct StoredValue {
    DWORD type = 0;
    // Room for kMaxValueBytes characters of a text and one more terminator.
    wchar_t buffer[kMaxValueBytes + 1] = {};
    DWORD size = 0;
    const char* Bytes() const { return reinterpret_cast<const char*>(buffer); }
};

// Reads a value as stored; false when it is missing or too long.
bool QueryValue(HKEY root, const char* path, const char* valueName, StoredValue& value) {
    RegistryKey key = OpenKey(root, path, KEY_READ);
    std::wstring name;
    if (!key.Valid() || !Wide(valueName, name)) return false;
    value.size = kMaxValueBytes * sizeof(wchar_t);
    if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, &value.type, reinterpret_cast<BYTE*>(value.buffer),
                         &value.size) != ERROR_SUCCESS) {
        return false;
    }
    if (IsText(value.type)) {
        value.buffer[value.size / sizeof(wchar_t)] = L'\0';
        return true;
    }
    return value.size <= kMaxValueBytes;
}

bool SetValue(HKEY root, const char* path, const char* valueName, DWORD type, const BYTE* data, DWORD size) {
    RegistryKey key = OpenForWriting(root, path);
    std::wstring name;
    if (!key.Valid() || !Wide(valueName, name)) return false;
    return RegSetValueExW(key.Get(), name.c_str(), 0, type, data, size) == ERROR_SUCCESS;
}

}  // namespace

// Deletes every sub-key of key with all of theirs; false at the first that
// stays.
static bool DeleteSubKeys(HKEY key) {
    for (;;) {
        wchar_t name[kMaxKeyNameChars];
        DWORD length = kMaxKeyNameChars;
        if (RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            return true;
        }
        // A name without a UTF-8 form can be neither named nor deleted here.
        SString utf8 = Utf8Path(name);
        if (utf8.IsEmpty() || !DeleteRegistryEntry(key, utf8.Text(), nullptr)) return false;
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
    std::wstring wide;
    if (!Wide(text, wide)) return false;
    return SetValue(root, path, valueName, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                    static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

bool WriteRegistryDword(HKEY root, const char* path, const char* valueName, uint32_t value) {
    DWORD number = value;
    return SetValue(root, path, valueName, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
}

SString ReadRegistryString(HKEY root, const char* path, const char* valueName, const char* defaultText) {
    StoredValue value;
    if (!QueryValue(root, path, valueName, value)) return SString(defaultText);
    // A text as UTF-8; any other type as its bytes, up to the first NUL.
    if (IsText(value.type)) return Utf8Path(value.buffer);
    SString bytes;
    bytes.Assign(value.Bytes(), value.size);
    return bytes;
}

uint32_t ReadRegistryDword(HKEY root, const char* path, const char* valueName, uint32_t defaultValue) {
    StoredValue value;
    if (!QueryValue(root, path, valueName, value)) return defaultValue;
    if (value.type == REG_DWORD) {
        uint32_t number = 0;
        std::memcpy(&number, value.buffer, sizeof(number));
        return number;
    }
    if (value.type == REG_SZ) return static_cast<uint32_t>(std::atoi(Utf8Path(value.buffer).Text()));
    return 0;
}

bool DeleteRegistryEntry(HKEY root, const char* path, const char* valueName) {
    // An empty path names the root itself: deleting "the key with all its
    // sub-keys" there would wipe everything below the root.
    if (!valueName && (!path || !*path)) return false;
    RegistryKey key = OpenKey(root, path, KEY_ALL_ACCESS);
    if (!key.Valid()) return false;
    std::wstring wide;
    if (valueName) return Wide(valueName, wide) && RegDeleteValueW(key.Get(), wide.c_str()) == ERROR_SUCCESS;
    return DeleteSubKeys(key.Get()) && Wide(path, wide) && RegDeleteKeyW(root, wide.c_str()) == ERROR_SUCCESS;
}

const char* RegistryRootName(HKEY root) {
    if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (root == HKEY_USERS) return "HKEY_USERS";
    if (root == HKEY_CURRENT_CONFIG) return "HKEY_CURRENT_CONFIG";
    return "";
}
