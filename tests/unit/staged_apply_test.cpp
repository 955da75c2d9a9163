#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/RetrySleep.h"
#include "base/RunLogHook.h"
#include "base/SString.h"
#include "package/EntryName.h"
#include "package/StagedApply.h"
#include "package/UpdateApplier.h"
#include "support/SmallDrive.h"
#include "support/TestFolder.h"

// The staged apply: whatever step a run ends at, the installation is old or
// new file by file, and the next run puts it back as it was.

namespace fs = std::filesystem;

namespace {

using Files = FileTree;

// The installation before and the package, with a file the package changes,
// one it adds in a folder of its own, one it leaves, and a read-only one.
const Files kOld = {{"\\tolvek.exe", "client 1"},
                    {"\\bin\\core.dll", "core 1"},
                    {"\\Uninstaller.txt", "[File] old list\n"},
                    {"\\user.cfg", "mine"}};
const Files kPackage = {{"\\tolvek.exe", "client 2"},
                        {"\\bin\\core.dll", "core 2"},
                        {"\\plugins\\deep\\new.dll", "new 2"},
                        {"\\readme.txt", "readme 2"}};
const char kNewChecklist[] = "[File] new list\n";

// Each step of a run of kPackage over kOld, in the order the run takes
// them; the journal says all of them first.
struct StagedRun {
    StagedApply staged;
    std::vector<std::function<bool()>> steps;

    StagedRun(const std::string& i, const std::string& p, bool move) : staged(SString(i.c_str()), SString(p.c_str()), move) {
        steps = {
            [this] { return staged.PlaceFile("\\bin\\core.dll", true); },
            [this] { return staged.MakeFolder("\\plugins"); },
            [this] { return staged.MakeFolder("\\plugins\\deep"); },
            [this] { return staged.PlaceFile("\\plugins\\deep\\new.dll", false); },
            [this] { return staged.PlaceFile("\\readme.txt", false); },
            [this] { return staged.PlaceFile("\\tolvek.exe", true); },
            [this] { return staged.PlaceMade("\\Uninstaller.txt", true, SString(kNewChecklist)); },
        };
    }
    bool Begin() {
        SString error;
        return staged.Begin(error) &&
               staged.Plan({{JournalEntry::File, true, "\\bin\\core.dll"},
                            {JournalEntry::Folder, false, "\\plugins"},
                            {JournalEntry::Folder, false, "\\plugins\\deep"},
                            {JournalEntry::File, false, "\\plugins\\deep\\new.dll"},
                            {JournalEntry::File, false, "\\readme.txt"},
                            {JournalEntry::File, true, "\\tolvek.exe"},
                            {JournalEntry::Made, true, "\\Uninstaller.txt"}},
                           error);
    }
};

class Staged : public testing::Test {
protected:
    // The installation and package folders most tests use; a test may
    // point them elsewhere.
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        i_ = folder_.At("inst");
        p_ = folder_.At("pkg");
    }
    void Prepare() {
        fs::remove_all(folder_.At("inst"));
        fs::remove_all(folder_.At("pkg"));
        MakeTree(i_, kOld);
        MakeTree(p_, kPackage);
    }
    TestFolder folder_;
    std::string i_, p_;
};

}  // namespace

