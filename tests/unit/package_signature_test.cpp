#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "package/PackageKeys.h"
#include "package/PackageSignature.h"
#include "support/TestFolder.h"
#include "unzip.h"

// The packages come from tests/support/make_signed_packages.py, made by the
// build into UPDATER_SIGNED_PACKAGES (a Linux path, reached through Wine's
// Z:) and signed there with tools/sign-package. The last entry of signed.zip
// holds a decoy end-of-central-directory record with a signature comment.

namespace {

const char kPrefix[] = "tolvek-package-signature:v1:";
// The comment of a signed package: the prefix and 88 base64 characters.
const size_t kCommentSize = sizeof kPrefix - 1 + 88;
const size_t kEocdSize = 22;
const size_t kPiece = 1024 * 1024;

std::string FixturePath(const std::string& name) {
    std::string path = std::string("Z:") + UPDATER_SIGNED_PACKAGES + "/" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string KeyHex(const char* file) {
    std::string hex = ReadFileBytes(FixturePath(file));
    EXPECT_EQ(128u, hex.size()) << file;
    return hex;
}

void Flip(std::string& bytes, size_t at) {
    ASSERT_LT(at, bytes.size());
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
}

// Offset of the end-of-central-directory record of a signed package.
size_t Eocd(const std::string& bytes) { return bytes.size() - kCommentSize - kEocdSize; }

struct Case {
    const char* name;
    const char* fixture;
    std::function<void(std::string&)> change;  // null: the fixture as it is
    const char* error;                         // null: verifies
};

void RunCases(const Case* cases, size_t count, const std::string& keyHex) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string path = folder.At("package.zip");
        std::string bytes = ReadFileBytes(FixturePath(c.fixture));
        ASSERT_FALSE(bytes.empty()) << c.fixture;
        if (c.change) c.change(bytes);
        WriteFileBytes(path, bytes);

        SString error("stale");
        bool verified = VerifyPackageSignature(path.c_str(), keyHex.c_str(), error);
        if (c.error) {
            EXPECT_FALSE(verified);
            EXPECT_STREQ(c.error, error.Text());
        } else {
            EXPECT_TRUE(verified) << error.Text();
            EXPECT_STREQ("", error.Text());
        }
    }
}

const char kNotSigned[] = "package is not signed";
const char kMismatch[] = "package signature does not match";
const char kNoKey[] = "no valid package key built in";

std::string NotBuiltIn(const std::string& id) { return "package is signed by key " + id + ", which is not built in"; }

// Where the signer named its key: the id follows this text in the first
// central directory entry's comment.
size_t NamedId(const std::string& bytes) {
    const std::string prefix = "tolvek-package-key:";
    size_t at = bytes.find(prefix);
    EXPECT_NE(std::string::npos, at) << "the package names no key";
    return at == std::string::npos ? 0 : at + prefix.size();
}

}  // namespace

TEST(PackageSignature, AcceptsOnlyTheSignedArchiveAsItWasSigned) {
    const Case cases[] = {
        {"signed", "signed.zip", nullptr, nullptr},
        {"unsigned", "unsigned.zip", nullptr, kNotSigned},
        {"byte in the middle changed", "signed.zip", [](std::string& b) { Flip(b, b.size() / 2); }, kMismatch},
        {"first byte changed", "signed.zip", [](std::string& b) { Flip(b, 0); }, kMismatch},
        // The last byte the signature covers: the central directory's offset.
        {"central directory offset changed", "signed.zip", [](std::string& b) { Flip(b, Eocd(b) + 19); },
         kMismatch},
        {"signature changed", "signed.zip", [](std::string& b) { Flip(b, b.size() - 30); }, kMismatch},
        {"signature not base64", "signed.zip", [](std::string& b) { b[b.size() - 40] = '*'; }, kMismatch},
        {"comment length changed", "signed.zip", [](std::string& b) { Flip(b, Eocd(b) + 20); }, kMismatch},
        {"byte appended", "signed.zip", [](std::string& b) { b += 'x'; }, kMismatch},
        {"last byte cut", "signed.zip", [](std::string& b) { b.pop_back(); }, kMismatch},
        {"cut in half", "signed.zip", [](std::string& b) { b.resize(b.size() / 2); }, kNotSigned},
        // The decoy record in the package's last entry is then the last one.
        {"cut before the record's end", "signed.zip",
         [](std::string& b) { b.resize(Eocd(b) + kEocdSize - 1); }, kMismatch},
        {"empty file", "signed.zip", [](std::string& b) { b.clear(); }, kNotSigned},
        {"other comment", "signed.zip",
         [](std::string& b) { b[b.size() - kCommentSize + 26] = '2'; }, kNotSigned},  // "v2:"
    };
    RunCases(cases, sizeof cases / sizeof cases[0], KeyHex("signing-key.hex"));
}

