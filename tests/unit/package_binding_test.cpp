/*
 * Tests the two checks on a package's SHA-256 and size binding: AnswerBindsEnough decides whether
 * an update answer binds the package it names well enough, and MatchesBinding compares a
 * downloaded file with the binding. Both report a refusal through their SString argument and leave
 * it empty when the check passes.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "net/PackageBinding.h"
#include "support/TestFolder.h"

namespace {

// SHA-256 of "test", from any reference table.
const char kTestSha256[] = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A default PackageBinding binds nothing; Bound sets both the hash and the size.
PackageBinding Bound(const char* sha256, long long size) {
    PackageBinding binding;
    binding.sha256 = sha256;
    binding.size = size;
    return binding;
}

}  // namespace

// A release build refuses an answer that names a package without binding
// it; an answer that names none (nothing newer) needs nothing.
TEST(PackageBinding, ARequiredBindingRefusesAnAnswerWithoutIt) {
    SString problem;
    EXPECT_TRUE(AnswerBindsEnough("http://h/p.zip", PackageBinding(), false, problem));
    EXPECT_TRUE(AnswerBindsEnough("", PackageBinding(), true, problem));
    EXPECT_TRUE(AnswerBindsEnough("http://h/p.zip", Bound(kTestSha256, 4), true, problem));
    EXPECT_STREQ("", problem.Text());
    EXPECT_FALSE(AnswerBindsEnough("http://h/p.zip", PackageBinding(), true, problem));
    EXPECT_STREQ("the answer names the package http://h/p.zip without its sha256 and size, which this program "
                 "requires",
                 problem.Text());
}

TEST(PackageBinding, TheDownloadMustBeExactlyThePackageNamed) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::string path = folder.At("p.zip");
    // "test" is 4 bytes, so the file's hash is kTestSha256 and its size 4.
    WriteFileBytes(path, "test");
    // Sixty-four zeros form a well-formed hash that differs from the file's.
    const std::string other(64, '0');
    struct Case {
        const char* label;
        PackageBinding binding;
        std::string error;
    };
    // Each mismatch message gives the file's hash and size first, then the answer's.
    const Case cases[] = {
        {"nothing bound", PackageBinding(), ""},
        {"the one named", Bound(kTestSha256, 4), ""},
        {"another hash", Bound(other.c_str(), 4),
         std::string("the package is not the one the update answer names: its SHA-256 is ") + kTestSha256 +
             " (4 bytes), the answer's " + other + " (4 bytes)"},
        {"another size", Bound(kTestSha256, 5),
         std::string("the package is not the one the update answer names: its SHA-256 is ") + kTestSha256 +
             " (4 bytes), the answer's " + kTestSha256 + " (5 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SString error;
        // A case passes exactly when it expects no error text.
        EXPECT_EQ(c.error.empty(), MatchesBinding(path.c_str(), c.binding, error));
        EXPECT_EQ(c.error, error.Text());
    }
    SString error;
    // A missing file fails the match; only the start of its message is fixed.
    EXPECT_FALSE(MatchesBinding(folder.At("missing.zip").c_str(), Bound(kTestSha256, 4), error));
    EXPECT_EQ(0u, std::string(error.Text()).find("the package " + folder.At("missing.zip") + " cannot be read: "));
}
