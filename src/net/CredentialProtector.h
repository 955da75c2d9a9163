#pragma once
#include <cstddef>

#include <windows.h>
#include <dpapi.h>

#include "base/SString.h"
#include "base/ScopedHandle.h"

// Encrypts the stored password with the Windows data protection API, for the
// client to decrypt as the same user. The mode is chosen once per user: the
// first construction probes whether user-bound protection works and records
// the answer as AlternativeCryptMethod (0 user-bound, 1 machine-bound);
// later constructions read it.
class CredentialProtector {
public:
    CredentialProtector();
    ~CredentialProtector() = default;
    CredentialProtector(const CredentialProtector&) = delete;
    CredentialProtector& operator=(const CredentialProtector&) = delete;

    // Keeps the encrypted form of the bytes; false when the encryption failed.
    bool Protect(const void* bytes, size_t length);

    const BYTE* Blob() const { return static_cast<const BYTE*>(blob_.Get()); }
    DWORD BlobLength() const { return length_; }
    // 0 (user-bound) or CRYPTPROTECT_LOCAL_MACHINE.
    DWORD Flags() const { return flags_; }

private:
    LocalMemory blob_;  // from CryptProtectData
    DWORD length_ = 0;
    DWORD flags_ = 0;
};

// The text stored as the protected password: base64 of the encrypted
// password's characters (without terminator); "" when the encryption failed.
SString ProtectPassword(const char* password);

// Tests put a recording or failing function in place of CryptProtectData.
// Returns the previous one; null restores CryptProtectData.
using ProtectDataFunction = BOOL(WINAPI*)(DATA_BLOB* in, LPCWSTR description, DATA_BLOB* entropy,
                                          PVOID reserved, CRYPTPROTECT_PROMPTSTRUCT* prompt,
                                          DWORD flags, DATA_BLOB* out);
ProtectDataFunction SetProtectDataFunction(ProtectDataFunction function);