// The big package spans several of the verifier's pieces: a change on either
// side of a piece boundary must count.
TEST(PackageSignature, HashesABigPackageInPieces) {
    const Case cases[] = {
        {"signed", "big_signed.zip", nullptr, nullptr},
        {"last byte of the first piece changed", "big_signed.zip", [](std::string& b) { Flip(b, kPiece - 1); },
         kMismatch},
        {"first byte of the second piece changed", "big_signed.zip", [](std::string& b) { Flip(b, kPiece); },
         kMismatch},
        {"byte in the middle changed", "big_signed.zip", [](std::string& b) { Flip(b, b.size() / 2); },
         kMismatch},
        // Before the central directory's key id, which would name another key.
        {"byte in the last piece changed", "big_signed.zip", [](std::string& b) { Flip(b, Eocd(b) - 100); },
         kMismatch},
    };
    RunCases(cases, sizeof cases / sizeof cases[0], KeyHex("signing-key.hex"));
}

TEST(PackageSignature, ChecksAgainstTheGivenKey) {
    std::string signedPath = FixturePath("signed.zip");
    std::string otherPath = FixturePath("other_signed.zip");
    SString error;
    EXPECT_TRUE(VerifyPackageSignature(otherPath.c_str(), KeyHex("other-key.hex").c_str(), error))
        << error.Text();
    EXPECT_FALSE(VerifyPackageSignature(signedPath.c_str(), KeyHex("other-key.hex").c_str(), error));
    EXPECT_EQ(NotBuiltIn(ReadFileBytes(FixturePath("signing-key.id"))), error.Text());
}

// A key id is the first 8 bytes of SHA-256 over the point X || Y, in hex.
TEST(PackageKeys, KeyIdIsTheStartOfTheHashOfThePoint) {
    struct IdCase {
        const char* name;
        const char* hex;
        const char* id;
    };
    const IdCase cases[] = {
        {"the curve's base point",
         "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
         "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5",
         "d875db7def232236"},
        {"upper-case digits name the same key",
         "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296"
         "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5",
         "d875db7def232236"},
        {"zeros", "0000000000000000000000000000000000000000000000000000000000000000"
                  "0000000000000000000000000000000000000000000000000000000000000000",
         "f5a5fd42d16a2030"},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        PackageKeyList keys;
        ASSERT_TRUE(ParsePackageKeys(c.hex, keys));
        ASSERT_EQ(1u, keys.count);
        EXPECT_STREQ(c.id, keys.keys[0].id);
        EXPECT_EQ(&keys.keys[0], keys.Find(c.id));
    }
    // The fixtures' keys, their ids worked out by the fixture maker.
    for (const char* key : {"signing-key", "other-key", "third-key"}) {
        SCOPED_TRACE(key);
        PackageKeyList keys;
        ASSERT_TRUE(ParsePackageKeys(KeyHex((std::string(key) + ".hex").c_str()).c_str(), keys));
        EXPECT_EQ(ReadFileBytes(FixturePath(std::string(key) + ".id")), keys.keys[0].id);
    }
}