TEST_F(Staged, ARunEndedAfterAnyStepIsRolledBackByTheNextRun) {
    for (bool move : {true, false}) {
        for (size_t done = 0; done <= 7; ++done) {
            SCOPED_TRACE((move ? "moved, " : "copied, ") + std::to_string(done) + " steps");
            Prepare();
            {
                StagedRun run(i_, p_, move);
                ASSERT_TRUE(run.Begin());
                for (size_t n = 0; n < done; ++n) ASSERT_TRUE(run.steps[n]()) << n;
                // Ended here, as by a kill: nothing more happens.
            }
            // Before any recovery every installed file is its old or its new
            // version, never a mixture or a stub.
            for (const auto& file : ReadTree(i_)) {
                if (file.first.rfind("\\UpdaterBackup.", 0) == 0 || file.first == "\\UpdaterJournal.txt") continue;
                bool known = (kOld.count(file.first) && kOld.at(file.first) == file.second) ||
                             (kPackage.count(file.first) && kPackage.at(file.first) == file.second) ||
                             (file.first == "\\Uninstaller.txt" && file.second == kNewChecklist);
                EXPECT_TRUE(known) << file.first << ": " << file.second;
            }

            SString report;
            EXPECT_TRUE(RecoverInstallation(i_.c_str(), report));
            EXPECT_EQ("rolled back the unfinished update found in " + i_, report.Text());
            EXPECT_EQ(kOld, ReadTree(i_)) << "no backup, no journal, nothing new";
            EXPECT_FALSE(PathExists(i_ + "\\plugins")) << "the folders the run made go too";
            EXPECT_EQ(kPackage, ReadTree(p_)) << "the package is whole again for the next try";
        }
    }
}

TEST_F(Staged, ACommittedRunIsCompletedAndAFailedOneRolledBack) {
    Files updated = kPackage;
    updated["\\user.cfg"] = "mine";
    updated["\\Uninstaller.txt"] = kNewChecklist;

    // The commit was recorded, but the run ended before the backup went.
    Prepare();
    {
        StagedRun run(i_, p_, true);
        ASSERT_TRUE(run.Begin());
        for (auto& step : run.steps) ASSERT_TRUE(step());
    }
    std::ofstream(i_ + "\\UpdaterJournal.txt", std::ios::app | std::ios::binary) << "commit\n";
    SString report;
    EXPECT_TRUE(RecoverInstallation(i_.c_str(), report));
    EXPECT_EQ("completed the update found in " + i_, report.Text());
    EXPECT_EQ(updated, ReadTree(i_));

    // In one run: Commit, and Rollback after every step.
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        Prepare();
        StagedRun run(i_, p_, true);
        ASSERT_TRUE(run.Begin());
        for (auto& step : run.steps) ASSERT_TRUE(step());
        SString error;
        EXPECT_TRUE(commit ? run.staged.Commit(error) : run.staged.Rollback(error)) << error.Text();
        EXPECT_EQ(commit ? updated : kOld, ReadTree(i_));
        EXPECT_EQ(commit ? Files{} : kPackage, ReadTree(p_)) << "moved, not copied";
    }
}

