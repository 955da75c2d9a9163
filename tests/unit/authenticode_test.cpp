#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>

#include <algorithm>
#include <string>

#include "support/TestFolder.h"

// What Windows makes of the release's Authenticode signature: a program
// signed by scripts/sign-program with a certificate of a test authority,
// made by tests/support/make_signed_program.py into UPDATER_SIGNED_PROGRAM
// (a Linux path, reached through Wine's Z:).
//
// Wine's WinVerifyTrust checks the signature and the program's digest but
// not whether the chain ends at a trusted root: the signed program is
// reported trusted (0) with the test authority left out of the root store
// too. On Windows that gives CERT_E_UNTRUSTEDROOT, so the tests trust the
// authority as a publisher's user would have to trust a real one's.

namespace {

std::string FixturePath(const std::string& name) {
    std::string path = std::string("Z:") + UPDATER_SIGNED_PROGRAM + "/" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

LONG VerifyTrust(const std::string& path) {
    std::wstring wide = Wide(path);
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // The test authority publishes no revocation list.
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

// Trusts the test authority in the current user's root store for the
// object's life, so the prefix keeps no trace of it.
class TrustedTestAuthority {
public:
    TrustedTestAuthority() {
        std::string der = ReadFileBytes(FixturePath("ca.der"));
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        if (!store_ || der.empty()) return;
        CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING,
                                         reinterpret_cast<const BYTE*>(der.data()),
                                         static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                         &added_);
    }
    ~TrustedTestAuthority() {
        if (added_) CertDeleteCertificateFromStore(added_);  // frees the context too
        if (store_) CertCloseStore(store_, 0);
    }
    bool Trusted() const { return added_ != nullptr; }

private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
};

TEST(Authenticode, SignedProgramIsTrustedOnceItsAuthorityIs) {
    TrustedTestAuthority authority;
    ASSERT_TRUE(authority.Trusted()) << GetLastError();
    EXPECT_EQ(ERROR_SUCCESS, VerifyTrust(FixturePath("signed.exe")));
}

TEST(Authenticode, UnsignedProgramHasNoSignature) {
    TrustedTestAuthority authority;
    ASSERT_TRUE(authority.Trusted()) << GetLastError();
    EXPECT_EQ(TRUST_E_NOSIGNATURE, VerifyTrust(FixturePath("unsigned.exe")));
}

TEST(Authenticode, ChangedByteBreaksTheSignature) {
    TrustedTestAuthority authority;
    ASSERT_TRUE(authority.Trusted()) << GetLastError();
    EXPECT_EQ(TRUST_E_BAD_DIGEST, VerifyTrust(FixturePath("changed.exe")));
}

}  // namespace
