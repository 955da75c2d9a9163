#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>
#include <string>

#include "package/DeltaManifest.h"
#include "package/PatchRebuild.h"
#include "support/SystemSha256.h"
#include "support/TestFolder.h"

// A delta's file carried as a binary patch: rebuilt in the package folder
// from the installed file it was made for, or refused with the reason and
// nothing changed.

namespace {

using Files = FileTree;

// 40000 bytes of xorshift32 from 2463534242 (no compressor shrinks them),
// the earlier version of a program.
std::string OldProgram() {
    std::string bytes;
    uint32_t x = 2463534242u;
    for (int n = 0; n < 40000; ++n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes += static_cast<char>(x & 0xff);
    }
    return bytes;
}

// The new version: "EDIT" written at 100, 20000 and 39000.
std::string NewProgram() {
    std::string bytes = OldProgram();
    for (size_t at : {100, 20000, 39000}) bytes.replace(at, 4, "EDIT");
    return bytes;
}

// "zstd -19 --patch-from=old new" of the two, and their SHA-256, made apart
// from the code under test.
const std::string kPatch(
    "\x28\xb5\x2f\xfd\x64\x40\x9b\x05\x01\x00\x68\x63\x45\x44\x49\x54\x45\x44\x49\x54\x45\x44\x49\x54\x04\x00\xe1"
    "\x41\x45\x62\x14\xb0\x93\xda\x06\xec\x04\x86\x38\xe9\xb8\x02\xfa\x7d\x11\x26",
    46);
const char kOldSha[] = "e3fdda85431989aed5c19371d91c1573fa1147b0e979e088670beb12591670b5";
const char kNewSha[] = "fec0679e791c8347cc347afa188355cfa2a1f2da02fc63f9d06db3d485873b0a";

std::string Manifest(const std::string& patchLine) {
    return std::string("base 2.9.2\r\nfull http://127.0.0.1:1/full.zip ") + std::string(64, '0') + "\r\n" +
           "file 40000 " + kNewSha + " tolvek.exe\r\n" + patchLine;
}

std::string PatchLine(const char* oldSize = "40000", const char* newSize = "40000") {
    return std::string("patch ") + oldSize + " " + kOldSha + " " + newSize + " " + kNewSha + " tolvek.exe\r\n";
}

class PatchRebuild : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        i_ = folder_.At("inst");
        p_ = folder_.At("delta");
        installed_ = {{"\\tolvek.exe", OldProgram()}, {"\\Updater.exe", "updater 1"}};
        MakeTree(i_, installed_);
        MakeTree(p_, {{"\\tolvek.exe", kPatch}, {"\\UpdaterManifest.txt", Manifest(PatchLine())}});
    }

    bool Rebuild() {
        DeltaManifest manifest;
        problem_.clear();
        return RebuildPatchedFiles(p_.c_str(), i_.c_str(), manifest, problem_);
    }

    TestFolder folder_;
    std::string i_, p_, problem_;
    Files installed_;
};

}  // namespace

TEST_F(PatchRebuild, ThePatchBecomesTheNewFileAndTheInstallationIsNotTouched) {
    ASSERT_TRUE(Rebuild()) << problem_;
    EXPECT_TRUE(ReadFileBytes(p_ + "\\tolvek.exe") == NewProgram());
    EXPECT_EQ(installed_, ReadTree(i_));
    EXPECT_EQ((std::vector<std::string>{"UpdaterManifest.txt", "tolvek.exe"}), FilesBelow(p_));
}

