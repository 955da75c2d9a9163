/*
 * Hashes bytes with BCrypt's SHA-256 and writes the 32-byte digest as 64 lower-case hex
 * characters.
 */
#include "support/SystemSha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>

std::string SystemSha256(const std::string& bytes) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return "";
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char digest[32] = {};
    // Set only when hashing and finishing both succeed. The hash and algorithm handles are
    // released before the result is decided.
    bool done = false;
    if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
        done = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                              static_cast<ULONG>(bytes.size()), 0) == 0 &&
               BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!done) return "";
    std::string hex;
    char two[3];
    for (unsigned char byte : digest) {
        // Three bytes hold two hex digits and the terminator.
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}