// A journal that says something else than the program writes is not
// guessed at: everything stays for a person to look at.
TEST_F(Staged, AJournalThatCannotBeReadIsLeftAloneAndReported) {
    struct Case {
        const char* journal;
        const char* problem;
    };
    const Case cases[] = {
        {"UpdaterJournal 1\nsource C:\\p\nfile old \\a.txt\nrename \\a.txt\n", "unknown line \"rename \\a.txt\""},
        {"UpdaterJournal 9\nsource C:\\p\n", "it does not begin with \"UpdaterJournal 1\""},
        {"UpdaterJournal 1\nfile old \\..\\..\\boot.ini\n", "unknown line \"file old \\..\\..\\boot.ini\""},
        {"UpdaterJournal 1\nsource C:\\p\nfile new \\nul.txt\n", "unknown line \"file new \\nul.txt\""},
        // Only the values the finishing steps write are ever restored.
        {"UpdaterJournal 1\nsource C:\\p\nfinish none Software\\Classes\\exefile\n",
         "unknown line \"finish none Software\\Classes\\exefile\""},
        {"UpdaterJournal 1\nsource C:\\p\nfinish copy C:\\Windows\\notepad.exe\n",
         "unknown line \"finish copy C:\\Windows\\notepad.exe\""},
        {"Updater journal", "it does not begin with \"UpdaterJournal 1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        fs::remove_all(i_);
        const Files files = {{"\\a.txt", "a 2"}, {"\\UpdaterBackup\\a.txt", "a 1"}, {"\\UpdaterJournal.txt", c.journal}};
        MakeTree(i_, files);
        SString report;
        EXPECT_FALSE(RecoverInstallation(i_.c_str(), report));
        EXPECT_EQ("the journal " + i_ + "\\UpdaterJournal.txt cannot be read (" + c.problem +
                      "); the installation is left as it is",
                  report.Text());
        EXPECT_EQ(files, ReadTree(i_));

        // And no new run starts over it.
        WriteFileMakingFolders(folder_.At("pkg\\a.txt"), "a 3");
        UpdateApplier applier(1);
        EXPECT_FALSE(applier.Apply(folder_.At("pkg").c_str(), i_.c_str(), ""));
        EXPECT_EQ(files, ReadTree(i_));
    }
}

// Through the engine: the unpacked download is emptied by a run that
// succeeds and whole again after one that fails.
// A backup folder left by an earlier update (a file that could be renamed
// but not deleted at its commit) or made by the user is never this run's:
// a rollback, a kill and a commit all leave it as it is, and the installed
// files come back from the run's own backup.
TEST_F(Staged, ABackupFolderThatIsNotTheRunsOwnIsNeverUsedNorRemoved) {
    const Files leftover = {{"\\UpdaterBackup\\tolvek.exe", "client 0"},
                            {"\\UpdaterBackup\\notes\\mine.txt", "mine"}};
    for (const char* end : {"rollback", "kill", "commit"}) {
        SCOPED_TRACE(end);
        Prepare();
        MakeTree(i_, leftover);
        const Files before = ReadTree(i_);
        {
            StagedRun run(i_, p_, true);
            ASSERT_TRUE(run.Begin());
            for (auto& step : run.steps) ASSERT_TRUE(step());
            SString error;
            if (std::string(end) == "rollback") {
                EXPECT_TRUE(run.staged.Rollback(error)) << error.Text();
            } else if (std::string(end) == "commit") {
                EXPECT_TRUE(run.staged.Commit(error)) << error.Text();
            }
        }
        if (std::string(end) == "kill") {
            SString report;
            EXPECT_TRUE(RecoverInstallation(i_.c_str(), report)) << report.Text();
        }
        if (std::string(end) != "commit") {
            EXPECT_EQ(before, ReadTree(i_));
            continue;
        }
        Files updated = kPackage;
        updated["\\user.cfg"] = "mine";
        updated["\\Uninstaller.txt"] = kNewChecklist;
        for (const auto& file : leftover) updated.insert(file);
        EXPECT_EQ(updated, ReadTree(i_));
    }
}

// The run's own backup folder ("UpdaterBackup." and its name) in folder.
std::string BackupOf(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\UpdaterBackup.*").c_str(), &found);
    std::string name;
    if (search == INVALID_HANDLE_VALUE) return name;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) name = found.cFileName;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return name;
}

// The installation's files but the updater's own (backups, journals).
Files ClientFiles(const std::string& folder) {
    Files files = ReadTree(folder);
    for (auto file = files.begin(); file != files.end();) {
        bool own = file->first.rfind("\\UpdaterBackup", 0) == 0 || file->first == "\\UpdaterJournal.txt";
        file = own ? files.erase(file) : std::next(file);
    }
    return files;
}

std::vector<std::string> g_warnings;
void CaptureWarnings(const char* context, const char* text, const char* detail) {
    if (std::string(context) == "Warning") g_warnings.push_back(std::string(text) + ": " + detail);
}