// A second phase ended during the rebuild runs again: a file rebuilt before
// stays, one still a patch (with a half-written result beside it) is
// rebuilt.
TEST_F(PatchRebuild, ARunEndedOnTheWayIsFinishedByTheNextOne) {
    WriteFileBytes(p_ + "\\tolvek.exe.UpdaterNew", NewProgram().substr(0, 1000));
    ASSERT_TRUE(Rebuild()) << problem_;
    EXPECT_TRUE(ReadFileBytes(p_ + "\\tolvek.exe") == NewProgram());
    EXPECT_FALSE(PathExists(p_ + "\\tolvek.exe.UpdaterNew"));
    DeleteFileA((i_ + "\\tolvek.exe").c_str());  // the old file is not needed again
    ASSERT_TRUE(Rebuild()) << problem_;
    EXPECT_TRUE(ReadFileBytes(p_ + "\\tolvek.exe") == NewProgram());
    // The apply had moved the rebuilt file into the installation.
    ASSERT_TRUE(MoveFileA((p_ + "\\tolvek.exe").c_str(), (i_ + "\\tolvek.exe").c_str()));
    ASSERT_TRUE(Rebuild()) << problem_;
    EXPECT_FALSE(PathExists(p_ + "\\tolvek.exe"));
}

// The installed file is not the one the patch was made for: nothing is
// rebuilt, and the reason names the file.
TEST_F(PatchRebuild, AnInstalledFileThatIsNotThePatchesBaseIsRefused) {
    std::string changed = OldProgram();
    changed[30000] ^= 1;
    const struct {
        const char* label;
        bool present;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"changed by hand", true, changed, "\\tolvek.exe: its content differs from the one the patch was made for"},
        {"of another size", true, OldProgram() + "x", "\\tolvek.exe: 40001 bytes, the patch was made for 40000"},
        {"missing", false, "", "\\tolvek.exe: missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DeleteFileA((i_ + "\\tolvek.exe").c_str());
        if (c.present) WriteFileBytes(i_ + "\\tolvek.exe", c.bytes);
        const Files before = ReadTree(i_);
        EXPECT_FALSE(Rebuild());
        EXPECT_EQ(i_ + c.reason, problem_);
        EXPECT_EQ(before, ReadTree(i_));
        EXPECT_TRUE(ReadFileBytes(p_ + "\\tolvek.exe") == kPatch);
    }
}

// Whatever a patch holds, the rebuild ends with a reason; the package file
// stays the patch and nothing is left beside it.
TEST_F(PatchRebuild, AHostilePatchEndsInACleanFailure) {
    std::string flipped = kPatch;
    flipped[20] ^= 0x40;
    const struct {
        const char* label;
        std::string patch;
        std::string manifest;
        const char* reason;
    } cases[] = {
        {"cut short", kPatch.substr(0, 30), Manifest(PatchLine()), "the patch ends early"},
        {"one byte changed", flipped, Manifest(PatchLine()), "the patch is damaged"},
        {"not a patch", std::string(5000, 'A'), Manifest(PatchLine()), "the patch is damaged"},
        {"empty", "", Manifest(PatchLine()), "the patch ends early"},
        {"bytes after its end", kPatch + "more", Manifest(PatchLine()), "the patch goes on after its end"},
        {"two frames", kPatch + kPatch, Manifest(PatchLine()), "the patch goes on after its end"},
        {"more than the named size",
         kPatch, "base 2.9.2\r\nfull http://127.0.0.1:1/full.zip " + std::string(64, '0') + "\r\nfile 39999 " +
                     kNewSha + " tolvek.exe\r\n" + PatchLine("40000", "39999"),
         "the patch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFileBytes(p_ + "\\tolvek.exe", c.patch);
        WriteFileBytes(p_ + "\\UpdaterManifest.txt", c.manifest);
        EXPECT_FALSE(Rebuild());
        EXPECT_EQ(0u, problem_.find(p_ + "\\tolvek.exe: " + c.reason)) << problem_;
        EXPECT_EQ(installed_, ReadTree(i_));
        EXPECT_TRUE(ReadFileBytes(p_ + "\\tolvek.exe") == c.patch);
        EXPECT_EQ((std::vector<std::string>{"UpdaterManifest.txt", "tolvek.exe"}), FilesBelow(p_));
    }
}

// A patch that would need more memory than allowed is refused before any
// file is read: here the installed file is not even there.
TEST_F(PatchRebuild, APatchAboveTheSizeLimitIsRefusedBeforeAnythingIsRead) {
    DeleteFileA((i_ + "\\tolvek.exe").c_str());
    const struct {
        const char* oldSize;
        const char* newSize;
    } cases[] = {{"25165825", "40000"}, {"40000", "25165825"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.oldSize) + " to " + c.newSize);
        std::string manifest = "base 2.9.2\r\nfull http://127.0.0.1:1/full.zip " + std::string(64, '0') +
                               "\r\nfile " + c.newSize + " " + kNewSha + " tolvek.exe\r\n" +
                               PatchLine(c.oldSize, c.newSize);
        WriteFileBytes(p_ + "\\UpdaterManifest.txt", manifest);
        EXPECT_FALSE(Rebuild());
        EXPECT_EQ("tolvek.exe: the patch needs more memory than allowed (files of " + std::string(c.oldSize) +
                      " and " + c.newSize + " bytes, at most 25165824 each)",
                  problem_);
    }
    // At the limit it is a file like any other: the installed one is missing.
    WriteFileBytes(p_ + "\\UpdaterManifest.txt",
                   "base 2.9.2\r\nfull http://127.0.0.1:1/full.zip " + std::string(64, '0') + "\r\nfile 25165824 " +
                       kNewSha + " tolvek.exe\r\n" + PatchLine("25165824", "25165824"));
    EXPECT_FALSE(Rebuild());
    EXPECT_EQ(i_ + "\\tolvek.exe: missing", problem_);
}