TEST(PackageKeys, ReadsUpToThreeKeysSeparatedByCommas) {
    const std::string a = KeyHex("signing-key.hex"), b = KeyHex("other-key.hex"), c = KeyHex("third-key.hex");
    struct ListCase {
        std::string list;
        size_t count;  // 0: refused
    };
    const ListCase cases[] = {
        {a, 1}, {a + "," + b, 2}, {a + "," + b + "," + c, 3}, {a + "," + b + "," + c + "," + a, 0},
        {"", 0}, {a + ",", 0}, {"," + a, 0}, {a + ",," + b, 0}, {a + ", " + b, 0}, {a + b, 0},
    };
    for (const ListCase& k : cases) {
        SCOPED_TRACE(k.list);
        PackageKeyList keys;
        EXPECT_EQ(k.count != 0, ParsePackageKeys(k.list.c_str(), keys));
        if (k.count != 0) {
            EXPECT_EQ(k.count, keys.count);
        }
    }
    PackageKeyList keys;
    ASSERT_TRUE(ParsePackageKeys((c + "," + a + "," + b).c_str(), keys));
    EXPECT_STREQ(ReadFileBytes(FixturePath("signing-key.id")).c_str(), keys.keys[1].id);
    EXPECT_EQ(&keys.keys[2], keys.Find(ReadFileBytes(FixturePath("other-key.id")).c_str()));
    EXPECT_EQ(nullptr, keys.Find("0000000000000000"));
}

// Several built-in keys: a package that names its key is checked with that
// key, in whatever place of the list; one that names none (signed before key
// ids) with each of them; one that names a key not in the list is refused
// naming it.
TEST(PackageSignature, ChecksWithTheNamedKeyOrEveryKey) {
    const std::string a = KeyHex("signing-key.hex"), b = KeyHex("other-key.hex"), c = KeyHex("third-key.hex");
    const std::string aId = ReadFileBytes(FixturePath("signing-key.id"));
    const std::string bId = ReadFileBytes(FixturePath("other-key.id"));
    struct KeysCase {
        const char* name;
        std::string keys;
        const char* fixture;
        std::function<void(std::string&)> change;
        std::string error;  // empty: verifies
    };
    const KeysCase cases[] = {
        {"named key first of two", a + "," + b, "signed.zip", nullptr, ""},
        {"named key second of two", b + "," + a, "signed.zip", nullptr, ""},
        {"named key last of three", c + "," + a + "," + b, "other_signed.zip", nullptr, ""},
        {"named key not built in", a + "," + c, "other_signed.zip", nullptr, NotBuiltIn(bId)},
        {"named key not built in, one key", c, "signed.zip", nullptr, NotBuiltIn(aId)},
        {"unnamed, signer first", a + "," + b, "unnamed_signed.zip", nullptr, ""},
        {"unnamed, signer second", c + "," + a, "unnamed_signed.zip", nullptr, ""},
        {"unnamed, signer last of three", a + "," + c + "," + b, "unnamed_other_signed.zip", nullptr, ""},
        {"unnamed, signer not built in", a + "," + c, "unnamed_other_signed.zip", nullptr, kMismatch},
        {"four keys", a + "," + b + "," + c + "," + a, "signed.zip", nullptr, kNoKey},
        {"a key of the list off the curve", a + "," + std::string(126, '0') + "01", "signed.zip", nullptr, kNoKey},
        // The id is signed with the rest: naming another key of the list
        // cannot pass, and a made-up id is refused by its name before any
        // check.
        {"id changed to another built-in key", a + "," + b, "signed.zip",
         [&](std::string& bytes) { bytes.replace(NamedId(bytes), 16, bId); }, kMismatch},
        {"id changed to an unknown key", a + "," + b, "signed.zip",
         [](std::string& bytes) { bytes.replace(NamedId(bytes), 16, "0123456789abcdef"); },
         NotBuiltIn("0123456789abcdef")},
        // A comment that is no key id names no key: every key is tried, and
        // the changed byte fails them all.
        {"id not hex", a + "," + b, "signed.zip", [](std::string& bytes) { bytes[NamedId(bytes)] = 'X'; },
         kMismatch},
    };
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    for (const KeysCase& k : cases) {
        SCOPED_TRACE(k.name);
        std::string bytes = ReadFileBytes(FixturePath(k.fixture));
        ASSERT_FALSE(bytes.empty()) << k.fixture;
        if (k.change) k.change(bytes);
        std::string path = folder.At("package.zip");
        WriteFileBytes(path, bytes);
        SString error("stale");
        bool verified = VerifyPackageSignature(path.c_str(), k.keys.c_str(), error);
        EXPECT_EQ(k.error.empty(), verified);
        EXPECT_EQ(k.error, error.Text());
    }
}

