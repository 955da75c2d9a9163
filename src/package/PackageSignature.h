#pragma once
#include <windows.h>

#include "base/SString.h"

// An update package carries code that the updater runs, so it is accepted
// only with its publisher's signature. The signature is the ZIP archive
// comment, "tolvek-package-signature:v1:" and the base64 of the raw ECDSA
// P-256 signature (r || s, 64 bytes) over SHA-256 of the archive without the
// comment: every byte up to the comment, with the comment-length field of the
// end-of-central-directory record read as 0. tools/sign-package writes it.
//
// The signer names its key by its key id (PackageKeys.h) in the comment of
// the first central directory entry, "tolvek-package-key:" and the id; the
// comment is signed with the rest, and updaters from before key ids ignore
// it. A package that names a key is checked against that key alone; one that
// names none (signed before key ids) against every key built in.

// Checks the package against the public keys built into the program. False
// with a reason in error: "package is not signed", "package signature does
// not match", "package is signed by key <id>, which is not built in",
// "package cannot be read: <path>: <system text>" or "no valid package key
// built in". The package is read in pieces, never whole.
bool VerifyPackageSignature(const char* zipPath, SString& error);

// The same against the given public keys: up to three, each 128 hex digits
// (X then Y), separated by commas.
bool VerifyPackageSignature(const char* zipPath, const char* publicKeyHex, SString& error);

// The same through a handle the caller opened with OpenPackageFile, read
// from the start whatever its position: the unpacker checks the handle it
// then unpacks from, so nothing can swap the file in between. zipPath names
// the package in error texts.
bool VerifyOpenPackage(HANDLE file, const char* zipPath, SString& error);
bool VerifyOpenPackage(HANDLE file, const char* zipPath, const char* publicKeyHex, SString& error);