// No manifest, or one without patch lines: nothing to do. A manifest the
// apply refuses is left to it.
TEST_F(PatchRebuild, APackageWithoutPatchesIsLeftAsItIs) {
    for (const std::string& manifest : {std::string(), Manifest(""), std::string("run cmd.exe\r\n")}) {
        SCOPED_TRACE(manifest);
        DeleteFileA((p_ + "\\UpdaterManifest.txt").c_str());
        if (!manifest.empty()) WriteFileBytes(p_ + "\\UpdaterManifest.txt", manifest);
        EXPECT_TRUE(Rebuild()) << problem_;
        EXPECT_TRUE(ReadFileBytes(p_ + "\\tolvek.exe") == kPatch);
    }
}

// The task list keeps the user's own version of the file: the apply leaves
// it, so its patch is not used, whatever the installed file holds.
TEST_F(PatchRebuild, AFileTheTaskListKeepsIsNotRebuilt) {
    WriteFileBytes(i_ + "\\tolvek.exe", "the user's own");
    for (const char* task : {"patch", "ignore"}) {
        SCOPED_TRACE(task);
        WriteFileBytes(p_ + "\\UpdaterTasks.txt", std::string("\\TOLVEK.exe ") + task + "\r\n");
        EXPECT_TRUE(Rebuild()) << problem_;
        EXPECT_TRUE(ReadFileBytes(p_ + "\\tolvek.exe") == kPatch);
    }
    WriteFileBytes(p_ + "\\UpdaterTasks.txt", "\\Updater.exe ignore\r\n");
    EXPECT_FALSE(Rebuild());
}

TEST(DeltaManifestPatches, APatchLineNamesItsFileOldAndNew) {
    DeltaManifest manifest;
    std::string problem;
    ASSERT_TRUE(manifest.Parse(Manifest("patch 12 " + std::string(kOldSha) + " 40000 " + kNewSha + " TOLVEK.exe\n"),
                               problem))
        << problem;
    ASSERT_EQ(1u, manifest.Patches().size());
    const ManifestPatch& patch = manifest.Patches()[0];
    EXPECT_EQ(12u, patch.oldSize);
    EXPECT_EQ(kOldSha, patch.oldSha256);
    EXPECT_EQ(40000u, patch.newSize);
    EXPECT_EQ(kNewSha, patch.newSha256);
    EXPECT_EQ("\\TOLVEK.exe", patch.rel);
}