// An old file that could be renamed into the backup but not deleted at the
// commit (a running DLL, a scanner's late handle): the update is done, its
// journal stays beside the backup until a later run can remove it, a new
// update runs meanwhile with a journal of its own, and nothing committed is
// ever rolled back. The commit is seen by the run itself or, after a kill,
// by the next recovery.
TEST_F(Staged, ABackupThatCannotGoAtTheCommitKeepsItsJournalUntilALaterRunRemovesIt) {
    Files updated = kPackage;
    updated["\\user.cfg"] = "mine";
    updated["\\Uninstaller.txt"] = kNewChecklist;
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed after the commit" : "committed by the run");
        Prepare();
        std::string backup;
        HANDLE held = INVALID_HANDLE_VALUE;
        {
            StagedRun run(i_, p_, true);
            ASSERT_TRUE(run.Begin());
            for (auto& step : run.steps) ASSERT_TRUE(step());
            backup = BackupOf(i_);
            ASSERT_NE("", backup);
            held = CreateFileA((i_ + "\\" + backup + "\\tolvek.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(INVALID_HANDLE_VALUE, held);
            SString error;
            if (!killed) {
                EXPECT_TRUE(run.staged.Commit(error)) << error.Text();
            }
        }
        if (killed) {
            std::ofstream(i_ + "\\UpdaterJournal.txt", std::ios::app | std::ios::binary) << "commit\n";
            SString report;
            EXPECT_TRUE(RecoverInstallation(i_.c_str(), report));
            EXPECT_EQ(0u, std::string(report.Text())
                              .find("completed the update found in " + i_ + "; its backup " + i_ + "\\" + backup +
                                    " cannot be removed yet: "))
                << report.Text();
        }
        const std::string kept = i_ + "\\" + backup + ".journal";
        EXPECT_EQ(updated, ClientFiles(i_));
        EXPECT_EQ("client 1", ReadFileBytes(i_ + "\\" + backup + "\\tolvek.exe"));
        EXPECT_TRUE(PathExists(kept)) << "the journal stays while its backup does";
        EXPECT_FALSE(PathExists(i_ + "\\UpdaterJournal.txt"));

        // The next update, while the file is still held.
        WriteFileMakingFolders(folder_.At("next\\a.txt"), "a 3");
        UpdateApplier applier(1);
        ASSERT_TRUE(applier.Apply(folder_.At("next").c_str(), i_.c_str(), "")) << applier.ErrorText().Text();
        Files next = updated;
        next["\\a.txt"] = "a 3";
        next.erase("\\Uninstaller.txt");
        Files installed = ClientFiles(i_);
        installed.erase("\\Uninstaller.txt");
        EXPECT_EQ(next, installed);
        EXPECT_TRUE(PathExists(kept));
        EXPECT_EQ("client 1", ReadFileBytes(i_ + "\\" + backup + "\\tolvek.exe"));

        CloseHandle(held);
        SString report;
        EXPECT_TRUE(RecoverInstallation(i_.c_str(), report));
        EXPECT_EQ("removed the backup " + i_ + "\\" + backup + " of an earlier update", report.Text());
        EXPECT_FALSE(PathExists(i_ + "\\" + backup));
        EXPECT_FALSE(PathExists(kept));
        installed = ClientFiles(i_);
        installed.erase("\\Uninstaller.txt");
        EXPECT_EQ(next, installed) << "a committed update is never rolled back";
        fs::remove_all(folder_.At("next"));
    }

    // A kept journal is only ever a committed one; one that is not is no
    // journal of ours to act on.
    Prepare();
    const Files odd = {{"\\UpdaterBackup.x1\\tolvek.exe", "client 0"},
                       {"\\UpdaterBackup.x1.journal", "UpdaterJournal 1\nsource C:\\p\nbackup UpdaterBackup.x1\n"
                                                      "file old \\tolvek.exe\n"}};
    MakeTree(i_, odd);
    const Files before = ReadTree(i_);
    SString report;
    EXPECT_TRUE(RecoverInstallation(i_.c_str(), report)) << "it blocks no update";
    EXPECT_EQ("the journal " + i_ + "\\UpdaterBackup.x1.journal cannot be read (it records no commit); it is left as "
              "it is",
              report.Text());
    EXPECT_EQ(before, ReadTree(i_));
}

// What no journal names is not the updater's to use or remove: a backup
// folder of an older updater or of the user's, and files named like a
// staged copy beside the files the package brings. A run that succeeds and
// one that fails leave them as they were, on both ways in (moved, copied),
// and say once where they are.
TEST_F(Staged, LeftoversNoJournalNamesAreNeverUsedNorRemovedAndReportedOnce) {
    const Files leftovers = {{"\\UpdaterBackup.0ld\\tolvek.exe", "client 0"},
                             {"\\UpdaterBackup\\notes\\mine.txt", "mine"},
                             {"\\tolvek.exe.UpdaterNew", "mine 1"},
                             {"\\bin\\core.dll.UpdaterNew", "mine 2"}};
    for (bool fails : {false, true}) {
        for (bool move : {true, false}) {
            SCOPED_TRACE(std::string(fails ? "failed, " : "succeeded, ") + (move ? "moved" : "copied"));
            Prepare();
            MakeTree(i_, leftovers);
            g_warnings.clear();
            SetRunLogWriter(CaptureWarnings);
            HANDLE held = fails ? CreateFileA((i_ + "\\tolvek.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                              nullptr)
                                : INVALID_HANDLE_VALUE;
            UpdateApplier applier(4);
            applier.SetMoveFromSource(move);
            EXPECT_EQ(!fails, applier.Apply(p_.c_str(), i_.c_str(), "")) << applier.ErrorText().Text();
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            SetRunLogWriter(nullptr);
            Files installed = ReadTree(i_);
            for (const auto& file : leftovers) EXPECT_EQ(file.second, installed[file.first]) << file.first;
            EXPECT_EQ(fails ? "client 1" : "client 2", installed["\\tolvek.exe"]);
            std::vector<std::string> expected;
            for (const char* path : {"\\UpdaterBackup", "\\UpdaterBackup.0ld", "\\bin\\core.dll.UpdaterNew",
                                     "\\tolvek.exe.UpdaterNew"}) {
                expected.push_back("No journal of the updater names it, it is left as it is: " + i_ + path);
            }
            std::sort(g_warnings.begin(), g_warnings.end());
            EXPECT_EQ(expected, g_warnings);
        }
    }
}

// A kill or a power cut right after the journal was made leaves its header
// cut off. No step is recorded before the header is on the disk, so none
// was taken: the journal goes, the installation is as it was, and the next
// update runs.
TEST_F(Staged, AJournalCutOffInItsHeaderMeansNoStepWasTaken) {
    for (const char* journal : {"", "Upd", "UpdaterJournal 1", "UpdaterJournal 1\n", "UpdaterJournal 1\nsou",
                                "UpdaterJournal 1\nsource C:\\p"}) {
        SCOPED_TRACE(journal);
        fs::remove_all(i_);
        const Files installed = {{"\\a.txt", "a 2"}, {"\\b.txt", "b 2"}};
        MakeTree(i_, installed);
        WriteFileBytes(i_ + "\\UpdaterJournal.txt", journal);
        SString report;
        EXPECT_TRUE(RecoverInstallation(i_.c_str(), report));
        EXPECT_EQ("removed the journal of an update that took no step in " + i_, report.Text());
        EXPECT_EQ(installed, ReadTree(i_)) << "nothing is undone that was not done";

        WriteFileMakingFolders(folder_.At("pkg\\a.txt"), "a 3");
        UpdateApplier applier(1);
        EXPECT_TRUE(applier.Apply(folder_.At("pkg").c_str(), i_.c_str(), "")) << applier.ErrorText().Text();
        EXPECT_EQ("a 3", ReadFileBytes(i_ + "\\a.txt"));
    }
}

// Every name a package may carry survives a kill: the journal the run wrote
// for it is read back by the next run and the step undone. The names the
// unpacker accepts, some by hand (dots and spaces inside a name, names that
// look like the journal's own words) and many at random.
TEST_F(Staged, EveryNameThePackageMayCarryIsReadBackFromTheJournal) {
    std::vector<std::string> names = {"notes..txt", "a...b", ".profile", "..data", "x ..", "old new.txt",
                                      "file old \\a", "source", "commit", "dir.\\inner..dat", "a\\b c\\d e.f"};
    std::mt19937 random(38);
    const std::string alphabet = "ab. -_~x\\";
    while (names.size() < 200) {
        std::string name(1 + random() % 10, ' ');
        for (char& c : name) c = alphabet[random() % alphabet.size()];
        names.push_back(name);
    }
    int accepted = 0;
    for (const std::string& name : names) {
        std::wstring wide(name.begin(), name.end());
        if (EntryNameRefusal(wide) || IsFolderEntry(wide) || name.find("\\\\") != std::string::npos) continue;
        ++accepted;
        SCOPED_TRACE(name);
        fs::remove_all(i_);
        fs::remove_all(p_);
        const std::string rel = "\\" + name;
        WriteFileMakingFolders(p_ + rel, "new");
        // Windows drops trailing dots and spaces of a name: such a file is
        // stored under another name than the archive's, so only the journal
        // is tried with it.
        bool placeable = PathExists(p_ + rel);
        for (size_t end = rel.find('\\', 1); ; end = rel.find('\\', end + 1)) {
            const char last = rel[(end == std::string::npos ? rel.size() : end) - 1];
            if (last == '.' || last == ' ') placeable = false;
            if (end == std::string::npos) break;
        }
        {
            StagedApply staged(SString(i_.c_str()), SString(p_.c_str()), true);
            SString error;
            ASSERT_TRUE(staged.Begin(error)) << error.Text();
            std::vector<JournalEntry> plan;
            for (size_t cut = rel.find('\\', 1); cut != std::string::npos; cut = rel.find('\\', cut + 1)) {
                plan.push_back({JournalEntry::Folder, false, rel.substr(0, cut)});
            }
            plan.push_back({JournalEntry::File, false, rel});
            ASSERT_TRUE(staged.Plan(plan, error)) << error.Text();
            for (size_t n = 0; placeable && n + 1 < plan.size(); ++n) ASSERT_TRUE(staged.MakeFolder(plan[n].rel));
            if (placeable) {
                ASSERT_TRUE(staged.PlaceFile(rel, false));
            }
            // Ended here, as by a kill.
        }
        SString report;
        EXPECT_TRUE(RecoverInstallation(i_.c_str(), report)) << report.Text();
        EXPECT_EQ("rolled back the unfinished update found in " + i_, report.Text());
        EXPECT_FALSE(PathExists(i_ + "\\UpdaterJournal.txt"));
        if (placeable) {
            EXPECT_EQ("new", ReadFileBytes(p_ + rel)) << "the file is back in the package";
        }
    }
    EXPECT_GT(accepted, 50);
}

// What the journal could not read back is refused before it is done.
TEST_F(Staged, ANameTheJournalCannotHoldIsRefusedBeforeAnyStep) {
    for (const char* rel : {"\\..\\boot.ini", "\\a\\. .\\b", "\\c:x", "\\nul.txt", "a.txt", "\\"}) {
        SCOPED_TRACE(rel);
        fs::remove_all(i_);
        fs::create_directories(i_);
        StagedApply staged(SString(i_.c_str()), SString(p_.c_str()), false);
        SString error;
        ASSERT_TRUE(staged.Begin(error)) << error.Text();
        EXPECT_FALSE(staged.Plan({{JournalEntry::File, false, "\\fine.txt"}, {JournalEntry::File, false, rel}}, error));
        EXPECT_EQ(0u, std::string(error.Text()).find("cannot record " + i_ + rel + " in the journal: ")) << error.Text();
        EXPECT_TRUE(staged.Rollback(error));
        EXPECT_FALSE(PathExists(i_ + "\\UpdaterJournal.txt"));
    }
}

TEST_F(Staged, TheEngineMovesFromTheUnpackedPackageAndPutsBackOnFailure) {
    Prepare();
    {
        HANDLE held = CreateFileA((i_ + "\\tolvek.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        UpdateApplier applier(4);
        applier.SetMoveFromSource(true);
        EXPECT_FALSE(applier.Apply(p_.c_str(), i_.c_str(), "REF"));
        CloseHandle(held);
        EXPECT_EQ(kOld, ReadTree(i_));
        EXPECT_EQ(kPackage, ReadTree(p_));
    }
    UpdateApplier applier(4);
    applier.SetMoveFromSource(true);
    ASSERT_TRUE(applier.Apply(p_.c_str(), i_.c_str(), "REF")) << applier.ErrorText().Text();
    Files installed = ReadTree(i_);
    for (const auto& file : kPackage) EXPECT_EQ(file.second, installed[file.first]) << file.first;
    EXPECT_EQ("REF", installed["\\iref.txt"]);
    EXPECT_EQ(Files{}, ReadTree(p_));
    EXPECT_EQ(std::string::npos, installed["\\Uninstaller.txt"].find("UpdaterBackup"))
        << "the backup is no folder of the installation";
}

// A move writes no data: what the unpacker wrote may still be in the cache
// when the update is committed and the old files are gone. So every file
// moved in is flushed to the disk before its step counts as done, a file
// alone and a folder moved in whole alike: one that cannot be opened to
// flush (another program writes it and shares no writing) fails the run,
// which leaves the installation old and the package whole.
TEST_F(Staged, AMovedFileThatCannotBeFlushedFailsTheRunBeforeTheCommit) {
    for (const char* rel : {"\\bin\\core.dll", "\\plugins\\deep\\new.dll"}) {
        SCOPED_TRACE(rel);
        Prepare();
        // Lets it be moved (shares deleting), not written.
        HANDLE writer = CreateFileA((p_ + rel).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, writer);
        UpdateApplier applier(4);
        applier.SetMoveFromSource(true);
        EXPECT_FALSE(applier.Apply(p_.c_str(), i_.c_str(), ""));
        CloseHandle(writer);
        const std::string error = applier.ErrorText().Text();
        EXPECT_NE(std::string::npos, error.find(i_ + rel)) << error;
        EXPECT_EQ(kOld, ReadTree(i_));
        EXPECT_EQ(kPackage, ReadTree(p_));
    }
}

// The installation on another volume than the unpacked download, and that
// volume full: the moves give way to copies, the copy that does not fit
// fails the run, and everything is as it was.
TEST_F(Staged, AFullDiskOnAnotherVolumeFailsTheRunAndLeavesItAllOld) {
    SmallDrive drive(2048, folder_.At(""));
    if (!drive.Made()) GTEST_SKIP() << drive.Problem();
    i_ = drive.Root() + "tolvek";
    Prepare();
    WriteFileMakingFolders(p_ + "\\zz.pak", std::string(1 << 20, 'z'));
    ASSERT_TRUE(drive.LeaveFree(512 * 1024));

    UpdateApplier applier(5);
    applier.SetMoveFromSource(true);
    EXPECT_FALSE(applier.Apply(p_.c_str(), i_.c_str(), ""));
    const std::string error = applier.ErrorText().Text();
    EXPECT_NE(std::string::npos, error.find("zz.pak")) << error;
    drive.GiveSpaceBack();
    EXPECT_EQ(kOld, ReadTree(i_));
    Files package = kPackage;
    package["\\zz.pak"] = std::string(1 << 20, 'z');
    EXPECT_EQ(package, ReadTree(p_));
}

// A folder the installation lacks comes in whole from the unpacked download;
// a run ended before or after that is rolled back with the folder whole in
// the package again, or, when the package folder is gone, without it.
TEST_F(Staged, AFolderMovedInWholeIsTakenBackByTheNextRun) {
    for (bool packageKept : {true, false}) {
        for (size_t done = 0; done <= 2; ++done) {
            SCOPED_TRACE((packageKept ? "package kept, " : "package gone, ") + std::to_string(done) + " steps");
            Prepare();
            {
                StagedApply staged(SString(i_.c_str()), SString(p_.c_str()), true);
                SString error;
                ASSERT_TRUE(staged.Begin(error) && staged.Plan({{JournalEntry::Tree, false, "\\plugins"},
                                                               {JournalEntry::File, false, "\\readme.txt"}},
                                                              error))
                    << error.Text();
                if (done > 0) {
                    ASSERT_TRUE(staged.PlaceTree("\\plugins"));
                }
                if (done > 1) {
                    ASSERT_TRUE(staged.PlaceFile("\\readme.txt", false));
                }
            }
            if (done > 0) {
                EXPECT_EQ("new 2", ReadFileBytes(i_ + "\\plugins\\deep\\new.dll"));
            }
            if (!packageKept) fs::remove_all(p_);

            SString report;
            EXPECT_TRUE(RecoverInstallation(i_.c_str(), report)) << report.Text();
            EXPECT_EQ(kOld, ReadTree(i_));
            EXPECT_FALSE(PathExists(i_ + "\\plugins"));
            if (packageKept) {
                EXPECT_EQ(kPackage, ReadTree(p_));
            }
        }
    }
}

// Through the engine, into a new installation: the folders come in, and a
// folder that holds what must not come in (an empty folder, a file the task
// list ignores or keeps) is not taken whole; its files come one by one.
TEST_F(Staged, OnlyWhatThePackageWouldPlaceComesInWithAWholeFolder) {
    struct Case {
        const char* what;
        Files extra;        // in the package besides kPackage
        std::string tasks;  // UpdaterTasks.txt, or none when empty
    };
    const Case cases[] = {
        {"nothing else", {}, ""},
        {"an empty folder", {{"\\plugins\\deep\\empty\\", ""}}, ""},
        {"an ignored file", {{"\\plugins\\deep\\skip.dll", "skip"}}, "\\plugins\\deep\\skip.dll ignore\n"},
        {"a kept file", {{"\\plugins\\kept.cfg", "kept"}}, "\\plugins\\kept.cfg patch\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        i_ = folder_.At("new\\tolvek");
        fs::remove_all(folder_.At("new"));
        fs::remove_all(p_);
        Files package = kPackage;
        if (!c.tasks.empty()) package["\\UpdaterTasks.txt"] = c.tasks;
        for (const auto& file : c.extra) {
            if (file.first.back() == '\\') {
                fs::create_directories(p_ + file.first);
            } else {
                package[file.first] = file.second;
            }
        }
        MakeTree(p_, package);

        UpdateApplier applier(static_cast<int>(package.size()));
        applier.SetMoveFromSource(true);
        ASSERT_TRUE(applier.Apply(p_.c_str(), i_.c_str(), "")) << applier.ErrorText().Text();
        Files installed = ReadTree(i_);
        const std::string checklist = installed["\\Uninstaller.txt"];
        installed.erase("\\Uninstaller.txt");
        Files expected = kPackage;
        if (!c.tasks.empty()) expected["\\UpdaterTasks.txt"] = c.tasks;
        EXPECT_EQ(expected, installed);
        EXPECT_FALSE(PathExists(i_ + "\\plugins\\deep\\empty"));
        // Moved whole, the folder leaves nothing behind; file by file, the
        // emptied folders stay in the package folder.
        EXPECT_EQ(c.extra.empty(), !PathExists(p_ + "\\plugins"));
        EXPECT_NE(std::string::npos, checklist.find("[File] " + i_ + "\\plugins\\deep\\new.dll\n")) << checklist;
        EXPECT_NE(std::string::npos,
                  checklist.find("[Folder] " + i_ + "\\plugins\\deep\n[Folder] " + i_ + "\\plugins\n"))
            << checklist;
    }
}
