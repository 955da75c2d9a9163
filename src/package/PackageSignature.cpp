#include "package/PackageSignature.h"

#include <cstring>
#include <memory>
#include <new>

#include "base/BCryptHandles.h"
#include "base/FileHandle.h"
#include "base/LastErrorText.h"
#include "base/Sha256.h"
#include "package/PackageFile.h"
#include "package/PackageKeys.h"
#include "package/ZipDirectory.h"

#ifndef UPDATER_PACKAGE_PUBLIC_KEY
#define UPDATER_PACKAGE_PUBLIC_KEY ""
#endif

namespace {

const char kPrefix[] = "tolvek-package-signature:v1:";
const size_t kPrefixLength = sizeof kPrefix - 1;
// The signer names its key in the comment of the first central directory
// entry: inside the signed bytes, and ignored by every ZIP reader, the
// checks of updaters from before key ids included.
const char kKeyIdPrefix[] = "tolvek-package-key:";
const size_t kKeyIdPrefixLength = sizeof kKeyIdPrefix - 1;
const DWORD kCentralHeaderSize = 46;
const size_t kCoordinateSize = 32;
const size_t kSignatureSize = 2 * kCoordinateSize;
const size_t kDigestSize = 32;
const DWORD kEocdSize = 22;
const DWORD kCommentLengthOffset = 20;
// The record and the longest comment it can announce: ZIP readers look for
// the record no further back than that.
const DWORD kEocdSearch = kEocdSize + 0xFFFF;
// Packages run to hundreds of megabytes; they are hashed in pieces.
const DWORD kPieceSize = 1024 * 1024;

const char kNotSigned[] = "package is not signed";
const char kMismatch[] = "package signature does not match";
const char kNoKey[] = "no valid package key built in";

bool Fail(SString& error, const char* text) {
    error.Assign(text);
    return false;
}

bool FailToRead(SString& error, const char* path) {
    SString reason = LastErrorText();
    error.Assign("");
    error.AppendFormat("package cannot be read: %s: %s", path, reason.Text());
    return false;
}

int Base64Digit(unsigned char ch) {
    if (ch >= 'A' && ch <= 'Z') return ch - 'A';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9') return ch - '0' + 52;
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return -1;
}

// Standard base64 with padding that decodes to exactly size bytes.
bool DecodeBase64(const unsigned char* text, size_t length, unsigned char* out, size_t size) {
    if (length != (size + 2) / 3 * 4) return false;
    size_t padding = size % 3 == 0 ? 0 : 3 - size % 3;
    size_t written = 0;
    unsigned bits = 0;
    int bitCount = 0;
    for (size_t i = 0; i < length; ++i) {
        if (i >= length - padding) {
            if (text[i] != '=') return false;
            continue;
        }
        int digit = Base64Digit(text[i]);
        if (digit < 0) return false;
        bits = (bits << 6) | static_cast<unsigned>(digit);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            if (written < size) out[written++] = static_cast<unsigned char>(bits >> bitCount);
            bits &= (1u << bitCount) - 1;
        }
    }
    return written == size;
}

// The system's P-256 ECDSA provider; none when it has none.
BCryptAlgorithm OpenEcdsa() {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))) {
        return BCryptAlgorithm();
    }
    return BCryptAlgorithm(handle);
}

bool ImportPublicKey(BCRYPT_ALG_HANDLE algorithm, const unsigned char* point, BCryptKey& key) {
    unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + kSignatureSize];
    BCRYPT_ECCKEY_BLOB header;
    header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    header.cbKey = kCoordinateSize;
    std::memcpy(blob, &header, sizeof header);
    std::memcpy(blob + sizeof header, point, kSignatureSize);
    return BCRYPT_SUCCESS(BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, key.Receive(),
                                              blob, sizeof blob, 0));
}

// The SHA-256 of the first `length` bytes followed by a zero comment length.
bool HashSignedBytes(HANDLE file, LONGLONG length, unsigned char* digest) {
    Sha256 hash;
    std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[kPieceSize]);
    if (!piece) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    for (LONGLONG done = 0; done < length;) {
        DWORD size = static_cast<DWORD>(length - done < kPieceSize ? length - done : kPieceSize);
        if (!ReadPackageAt(file, static_cast<ULONGLONG>(done), piece.get(), size)) return false;
        hash.Update(piece.get(), size);
        done += size;
    }
    const unsigned char zeroLength[2] = {0, 0};
    hash.Update(zeroLength, sizeof zeroLength);
    hash.Finish(digest);
    return true;
}

bool IsKeyId(const unsigned char* text) {
    for (size_t i = 0; i < PackageKey::kIdLength; ++i) {
        const unsigned char ch = text[i];
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    }
    return true;
}

// The key id the signer named, into id; false when the package names none
// (signed before key ids, or its directory cannot be read, which the
// unpacking then refuses on its own). Only a hint: the signature decides.
bool ReadNamedKeyId(HANDLE file, char* id) {
    ZipDirectory directory;
    SString refusal;
    if (!ReadZipDirectory(file, directory, refusal) || directory.entries == 0) return false;
    const ULONGLONG at = directory.start + directory.offset;
    unsigned char header[kCentralHeaderSize];
    if (!ReadPackageAt(file, at, header, sizeof header) || std::memcmp(header, "PK\x01\x02", 4) != 0) {
        return false;
    }
    const DWORD nameLength = header[28] | (header[29] << 8);
    const DWORD extraLength = header[30] | (header[31] << 8);
    const DWORD commentLength = header[32] | (header[33] << 8);
    unsigned char comment[kKeyIdPrefixLength + PackageKey::kIdLength];
    if (commentLength != sizeof comment ||
        !ReadPackageAt(file, at + kCentralHeaderSize + nameLength + extraLength, comment, sizeof comment) ||
        std::memcmp(comment, kKeyIdPrefix, kKeyIdPrefixLength) != 0 || !IsKeyId(comment + kKeyIdPrefixLength)) {
        return false;
    }
    std::memcpy(id, comment + kKeyIdPrefixLength, PackageKey::kIdLength);
    id[PackageKey::kIdLength] = '\0';
    return true;
}

