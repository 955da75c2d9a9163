/*
 * Encrypts a password with the Windows data protection API through a replaceable function pointer,
 * so tests can stand in for CryptProtectData. Construction reads the per-user method from the
 * registry, or probes user-bound encryption once and stores the outcome. Protect then encrypts
 * with the matching flags, and ProtectPassword base64-encodes the result for storage.
 */
#include "net/CredentialProtector.h"

#include <atomic>

#include "base/Registry.h"
#include "base/SNode.h"
#include "runtime/RegistryKeys.h"

namespace {

constexpr char kCryptMethodValue[] = "AlternativeCryptMethod";
// The default for a missing registry value; only 0 and 1 are ever written, so it means no probe
// has run yet.
constexpr uint32_t kNoValue = 0xFFFFFFFFu;

std::atomic<ProtectDataFunction> g_protect{nullptr};

BOOL Protect(DATA_BLOB* in, LPCWSTR description, DWORD flags, DATA_BLOB* out) {
    ProtectDataFunction function = g_protect.load();
    // A null hook falls back to the system call, so passing null to SetProtectDataFunction
    // restores it with no other step.
    if (!function) function = CryptProtectData;
    return function(in, description, nullptr, nullptr, nullptr, flags, out);
}

// Whether user-bound protection works for this user.
bool UserBoundProtectionWorks() {
    static const char probe[] = "Tolvek Crypt Test Text";
    DATA_BLOB in = {sizeof probe, reinterpret_cast<BYTE*>(const_cast<char*>(probe))};
    DATA_BLOB out = {0, nullptr};
    if (!Protect(&in, L"TolvekCryptTest", 0, &out)) return false;
    LocalMemory probeBlob(out.pbData);
    return true;
}

}  // namespace

ProtectDataFunction SetProtectDataFunction(ProtectDataFunction function) {
    return g_protect.exchange(function);
}

CredentialProtector::CredentialProtector() {
    uint32_t method = ReadRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, kCryptMethodValue,
                                        kNoValue);
    if (method == kNoValue) {
        method = UserBoundProtectionWorks() ? 0 : 1;
        WriteRegistryDword(HKEY_CURRENT_USER, kClientRuntimeKey, kCryptMethodValue, method);
    }
    // Any nonzero stored value, not only 1, selects machine-bound protection.
    flags_ = method != 0 ? CRYPTPROTECT_LOCAL_MACHINE : 0;
}

bool CredentialProtector::Protect(const void* bytes, size_t length) {
    DATA_BLOB in = {static_cast<DWORD>(length), static_cast<BYTE*>(const_cast<void*>(bytes))};
    DATA_BLOB out = {0, nullptr};
    if (!::Protect(&in, L"CryptProtectData", flags_, &out)) return false;
    blob_.Reset(out.pbData);
    length_ = out.cbData;
    return true;
}

SString ProtectPassword(const char* password) {
    SString text(password);
    CredentialProtector protector;
    SString stored("");
    if (!protector.Protect(text.Text(), text.Length())) return stored;
    SBuffer blob;
    if (!blob.SetData(protector.Blob(), protector.BlobLength()) || !blob.GetBase64(stored)) {
        return SString("");
    }
    return stored;
}
