#pragma once
#include <cstdint>

#include <windows.h>

#include "base/SString.h"

// One-call registry access by root key and sub-key path. Keys are opened and
// closed within each call; nothing throws or logs.
bool CreateKeyPath(HKEY root, const char* path);
bool WriteRegistryString(HKEY root, const char* path, const char* valueName, const char* text);
bool WriteRegistryDword(HKEY root, const char* path, const char* valueName, uint32_t value);
SString ReadRegistryString(HKEY root, const char* path, const char* valueName, const char* defaultText);
uint32_t ReadRegistryDword(HKEY root, const char* path, const char* valueName, uint32_t defaultValue);
// With a value name deletes that value; with null deletes the key and all
// its sub-keys.
bool DeleteRegistryEntry(HKEY root, const char* path, const char* valueName);

// The printable name of a predefined root ("HKEY_CURRENT_USER"), as the
// callers' failure messages show it; "" for any other key.
const char* RegistryRootName(HKEY root);