TEST(DeltaManifestPatches, APatchThatMakesNoFileOfTheNewVersionIsRefused) {
    const std::string sha(64, 'a');
    const struct {
        const char* label;
        std::string line;
        const char* problem;
    } cases[] = {
        {"no file line", "patch 1 " + sha + " 40000 " + kNewSha + " other.exe\r\n",
         "the patch of \"other.exe\" does not make a file of the new version"},
        {"another size", "patch 1 " + sha + " 39999 " + kNewSha + " tolvek.exe\r\n",
         "the patch of \"tolvek.exe\" does not make a file of the new version"},
        {"another content", "patch 1 " + sha + " 40000 " + sha + " tolvek.exe\r\n",
         "the patch of \"tolvek.exe\" does not make a file of the new version"},
        {"two patches", PatchLine() + PatchLine(), "\"tolvek.exe\" has two patches"},
        {"a path outside", "patch 1 " + sha + " 40000 " + kNewSha + " ..\\tolvek.exe\r\n", "line refused"},
        {"a size that is no number", "patch x " + sha + " 40000 " + kNewSha + " tolvek.exe\r\n", "line refused"},
        {"a short line", "patch 1 " + sha + " 40000 tolvek.exe\r\n", "line refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DeltaManifest manifest;
        std::string problem;
        EXPECT_FALSE(manifest.Parse(Manifest(c.line), problem));
        EXPECT_EQ(0u, problem.find(c.problem)) << problem;
    }
}

// An executable patch (an address map in front of a zstd frame made
// against the installed program's reference image), as the publisher's
// tool writes it for a program of this build.
namespace {

std::string CaseFile(const std::string& name) { return ReadFileBytes(std::string("Z:") + UPDATER_EXEPATCH_CASES + "/" + name); }

class ExecutablePatchRebuild : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        i_ = folder_.At("inst");
        p_ = folder_.At("delta");
        std::istringstream sizes(CaseFile("patch.txt"));
        std::string oldSize, oldSha, newSize, newSha;
        ASSERT_TRUE(sizes >> oldSize >> oldSha >> newSize >> newSha);
        manifest_ = "base 2.9.2\r\nfull http://127.0.0.1:1/full.zip " + std::string(64, '0') + "\r\nfile " + newSize +
                    " " + newSha + " tolvek.exe\r\npatch " + oldSize + " " + oldSha + " " + newSize + " " + newSha +
                    " tolvek.exe\r\n";
        patch_ = CaseFile("patch.bin");
        installed_ = {{"\\tolvek.exe", CaseFile("program0.old")}, {"\\Updater.exe", "updater 1"}};
        MakeTree(i_, installed_);
        MakeTree(p_, {{"\\tolvek.exe", patch_}, {"\\UpdaterManifest.txt", manifest_}});
    }

    bool Rebuild() {
        DeltaManifest manifest;
        problem_.clear();
        return RebuildPatchedFiles(p_.c_str(), i_.c_str(), manifest, problem_);
    }

    // The patch with the u32 at offset at of its head set to value.
    std::string WithHeadWord(size_t at, uint32_t value) const {
        std::string patch = patch_;
        for (size_t n = 0; n < 4; ++n) patch[at + n] = static_cast<char>(value >> (8 * n) & 0xFF);
        return patch;
    }

    uint32_t HeadWord(size_t at) const {
        uint32_t value = 0;
        for (size_t n = 4; n-- > 0;) value = value << 8 | static_cast<unsigned char>(patch_[at + n]);
        return value;
    }

    TestFolder folder_;
    std::string i_, p_, problem_, manifest_, patch_;
    Files installed_;
};

}  // namespace

