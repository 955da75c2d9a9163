/*
 * Compares the package's whole-file SHA-256 with the expected hex exactly, so an upper-case
 * expected value never matches. Only then does it check the signature through the same handle.
 */
#include "package/NamedPackageCheck.h"

#include "base/LastErrorText.h"
#include "package/InstalledFileCheck.h"
#include "package/PackageSignature.h"

bool VerifyNamedPackage(HANDLE file, const char* zipPath, const std::string& sha256, SString& error) {
    std::string found;
    if (!FileSha256(file, found)) {
        error.AppendFormat("package cannot be read: %s: %s", zipPath, LastErrorText().Text());
        return false;
    }
    if (found != sha256) {
        error.AppendFormat("package %s is not the one the update names: its SHA-256 is %s, not %s", zipPath,
                           found.c_str(), sha256.c_str());
        return false;
    }
    return VerifyOpenPackage(file, zipPath, error);
}
