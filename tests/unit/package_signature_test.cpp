#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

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

}  // namespace

TEST(PackageSignature, AcceptsOnlyTheSignedArchiveAsItWasSigned) {
    const Case cases[] = {
        {"signed", "signed.zip", nullptr, nullptr},
        {"unsigned", "unsigned.zip", nullptr, kNotSigned},
        {"signed with another key", "other_signed.zip", nullptr, kMismatch},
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
        {"byte in the last piece changed", "big_signed.zip", [](std::string& b) { Flip(b, Eocd(b) - 1); },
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
    EXPECT_STREQ(kMismatch, error.Text());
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
    EXPECT_STREQ(kMismatch, error.Text());
    EXPECT_FALSE(VerifyPackageSignature(FixturePath("unsigned.zip").c_str(), error));
    EXPECT_STREQ(kNotSigned, error.Text());
    if (std::string(UPDATER_PACKAGE_SIGNING_KEY).empty()) {
        GTEST_SKIP() << "the build was given a publisher's key; the tests cannot sign with it";
    }
    EXPECT_TRUE(VerifyPackageSignature(FixturePath("signed.zip").c_str(), error)) << error.Text();
    EXPECT_TRUE(VerifyPackageSignature(FixturePath("big_signed.zip").c_str(), error)) << error.Text();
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