TEST_F(ExecutablePatchRebuild, ThePatchIsReadAgainstTheMovedProgram) {
    ASSERT_EQ(0u, patch_.find("UPDXPE1\n"));
    ASSERT_GE(HeadWord(8), 2u);
    ASSERT_TRUE(Rebuild()) << problem_;
    EXPECT_TRUE(ReadFileBytes(p_ + "\\tolvek.exe") == CaseFile("patch.new"));
    EXPECT_EQ(installed_, ReadTree(i_));
    EXPECT_EQ((std::vector<std::string>{"UpdaterManifest.txt", "tolvek.exe"}), FilesBelow(p_));
}

// A damaged map, or one other than the patch was made with, ends in a
// reason; the installed program is left as it is.
TEST_F(ExecutablePatchRebuild, ADamagedOrAnotherMapEndsInACleanFailure) {
    const uint32_t count = HeadWord(8);
    const struct {
        const char* label;
        std::string patch;
        const char* reason;
    } cases[] = {
        {"decreasing points", WithHeadWord(12 + 8, HeadWord(12) - 1), "the patch's address map is out of order"},
        {"a count past the end", WithHeadWord(8, count + 1000), "the patch ends in its address map"},
        {"too many points", WithHeadWord(8, 65537), "the patch's address map has too many points"},
        {"the map cut short", patch_.substr(0, 12 + 8 * count - 3), "the patch ends in its address map"},
        {"another point", WithHeadWord(12 + 4, HeadWord(12 + 4) + 0x40), "the patch is damaged"},
        {"no map at all", patch_.substr(0, 10), "the patch ends in its address map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFileBytes(p_ + "\\tolvek.exe", c.patch);
        EXPECT_FALSE(Rebuild());
        EXPECT_EQ(0u, problem_.find(p_ + "\\tolvek.exe: " + c.reason)) << problem_;
        EXPECT_EQ(installed_, ReadTree(i_));
        EXPECT_TRUE(ReadFileBytes(p_ + "\\tolvek.exe") == c.patch);
        EXPECT_EQ((std::vector<std::string>{"UpdaterManifest.txt", "tolvek.exe"}), FilesBelow(p_));
    }
}

// An executable patch for a file that is no program: the reason says so.
TEST_F(PatchRebuild, AnExecutablePatchForAFileThatIsNoProgramIsRefused) {
    WriteFileBytes(p_ + "\\tolvek.exe", std::string("UPDXPE1\n\0\0\0\0", 12) + kPatch);
    EXPECT_FALSE(Rebuild());
    EXPECT_EQ(p_ + "\\tolvek.exe: the installed file is not a program the patch can be read against", problem_);
    EXPECT_EQ(installed_, ReadTree(i_));
}

// A program of exactly the size limit: its reference image, with the
// relocation table after it, would be larger, and is refused before it is
// made. (The table of the synthetic PE32 image of the agreement cases is
// 160 bytes.)
TEST_F(ExecutablePatchRebuild, AReferenceImageAboveTheSizeLimitIsRefused) {
    std::string program = CaseFile("synthetic0.old");
    program.resize(25165824, '\0');
    WriteFileBytes(i_ + "\\tolvek.exe", program);
    const std::string sha = SystemSha256(program);
    ASSERT_EQ(64u, sha.size());
    const std::string newSha(64, 'b');
    WriteFileBytes(p_ + "\\UpdaterManifest.txt",
                   "base 2.9.2\r\nfull http://127.0.0.1:1/full.zip " + std::string(64, '0') + "\r\nfile 40000 " +
                       newSha + " tolvek.exe\r\npatch 25165824 " + sha + " 40000 " + newSha + " tolvek.exe\r\n");
    const std::string patch = CaseFile("synthetic0.head") + "frame";
    WriteFileBytes(p_ + "\\tolvek.exe", patch);
    const Files before = ReadTree(i_);
    EXPECT_FALSE(Rebuild());
    EXPECT_EQ(p_ + "\\tolvek.exe: the patch's reference needs more memory than allowed (25165984 bytes, at most "
                   "25165824)",
              problem_);
    EXPECT_EQ(before, ReadTree(i_));
    EXPECT_TRUE(ReadFileBytes(p_ + "\\tolvek.exe") == patch);
}
