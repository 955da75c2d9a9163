/*
 * Traits that let ScopedHandle own BCrypt algorithm providers and keys, with a null handle as the
 * empty value and Close reporting whether BCrypt succeeded.
 */
#pragma once
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "base/ScopedHandle.h"

// The cryptography objects of BCrypt, for those who link bcrypt.
struct BCryptAlgorithmTraits {
    using Handle = BCRYPT_ALG_HANDLE;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr; }
    // Close returns true only for a BCRYPT_SUCCESS status.
    static bool Close(Handle handle) { return BCRYPT_SUCCESS(BCryptCloseAlgorithmProvider(handle, 0)); }
};

struct BCryptKeyTraits {
    using Handle = BCRYPT_KEY_HANDLE;
    static Handle None() { return nullptr; }
    static bool IsValid(Handle handle) { return handle != nullptr; }
    static bool Close(Handle handle) { return BCRYPT_SUCCESS(BCryptDestroyKey(handle)); }
};

using BCryptAlgorithm = ScopedHandle<BCryptAlgorithmTraits>;
using BCryptKey = ScopedHandle<BCryptKeyTraits>;
