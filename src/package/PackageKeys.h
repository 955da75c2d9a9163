#pragma once
#include <cstddef>

// The public keys a package may be signed with. A program trusts up to
// three, so a publisher can move to a new key without stranding anyone: one
// release trusts the old key and the new one, the releases after it are
// signed with the new one, and a later release drops the old one.

// 64 bytes X || Y of a P-256 point, and its key id.
struct PackageKey {
    static const size_t kPointSize = 64;
    // The first 8 bytes of SHA-256 over the point, in lower-case hex.
    static const size_t kIdLength = 16;

    unsigned char point[kPointSize];
    char id[kIdLength + 1];
};

struct PackageKeyList {
    static const size_t kMaxKeys = 3;

    PackageKey keys[kMaxKeys];
    size_t count = 0;

    // The key of that id, or null.
    const PackageKey* Find(const char* id) const;
};

// Reads "HEX[,HEX[,HEX]]", each HEX 128 hex digits (X then Y). False when
// the list is empty, holds more than three keys, or any of them is not 128
// hex digits. Whether a point lies on the curve is the signature check's
// business.
bool ParsePackageKeys(const char* list, PackageKeyList& keys);

// Writes the key id of the point into id (kIdLength + 1 bytes).
void MakePackageKeyId(const unsigned char* point, char* id);
