/*
 * Tests how a delta update is applied. The fixture writes an installation (base_) and a delta
 * package (delta_) to disk. Each test then drives UpdateApplier through Stage, optionally
 * CheckInstallation, and then Commit or Rollback, or ends the run and calls RecoverInstallation.
 * Results are judged by reading whole folder trees back and comparing them, so any leftover or
 * missing file fails the test. The last tests call CheckInstalledFiles, DeltaManifest::Parse and
 * ManifestPath directly. Every engine test calls Stage before CheckInstallation, Commit or
 * Rollback.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "base/SString.h"
#include "package/DeltaManifest.h"
#include "package/InstalledFileCheck.h"
#include "package/StagedApply.h"
#include "package/UpdateApplier.h"
#include "support/TestFolder.h"

// A delta package: only the changed files, a manifest of the whole new
// version, and the files the new version no longer has.

namespace {

using Files = FileTree;

// Used only as the 64-character hash field of the "full" line, so that line has the shape the
// manifest reader accepts; no test here compares it with a downloaded file.
const char kFullSha[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The whole new version, its sizes and SHA-256 worked out apart from the code.
const char kNewFiles[] =
    "file 8 2c4d4ab026677bd5321bbe40f0f1d7932e865fe2ff77f79bf23e12b656e8cdd5 tolvek.exe\r\n"
    "file 4 0967115f2813a3541eaef77de9d9d5773f1c0c04314b0bbfe4ff3b3b1c55b5d5 data\\same.txt\r\n"
    "file 7 bf4613b739bc590f107983c1ce2af38a19e60958081d0ac599cf616140d8b2f2 plugins\\new.dll\r\n"
    "file 9 f90d7379d7a6f46517212138fe37fe7211778085350e7318e1a098039b326cd1 Updater.exe\r\n";

// The extra text goes last and replaces the default deletion rather than adding to it. The refusal
// tests use this to put one bad line into an otherwise valid manifest.
std::string Manifest(const std::string& extra = "delete old.dll\r\n") {
    return std::string("base 2.9.2\r\nfull http://127.0.0.1:1/full.zip ") + kFullSha + "\r\n" + kNewFiles + extra;
}

// Each test gets a fresh folder with the installation under i_ and the delta package under p_,
// both written anew by SetUp.
class DeltaApply : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        i_ = folder_.At("inst");
        p_ = folder_.At("delta");
        // Uninstaller.txt lists each installed file as "[File] " plus its absolute path and a
        // newline; Lists() looks for exactly that form. The manifest and the checklist are not in
        // it as files.
        base_ = {{"\\tolvek.exe", "client 1"},
                 {"\\data\\same.txt", "same"},
                 {"\\old.dll", "old dll"},
                 {"\\Updater.exe", "updater 1"},
                 {"\\Uninstaller.txt", "[File] " + i_ + "\\tolvek.exe\n[File] " + i_ + "\\data\\same.txt\n[File] " +
                                           i_ + "\\old.dll\n[File] " + i_ + "\\Updater.exe\n"}};
        // Only what changed is carried: data\same.txt is left out because it is unchanged, and
        // old.dll is left out because the manifest deletes it.
        delta_ = {{"\\tolvek.exe", "client 2"},
                  {"\\plugins\\new.dll", "new dll"},
                  {"\\Updater.exe", "updater 2"},
                  {"\\UpdaterManifest.txt", Manifest()}};
        // Since both trees are written as-is, base_ and delta_ are also the states a rollback must
        // restore exactly.
        MakeTree(i_, base_);
        MakeTree(p_, delta_);
    }

    TestFolder folder_;
    std::string i_, p_;
    Files base_, delta_;
};

std::string ChecklistText(const std::string& i) { return ReadFileBytes(i + "\\Uninstaller.txt"); }

// The match includes the trailing newline, so a path that is only a prefix of a listed one does
// not count; "...\old.dll" does not match a line for "...\old.dll.bak".
bool Lists(const std::string& checklist, const std::string& path) {
    return checklist.find("[File] " + path + "\n") != std::string::npos;
}

}  // namespace

TEST_F(DeltaApply, CarriedFilesArePlacedListedFilesDeletedAndTheResultMatchesTheManifest) {
    UpdateApplier engine;
    // Stage already places the carried files and deletes old.dll; the rollback test sees old.dll
    // gone before any Commit.
    ASSERT_TRUE(engine.Stage(p_.c_str(), i_.c_str(), "")) << engine.ErrorText().Text();
    EXPECT_TRUE(engine.IsDelta());
    std::string mismatch;
    // Checked between Stage and Commit, against the manifest's sizes and hashes for all four
    // files, including the one the package does not carry.
    EXPECT_TRUE(engine.CheckInstallation(mismatch)) << mismatch;
    ASSERT_TRUE(engine.Commit()) << engine.ErrorText().Text();

    // The checklist is dropped from the read-back tree because its content is tested line by line
    // below.
    Files installed = ReadTree(i_);
    installed.erase("\\Uninstaller.txt");
    const Files expected = {{"\\tolvek.exe", "client 2"},
                            {"\\data\\same.txt", "same"},
                            {"\\plugins\\new.dll", "new dll"},
                            {"\\Updater.exe", "updater 2"}};
    // Whole-tree equality also fails on a leftover manifest, journal or backup folder in the
    // installation.
    EXPECT_EQ(expected, installed) << "the old file is gone, the manifest is not installed, no backup is left";
    const std::string checklist = ChecklistText(i_);
    EXPECT_FALSE(Lists(checklist, i_ + "\\old.dll")) << checklist;
    EXPECT_TRUE(Lists(checklist, i_ + "\\plugins\\new.dll")) << checklist;
    EXPECT_TRUE(Lists(checklist, i_ + "\\data\\same.txt")) << checklist;
    EXPECT_FALSE(Lists(checklist, i_ + "\\UpdaterManifest.txt")) << checklist;
}

TEST_F(DeltaApply, ARollbackBringsBackTheDeletedFileAndItsChecklistLine) {
    UpdateApplier engine;
    ASSERT_TRUE(engine.Stage(p_.c_str(), i_.c_str(), "")) << engine.ErrorText().Text();
    ASSERT_FALSE(PathExists(i_ + "\\old.dll")) << "deleted by the staged step";
    // Rollback must also put back the Uninstaller.txt content and old.dll's line in it, since
    // base_ holds both.
    ASSERT_TRUE(engine.Rollback());
    EXPECT_EQ(base_, ReadTree(i_));
    // Staging must leave the package's own files where they were, or this tree would differ.
    EXPECT_EQ(delta_, ReadTree(p_));
}

TEST_F(DeltaApply, ARunEndedAfterTheDeletionIsRolledBackByTheNextRun) {
    {
        // The engine leaves scope with neither Commit nor Rollback, so only the installation
        // folder and its journal are left for recovery to work from.
        UpdateApplier engine;
        ASSERT_TRUE(engine.Stage(p_.c_str(), i_.c_str(), "")) << engine.ErrorText().Text();
        // Ended here, as by a kill: the staged files and the journal stay.
        std::string journal = ReadFileBytes(i_ + "\\UpdaterJournal.txt");
        // The journal names the deletion by its path relative to the installation, on a "gone"
        // line of its own.
        ASSERT_NE(std::string::npos, journal.find("\ngone \\old.dll\n")) << journal;
    }
    SString report;
    // Recovery is given only the installation path, so everything it undoes must come from what
    // the run left in that folder.
    ASSERT_TRUE(RecoverInstallation(i_.c_str(), report)) << report.Text();
    EXPECT_EQ(base_, ReadTree(i_));
}

// Each a way the installation can differ from the delta's base; the check
// names the first file that does not match.
TEST_F(DeltaApply, TheCheckNamesTheFirstFileThatDoesNotMatch) {
    // The mismatch text is relative; the loop prefixes it with i_ before comparing.
    const struct {
        const char* label;
        Files change;
        const char* remove;
        std::string mismatch;
    } cases[] = {
        {"changed by hand, same size", {{"\\data\\same.txt", "SAME"}}, nullptr,
         "\\data\\same.txt: its content differs from the update's"},
        {"changed by hand, other size", {{"\\data\\same.txt", "same, edited"}}, nullptr,
         "\\data\\same.txt: 12 bytes, the update has 4"},
        {"missing", {}, "\\data\\same.txt", "\\data\\same.txt: missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Rewriting base_ first undoes the previous case's change. The rollback at the end of each
        // case restores the changed tree, not base_.
        MakeTree(i_, base_);
        MakeTree(i_, c.change);
        // Removal happens after MakeTree, so the missing case starts from a full tree.
        if (c.remove) DeleteFileA((i_ + c.remove).c_str());
        Files before = ReadTree(i_);
        UpdateApplier engine;
        ASSERT_TRUE(engine.Stage(p_.c_str(), i_.c_str(), "")) << engine.ErrorText().Text();
        std::string mismatch;
        EXPECT_FALSE(engine.CheckInstallation(mismatch));
        EXPECT_EQ(i_ + c.mismatch, mismatch);
        ASSERT_TRUE(engine.Rollback());
        // Rollback restores what was there before Stage, including the hand-made change.
        EXPECT_EQ(before, ReadTree(i_));
    }
}

// A release of many files is checked by several workers side by side; the
// file reported is still the first in the list that differs, every time.
TEST(InstalledFileCheck, ManyFilesReportTheFirstThatDiffersInListOrder) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::string i = folder.At("inst");
    const char kSameSha[] = "0967115f2813a3541eaef77de9d9d5773f1c0c04314b0bbfe4ff3b3b1c55b5d5";  // "same"
    std::vector<ManifestFile> files;
    Files tree;
    // 600 entries, all the same 4-byte content, so only the changes below can differ.
    for (int n = 0; n < 600; ++n) {
        const std::string rel = "\\data\\f" + std::to_string(n) + ".txt";
        files.push_back({4, kSameSha, rel});
        tree[rel] = "same";
    }
    MakeTree(i, tree);
    // Starts non-empty to show that a passing check clears the text.
    std::string mismatch = "left from before";
    EXPECT_TRUE(CheckInstalledFiles(i, files, mismatch));
    EXPECT_EQ("", mismatch);

    // Late differences first: the workers meet them while earlier files are
    // still being read.
    MakeTree(i, {{"\\data\\f590.txt", "SAME"}, {"\\data\\f450.txt", "same, edited"}});
    DeleteFileA((i + "\\data\\f300.txt").c_str());
    // Ten runs, because a worker that finishes a later file first must still lose to the earliest
    // entry in list order.
    for (int run = 0; run < 10; ++run) {
        EXPECT_FALSE(CheckInstalledFiles(i, files, mismatch));
        EXPECT_EQ(i + "\\data\\f300.txt: missing", mismatch);
    }
    // The earlier entry, f131, now wins over f300 even though f300 is missing and f131 only
    // differs in its hash.
    MakeTree(i, {{"\\data\\f131.txt", "SAME"}});
    for (int run = 0; run < 10; ++run) {
        EXPECT_FALSE(CheckInstalledFiles(i, files, mismatch));
        EXPECT_EQ(i + "\\data\\f131.txt: its content differs from the update's", mismatch);
    }
}

// A file the release removes that is still there (put back by hand after
// the deletion, or one the run could not remove) is found by the check.
TEST_F(DeltaApply, TheCheckFindsAFileTheReleaseRemoves) {
    UpdateApplier engine;
    ASSERT_TRUE(engine.Stage(p_.c_str(), i_.c_str(), "")) << engine.ErrorText().Text();
    std::string mismatch;
    EXPECT_TRUE(engine.CheckInstallation(mismatch)) << mismatch;
    // Stage deleted old.dll; writing it back simulates a file that is still present after the
    // deletion.
    WriteFileBytes(i_ + "\\old.dll", "old dll");
    EXPECT_FALSE(engine.CheckInstallation(mismatch));
    EXPECT_EQ(i_ + "\\old.dll: the update removes it", mismatch);
    // Removed again so the tree is as Stage left it; the rollback must then bring old.dll back
    // itself for the tree to equal base_.
    DeleteFileA((i_ + "\\old.dll").c_str());
    ASSERT_TRUE(engine.Rollback());
    EXPECT_EQ(base_, ReadTree(i_));
}

// Refused before anything is changed: the installation and the package
// stay as they are.
TEST_F(DeltaApply, AManifestThatCouldReachOutsideOrIsNotUnderstoodIsRefused) {
    // outside.txt lies next to inst, so a "..\outside.txt" resolved from the installation would
    // reach it; the check after each case shows it is untouched.
    WriteFileBytes(folder_.At("outside.txt"), "outside");
    const struct {
        const char* label;
        std::string manifest;
        const char* reason;
    } cases[] = {
        {"delete with ..", Manifest("delete ..\\outside.txt\r\n"), "line refused: \"delete ..\\outside.txt\""},
        {"delete with .. inside", Manifest("delete data\\..\\..\\outside.txt\r\n"),
         "line refused: \"delete data\\..\\..\\outside.txt\""},
        {"delete rooted", Manifest("delete \\Windows\\win.ini\r\n"), "line refused: \"delete \\Windows\\win.ini\""},
        {"delete with a drive", Manifest("delete C:\\outside.txt\r\n"), "line refused: \"delete C:\\outside.txt\""},
        {"delete UNC", Manifest("delete \\\\server\\share\\x\r\n"), "line refused: \"delete \\\\server\\share\\x\""},
        {"delete forward-slash ..", Manifest("delete ../outside.txt\r\n"), "line refused: \"delete ../outside.txt\""},
        {"file with ..", Manifest("file 7 " + std::string(64, 'a') + " ..\\outside.txt\r\n"),
         "line refused: \"file 7 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa ..\\outside.txt\""},
        {"unknown line", Manifest("run cmd.exe\r\n"), "line refused: \"run cmd.exe\""},
        {"delete of the journal", Manifest("delete UpdaterJournal.txt\r\n"),
         "it deletes the updater's own UpdaterJournal.txt"},
        {"delete in the backup", Manifest("delete UpdaterBackup\\tolvek.exe\r\n"),
         "it deletes the updater's own UpdaterBackup"},
        {"both kept and deleted", Manifest("delete DATA\\same.txt\r\n"),
         "\"DATA\\same.txt\" is both a file of the new version and to be deleted"},
        {"no full package", "base 2.9.2\r\n" + std::string(kNewFiles), "no \"full\" line"},
        {"full package not http", "base 2.9.2\r\nfull file:///C:/full.zip " + std::string(kFullSha) + "\r\n" + kNewFiles,
         "line refused: \"full file:///C:/full.zip 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The package snapshot is taken after the bad manifest is written, so the comparison below
        // covers only what Stage could change.
        WriteFileBytes(p_ + "\\UpdaterManifest.txt", c.manifest);
        Files package = ReadTree(p_);
        UpdateApplier engine;
        // A refused manifest must fail Stage before any file is moved: the installation, the
        // package and the outside file all stay as they were.
        EXPECT_FALSE(engine.Stage(p_.c_str(), i_.c_str(), ""));
        EXPECT_NE(std::string::npos, std::string(engine.ErrorText().Text()).find(c.reason)) << engine.ErrorText().Text();
        EXPECT_EQ(base_, ReadTree(i_));
        EXPECT_EQ(package, ReadTree(p_));
        EXPECT_EQ("outside", ReadFileBytes(folder_.At("outside.txt")));
    }
}

// The task list keeps the user's own version of a file; the check does not
// hold it against the installation.
TEST_F(DeltaApply, AFileTheTaskListKeepsIsNotChecked) {
    MakeTree(i_, {{"\\data\\same.txt", "the user's own"}});
    // The task-list line names the file relative to the installation. After Commit, the user's
    // content survives, even though it differs from the manifest's size and hash.
    MakeTree(p_, {{"\\UpdaterTasks.txt", "\\data\\same.txt patch\r\n"}});
    UpdateApplier engine;
    ASSERT_TRUE(engine.Stage(p_.c_str(), i_.c_str(), "")) << engine.ErrorText().Text();
    std::string mismatch;
    EXPECT_TRUE(engine.CheckInstallation(mismatch)) << mismatch;
    ASSERT_TRUE(engine.Commit());
    EXPECT_EQ("the user's own", ReadFileBytes(i_ + "\\data\\same.txt"));
}

TEST_F(DeltaApply, APackageWithoutManifestIsNoDeltaAndDeletesNothing) {
    DeleteFileA((p_ + "\\UpdaterManifest.txt").c_str());
    UpdateApplier engine;
    // Apply is used instead of Stage and Commit. With no manifest there is no deletion list, so
    // old.dll stays both on disk and in the checklist.
    ASSERT_TRUE(engine.Apply(p_.c_str(), i_.c_str(), "")) << engine.ErrorText().Text();
    EXPECT_FALSE(engine.HasManifest());
    EXPECT_EQ("old dll", ReadFileBytes(i_ + "\\old.dll"));
    EXPECT_TRUE(Lists(ChecklistText(i_), i_ + "\\old.dll"));
}

// The full package fetched after a delta did not fit is checked against the
// delta's manifest, and must not be a delta itself.
TEST_F(DeltaApply, AFullPackageIsCheckedAgainstTheDeltasManifest) {
    const std::string full = folder_.At("full");
    // A full package with all four files and no manifest of its own.
    MakeTree(full, {{"\\tolvek.exe", "client 2"},
                     {"\\data\\same.txt", "same"},
                     {"\\plugins\\new.dll", "new dll"},
                     {"\\Updater.exe", "updater 2"}});
    // This hand change would fail a delta's check, but the full package carries data\same.txt and
    // overwrites it.
    MakeTree(i_, {{"\\data\\same.txt", "changed by hand"}});
    UpdateApplier engine;
    // Set before Stage, so the delta's manifest supplies the expected files and the deletions for
    // this full package.
    engine.SetManifestToCheck((p_ + "\\UpdaterManifest.txt").c_str());
    ASSERT_TRUE(engine.Stage(full.c_str(), i_.c_str(), "")) << engine.ErrorText().Text();
    EXPECT_FALSE(engine.IsDelta());
    std::string mismatch;
    EXPECT_TRUE(engine.CheckInstallation(mismatch)) << mismatch;
    ASSERT_TRUE(engine.Commit());
    // Exactly what the delta would have left: the file its release removed
    // goes too.
    Files installed = ReadTree(i_);
    installed.erase("\\Uninstaller.txt");
    EXPECT_EQ(ReadTree(full), installed);
    EXPECT_FALSE(Lists(ChecklistText(i_), i_ + "\\old.dll"));

    // Adding a manifest makes the same folder a delta, which is refused when a manifest to check
    // has been set.
    WriteFileBytes(full + "\\UpdaterManifest.txt", Manifest());
    UpdateApplier again;
    again.SetManifestToCheck((p_ + "\\UpdaterManifest.txt").c_str());
    EXPECT_FALSE(again.Stage(full.c_str(), i_.c_str(), ""));
    EXPECT_NE(std::string::npos, std::string(again.ErrorText().Text()).find("is a delta")) << again.ErrorText().Text();
}

TEST(DeltaManifestText, ReadsEveryLineKindWithEitherLineEndAndSeparator) {
    DeltaManifest manifest;
    std::string problem;
    // Covers a blank line, both LF and CRLF endings, a last line with no ending, uppercase hex
    // (returned lowercased) and forward slashes inside paths with spaces.
    ASSERT_TRUE(manifest.Parse(std::string("base 2.9.2\n\nfull https://example.com/p/full.zip ") +
                                   "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff\n"
                                   "file 12 2c4d4ab026677bd5321bbe40f0f1d7932e865fe2ff77f79bf23e12b656e8cdd5 a b/c d.txt\r\n"
                                   "delete gone/x.dll",
                               problem))
        << problem;
    EXPECT_EQ("2.9.2", manifest.Base());
    EXPECT_EQ("https://example.com/p/full.zip", manifest.FullUrl());
    EXPECT_EQ("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", manifest.FullSha256());
    ASSERT_EQ(1u, manifest.Files().size());
    // The size is only read here; parsing compares nothing with files on disk.
    EXPECT_EQ(12u, manifest.Files()[0].size);
    // Forward slashes become backslashes and a leading backslash is added; the spaces stay inside
    // the name.
    EXPECT_EQ("\\a b\\c d.txt", manifest.Files()[0].rel);
    EXPECT_EQ(std::vector<std::string>{"\\gone\\x.dll"}, manifest.Deletions());
}

TEST(DeltaManifestText, RefusesPathsThatCouldLeadOutsideOrNameNoFile) {
    // Refused: ".." components, rooted, drive and drive-relative forms, empty components, a
    // trailing separator, components ending in a dot or a space, a colon, "." components, the
    // empty path and wildcards.
    for (const char* path : {"..", "a\\..\\..\\b", "\\a", "/a", "C:\\a", "C:a", "a\\\\b", "a\\", "a.\\b", "a \\b",
                             "file.txt:stream", "a\\.\\b", "", "a?b", "a*"}) {
        std::string rel;
        EXPECT_FALSE(ManifestPath(path, rel)) << path;
    }
    std::string rel;
    // Dots inside a name or at its start are allowed; only the whole-component and trailing forms
    // above are refused.
    EXPECT_TRUE(ManifestPath("a..b\\.hidden", rel));
    EXPECT_EQ("\\a..b\\.hidden", rel);
}
