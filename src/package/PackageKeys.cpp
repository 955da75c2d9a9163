/*
 * Parses a comma-separated list of hex P-256 points into a fixed list of at most three keys. For
 * each key it derives an id from the SHA-256 of its point, and Find scans the list in order for an
 * id.
 */
#include "package/PackageKeys.h"

#include <cstring>

#include "base/Sha256.h"

namespace {

int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Exactly size bytes' worth of hex digits, from text up to end.
bool DecodeHex(const char* text, const char* end, unsigned char* out, size_t size) {
    // The length is checked before any digit is read, so a field that is too short or too long
    // fails at once. For a 64-byte point the field must be exactly 128 characters.
    if (static_cast<size_t>(end - text) != 2 * size) return false;
    for (size_t i = 0; i < size; ++i) {
        int high = HexDigit(text[2 * i]);
        int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

}  // namespace

const PackageKey* PackageKeyList::Find(const char* id) const {
    for (size_t i = 0; i < count; ++i) {
        if (std::strcmp(keys[i].id, id) == 0) return &keys[i];
    }
    return nullptr;
}

bool ParsePackageKeys(const char* list, PackageKeyList& keys) {
    keys.count = 0;
    if (!list) return false;
    for (const char* start = list;;) {
        const char* end = std::strchr(start, ',');
        if (!end) end = start + std::strlen(start);
        // A fourth entry fails here before it is decoded. An empty entry, such as the one after a
        // trailing comma or an empty list, fails in DecodeHex because its length is 0.
        if (keys.count == PackageKeyList::kMaxKeys) return false;
        PackageKey& key = keys.keys[keys.count];
        if (!DecodeHex(start, end, key.point, PackageKey::kPointSize)) return false;
        MakePackageKeyId(key.point, key.id);
        ++keys.count;
        if (*end == '\0') return true;
        start = end + 1;
    }
}

void MakePackageKeyId(const unsigned char* point, char* id) {
    static const char kDigits[] = "0123456789abcdef";
    unsigned char digest[Sha256::kDigestSize];
    Sha256 hash;
    hash.Update(point, PackageKey::kPointSize);
    hash.Finish(digest);
    // Only the first kIdLength / 2 bytes of the digest are written out, two lower-case hex digits
    // per byte.
    for (size_t i = 0; i < PackageKey::kIdLength / 2; ++i) {
        id[2 * i] = kDigits[digest[i] >> 4];
        id[2 * i + 1] = kDigits[digest[i] & 15];
    }
    id[PackageKey::kIdLength] = '\0';
}