TEST(PackageSignature, RefusesAKeyThatIsNoP256Point) {
    std::string valid = KeyHex("signing-key.hex");
    std::string upper = valid;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    struct KeyCase {
        const char* name;
        const char* hex;
    };
    std::string shortKey = valid.substr(0, 126);
    std::string longKey = valid + "00";
    std::string notHex = valid.substr(0, 127) + "g";
    std::string offCurve = std::string(126, '0') + "01";  // X = 0, Y = 1
    const KeyCase cases[] = {
        {"null", nullptr},          {"empty", ""},          {"one byte short", shortKey.c_str()},
        {"one byte long", longKey.c_str()}, {"not hex", notHex.c_str()}, {"not on the curve", offCurve.c_str()},
    };
    std::string path = FixturePath("signed.zip");
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        SString error;
        EXPECT_FALSE(VerifyPackageSignature(path.c_str(), c.hex, error));
        EXPECT_STREQ(kNoKey, error.Text());
    }
    SString error;
    EXPECT_TRUE(VerifyPackageSignature(path.c_str(), upper.c_str(), error)) << "upper-case hex: " << error.Text();
}

TEST(PackageSignature, NamesAPackageItCannotRead) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    std::string path = folder.At("missing.zip");
    SString error;
    EXPECT_FALSE(VerifyPackageSignature(path.c_str(), KeyHex("signing-key.hex").c_str(), error));
    std::string expected = "package cannot be read: " + path + ": ";
    std::string text = error.Text();
    EXPECT_EQ(expected, text.substr(0, expected.size()));
    EXPECT_GT(text.size(), expected.size()) << "no system text";
}

TEST(PackageSignature, BuiltInKeyIsTheBuildsSigningKey) {
    SString error;
    EXPECT_FALSE(VerifyPackageSignature(FixturePath("other_signed.zip").c_str(), error));
    EXPECT_EQ(NotBuiltIn(ReadFileBytes(FixturePath("other-key.id"))), error.Text());
    EXPECT_FALSE(VerifyPackageSignature(FixturePath("unnamed_other_signed.zip").c_str(), error));
    EXPECT_STREQ(kMismatch, error.Text());
    EXPECT_FALSE(VerifyPackageSignature(FixturePath("unsigned.zip").c_str(), error));
    EXPECT_STREQ(kNotSigned, error.Text());
    if (std::string(UPDATER_PACKAGE_SIGNING_KEY).empty()) {
        GTEST_SKIP() << "the build was given a publisher's key; the tests cannot sign with it";
    }
    EXPECT_TRUE(VerifyPackageSignature(FixturePath("signed.zip").c_str(), error)) << error.Text();
    EXPECT_TRUE(VerifyPackageSignature(FixturePath("big_signed.zip").c_str(), error)) << error.Text();
    EXPECT_TRUE(VerifyPackageSignature(FixturePath("unnamed_signed.zip").c_str(), error)) << error.Text();
}

// The signature rides in the archive comment, so the unpacker still reads a
// signed package as the archive it was.
TEST(PackageSignature, SignedPackageStaysAZipArchive) {
    unzFile archive = unzOpen(FixturePath("signed.zip").c_str());
    ASSERT_NE(nullptr, archive);
    unz_global_info info;
    ASSERT_EQ(UNZ_OK, unzGetGlobalInfo(archive, &info));
    EXPECT_EQ(4u, info.number_entry);
    EXPECT_EQ(kCommentSize, info.size_comment);
    char comment[200] = {};
    EXPECT_EQ(static_cast<int>(kCommentSize), unzGetGlobalComment(archive, comment, sizeof comment));
    EXPECT_EQ(0, std::string(comment).compare(0, sizeof kPrefix - 1, kPrefix));
    ASSERT_EQ(UNZ_OK, unzLocateFile(archive, "Updater.exe", 1));
    char name[64];
    unz_file_info file;
    ASSERT_EQ(UNZ_OK, unzGetCurrentFileInfo(archive, &file, name, sizeof name, nullptr, 0, nullptr, 0));
    EXPECT_EQ(2u + 256u * 40u, file.uncompressed_size);
    unzClose(archive);
}