// The built-in key the package names, into named (null when it names none);
// false, naming the key, when it names one that is not built in.
bool FindNamedKey(HANDLE file, const PackageKeyList& keys, const PackageKey*& named, SString& error) {
    named = nullptr;
    char id[PackageKey::kIdLength + 1];
    if (!ReadNamedKeyId(file, id)) return true;
    named = keys.Find(id);
    if (named) return true;
    error.AppendFormat("package is signed by key %s, which is not built in", id);
    return false;
}

bool SignatureMatches(const BCryptKey& key, unsigned char* digest, unsigned char* signature) {
    return BCRYPT_SUCCESS(BCryptVerifySignature(key.Get(), nullptr, digest, kDigestSize, signature,
                                                kSignatureSize, 0));
}

// A named key is the one to check with; a signature that names none (made
// before key ids) is checked against every key.
bool SignedByOneOf(const PackageKeyList& keys, const BCryptKey* imported, const PackageKey* named,
                   unsigned char* digest, unsigned char* signature) {
    if (named) return SignatureMatches(imported[named - keys.keys], digest, signature);
    for (size_t i = 0; i < keys.count; ++i) {
        if (SignatureMatches(imported[i], digest, signature)) return true;
    }
    return false;
}

}  // namespace

bool VerifyPackageSignature(const char* zipPath, SString& error) {
    return VerifyPackageSignature(zipPath, UPDATER_PACKAGE_PUBLIC_KEY, error);
}

bool VerifyPackageSignature(const char* zipPath, const char* publicKeyHex, SString& error) {
    FileHandle file(OpenPackageFile(zipPath));
    if (!file.Valid()) return FailToRead(error, zipPath);
    return VerifyOpenPackage(file.Get(), zipPath, publicKeyHex, error);
}

bool VerifyOpenPackage(HANDLE file, const char* zipPath, SString& error) {
    return VerifyOpenPackage(file, zipPath, UPDATER_PACKAGE_PUBLIC_KEY, error);
}

bool VerifyOpenPackage(HANDLE file, const char* zipPath, const char* publicKeyHex, SString& error) {
    error.Assign("");
    PackageKeyList keys;
    BCryptAlgorithm ecdsa = OpenEcdsa();
    BCryptKey imported[PackageKeyList::kMaxKeys];
    if (!ParsePackageKeys(publicKeyHex, keys) || !ecdsa.Valid()) return Fail(error, kNoKey);
    for (size_t i = 0; i < keys.count; ++i) {
        if (!ImportPublicKey(ecdsa.Get(), keys.keys[i].point, imported[i])) return Fail(error, kNoKey);
    }

    LARGE_INTEGER fileSize;
    if (!GetFileSizeEx(file, &fileSize)) return FailToRead(error, zipPath);

    // The end-of-central-directory record: the last one within reach of the
    // end, as ZIP readers find it. A signature comment cannot hold its
    // marker (base64 has no bytes 5 and 6), so it is the record the
    // signature belongs to.
    DWORD tailSize = fileSize.QuadPart < kEocdSearch ? static_cast<DWORD>(fileSize.QuadPart) : kEocdSearch;
    std::unique_ptr<unsigned char[]> tail(new (std::nothrow) unsigned char[kEocdSearch]);
    if (!tail) return Fail(error, "package cannot be checked: out of memory");
    LONGLONG tailStart = fileSize.QuadPart - tailSize;
    if (!ReadPackageAt(file, static_cast<ULONGLONG>(tailStart), tail.get(), tailSize)) {
        return FailToRead(error, zipPath);
    }
    if (tailSize < kEocdSize) return Fail(error, kNotSigned);
    DWORD record = tailSize - kEocdSize;
    while (std::memcmp(tail.get() + record, "PK\x05\x06", 4) != 0) {
        if (record == 0) return Fail(error, kNotSigned);
        --record;
    }

    const unsigned char* comment = tail.get() + record + kEocdSize;
    DWORD commentLength = tail[record + kCommentLengthOffset] | (tail[record + kCommentLengthOffset + 1] << 8);
    DWORD present = tailSize - record - kEocdSize;
    DWORD readable = commentLength < present ? commentLength : present;
    if (readable < kPrefixLength || std::memcmp(comment, kPrefix, kPrefixLength) != 0) {
        return Fail(error, kNotSigned);
    }
    // Bytes after the comment, or a comment cut short, are not covered by the
    // signature: the archive is not the one that was signed.
    if (commentLength != present) return Fail(error, kMismatch);
    unsigned char signature[kSignatureSize];
    if (!DecodeBase64(comment + kPrefixLength, commentLength - kPrefixLength, signature, sizeof signature)) {
        return Fail(error, kMismatch);
    }

    // A key not built in is refused before the package is hashed.
    const PackageKey* named = nullptr;
    if (!FindNamedKey(file, keys, named, error)) return false;
    unsigned char digest[kDigestSize];
    if (!HashSignedBytes(file, tailStart + record + kCommentLengthOffset, digest)) {
        return FailToRead(error, zipPath);
    }
    if (!SignedByOneOf(keys, imported, named, digest, signature)) return Fail(error, kMismatch);
    return true;
}
