/*
 * Tests the two deleters: FolderDeleter, which removes a folder tree, and ChecklistDeleter, which
 * removes the entries of an SList of kinds and paths. Subclasses override the OnDeleteItem hook to
 * record what each deleter is about to remove. SetUp sends the run log into g_log and starts
 * recording waits, so each test checks the return value, ErrorText, the log lines and the wait
 * sequence together. Files held open by Lock force failures, HostLink builds links that lead out
 * of the tree, and the tests check that short, relative, linked and outside paths are refused.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/ChecklistDeleter.h"
#include "base/Clock.h"
#include "base/FolderDeleter.h"
#include "base/RunLogHook.h"
#include "base/SList.h"
#include "support/HostLink.h"
#include "support/TestFolder.h"

namespace fs = std::filesystem;

namespace {

// One captured log call; the tick time lets the real-wait test measure how long passed between the
// hook call for a file and its log line.
struct LogLine {
    std::string context, text, detail;
    ULONGLONG time;
};
// Shared by every test; loops that run several cases in one test clear it per case, because SetUp
// clears it only once.
std::vector<LogLine> g_log;

// A null detail is stored as "", so tests can compare detail with std::string without a null
// check.
void CaptureLog(const char* context, const char* text, const char* detail) {
    g_log.push_back({context, text, detail ? detail : "", GetTickCount64()});
}

// A file held open without sharing, so it can be neither deleted nor read.
class Lock {
public:
    // OPEN_EXISTING means a missing file gives INVALID_HANDLE_VALUE, which Held reports as false;
    // the tests assert Held before relying on the lock.
    explicit Lock(const std::string& path)
        : handle_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    ~Lock() { Release(); }
    bool Held() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Hands the handle to the recording wait, which closes it.
    void ReleaseOnWait() {
        ReleaseOnNextWait(handle_);
        // Cleared so that Release and the destructor do not close a handle the wait now owns.
        handle_ = INVALID_HANDLE_VALUE;
    }
    void Release() {
        if (Held()) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// items[i] and times[i] belong to the same hook call, in the order the deleter made the calls.
class RecordingFolderDeleter : public FolderDeleter {
public:
    using FolderDeleter::FolderDeleter;
    void OnDeleteItem(const char* path) override {
        items.push_back(path);
        times.push_back(GetTickCount64());
    }
    std::vector<std::string> items;
    std::vector<ULONGLONG> times;
};

// For paths it must refuse: its first deletion ends the test program before
// anything is deleted.
class StoppingFolderDeleter : public FolderDeleter {
public:
    using FolderDeleter::FolderDeleter;
    void OnDeleteItem(const char* path) override {
        // std::_Exit skips buffered output and exit handlers, so stderr is flushed first or the
        // message could be lost; exit code 3 marks this failure.
        std::fprintf(stderr, "FAILED: a refused path was deleted from: %s\n", path);
        std::fflush(stderr);
        std::_Exit(3);
    }
};

// A drive letter no drive has, or "" when every letter is taken.
std::string MissingDrive() {
    const DWORD drives = GetLogicalDrives();
    // Scans Y down to D; bit 0 of the mask is A, so Y tests bit 24.
    for (int letter = 'Y'; letter >= 'D'; --letter) {
        if (!(drives & (1u << (letter - 'A')))) return std::string(1, static_cast<char>(letter));
    }
    return "";
}

class RecordingChecklistDeleter : public ChecklistDeleter {
public:
    using ChecklistDeleter::ChecklistDeleter;
    // Records paths only, in the order the checklist deleter passes them.
    void OnDeleteItem(const char* path) override { items.push_back(path); }
    std::vector<std::string> items;
};

class Deleters : public testing::Test {
protected:
    void SetUp() override {
        // ASSERT in SetUp stops the test before base_ is set or any hook is installed.
        ASSERT_TRUE(folder_.Create());
        base_ = folder_.Path();
        g_log.clear();
        SetRunLogWriter(CaptureLog);
        StartRecordingWaits();
    }
    void TearDown() override {
        // Undoes SetUp in reverse order, so no test leaves its log writer or wait recording
        // behind.
        StopRecordingWaits();
        SetRunLogWriter(nullptr);
    }

    std::string At(const std::string& relative) const { return folder_.At(relative); }
    // Makes the file and its folders.
    std::string Make(const std::string& relative) const {
        fs::path path = At(relative);
        fs::create_directories(path.parent_path());
        // The file's content is its own relative path, so a later read can check that a file
        // survived untouched, e.g. "outside\\precious.txt".
        std::ofstream(path, std::ios::binary) << relative;
        return path.string();
    }
    // Four files at three depths plus an empty folder; only files are returned, because the folder
    // deleter reports only these files to the hook for this tree.
    std::vector<std::string> MakeTree() const {
        std::vector<std::string> files = {Make("a.txt"), Make("sub\\b.txt"),
                                          Make("sub\\deeper\\c.txt"), Make("z.txt")};
        fs::create_directories(At("empty"));
        return files;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> items) {
        // Traversal order is not asserted, so both sides are compared sorted.
        std::sort(items.begin(), items.end());
        return items;
    }

    TestFolder folder_;
    std::string base_;
};

TEST_F(Deleters, FolderDeleterRefusesShortPaths) {
    // A drive root, but of a drive that does not exist: should the guard
    // fail, there is nothing to lose.
    const std::string root = MissingDrive() + ":\\";
    // MissingDrive returns "" when no letter is free, which would leave just ":\\".
    ASSERT_NE(":\\", root) << "every drive letter is in use";
    // Lengths 0, 3 and 4 are refused here, while the five-character folder below is deleted.
    for (const std::string& path : {std::string(), root, root + "a"}) {
        SCOPED_TRACE(path);
        g_log.clear();
        // Even with errors ignored and retry on, a refusal returns false, logs once and never
        // waits.
        StoppingFolderDeleter deleter(path.c_str(), true, true);
        EXPECT_FALSE(deleter.DeleteFolder());
        ASSERT_EQ(1u, g_log.size());
        EXPECT_EQ("Error", g_log[0].context);
        EXPECT_EQ("Refused to delete folder", g_log[0].text);
        EXPECT_EQ(path, g_log[0].detail);
        EXPECT_EQ("Refused to delete folder \"" + path + "\": the path is too short", deleter.ErrorText().Text());
    }

    // Five characters are enough (the test prefix's drive, so ours to use).
    const std::string shortFolder = "C:\\ab";
    std::error_code ignored;
    // Clears leftovers from an earlier run so the final existence check means something.
    fs::remove_all(shortFolder, ignored);
    fs::create_directories(shortFolder + "\\in");
    std::ofstream(shortFolder + "\\in\\f.txt") << "x";
    g_log.clear();
    FolderDeleter deleter(shortFolder.c_str());
    EXPECT_TRUE(deleter.DeleteFolder());
    // A successful deletion logs nothing.
    EXPECT_TRUE(g_log.empty());
    EXPECT_FALSE(fs::exists(shortFolder));
}

TEST_F(Deleters, FolderDeleterRemovesTheTreeAndReportsEachFile) {
    std::vector<std::string> files = MakeTree();
    // Two passes: base_ as given and with its last character dropped. The tree is rebuilt at the
    // end of each pass so the second pass has files to delete.
    for (std::string folder : {base_, base_.substr(0, base_.size() - 1)}) {
        RecordingFolderDeleter deleter(folder.c_str());
        EXPECT_TRUE(deleter.DeleteFolder());
        EXPECT_EQ(Sorted(files), Sorted(deleter.items));
        EXPECT_FALSE(fs::exists(base_));
        EXPECT_TRUE(deleter.ErrorText().IsEmpty());

        // A missing folder is nothing to do.
        RecordingFolderDeleter again(folder.c_str());
        // The folder was removed in the pass above; DeleteFolder still returns true and calls no
        // hook.
        EXPECT_TRUE(again.DeleteFolder());
        EXPECT_TRUE(again.items.empty());
        files = MakeTree();
    }
    EXPECT_TRUE(g_log.empty());
    // With no failures there is no retry, so no wait is recorded.
    EXPECT_TRUE(RecordedWaits().empty());
}

TEST_F(Deleters, FolderDeleterWithALockedFile) {
    // result always matches ignoreErrors, and retry alone decides the waits: 2000 then 10000, or
    // none.
    struct Case {
        bool ignoreErrors, retryOnce;
        bool result;
        std::vector<unsigned> waits;
    } cases[] = {
        {false, false, false, {}},
        {false, true, false, {2000, 10000}},
        {true, false, true, {}},
        {true, true, true, {2000, 10000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ignore " << c.ignoreErrors << ", retry " << c.retryOnce);
        g_log.clear();
        // Wait recording stays on for the whole test, so the list is cleared per case like g_log.
        RecordedWaits().clear();
        MakeTree();
        const std::string locked = Make("sub\\locked.txt");
        Lock lock(locked);
        ASSERT_TRUE(lock.Held());

        FolderDeleter deleter(base_.c_str(), c.ignoreErrors, c.retryOnce);
        EXPECT_EQ(c.result, deleter.DeleteFolder());
        EXPECT_EQ(c.waits, RecordedWaits());
        // The lock is held through both waits, so even the retry cannot remove the file.
        EXPECT_TRUE(fs::exists(locked));
        const std::string failure = "Failed to delete " + locked;
        if (c.ignoreErrors) {
            // Everything else goes; the locked file's folders stay.
            EXPECT_TRUE(deleter.ErrorText().IsEmpty());
            ASSERT_EQ(1u, g_log.size());
            EXPECT_EQ("Error", g_log[0].context);
            EXPECT_EQ(failure, g_log[0].text);
            EXPECT_FALSE(g_log[0].detail.empty()) << "the system's reason";
            for (const char* gone : {"a.txt", "z.txt", "sub\\b.txt", "sub\\deeper", "empty"})
                EXPECT_FALSE(fs::exists(At(gone))) << gone;
        } else {
            // When errors count, the failure goes to ErrorText and nothing is logged.
            EXPECT_EQ(failure, deleter.ErrorText().Text());
            EXPECT_TRUE(g_log.empty());
        }
        // Released first, since remove_all cannot delete a file still held without sharing.
        lock.Release();
        fs::remove_all(base_);
    }
}

TEST_F(Deleters, FolderDeleterRetryDeletesAFileReleasedMeanwhile) {
    MakeTree();
    const std::string locked = Make("sub\\locked.txt");
    Lock lock(locked);
    ASSERT_TRUE(lock.Held());
    // The first recorded wait closes the handle, so the retry after 2000 succeeds and the 10000
    // wait never happens.
    lock.ReleaseOnWait();

    FolderDeleter deleter(base_.c_str(), false, true);
    EXPECT_TRUE(deleter.DeleteFolder());
    EXPECT_EQ(std::vector<unsigned>{2000}, RecordedWaits());
    EXPECT_FALSE(fs::exists(base_));
}

TEST_F(Deleters, FolderDeleterWaitsOncePerRun) {
    MakeTree();
    const std::string first = Make("sub\\one.txt"), second = Make("two.txt");
    Lock lockFirst(first), lockSecond(second);
    ASSERT_TRUE(lockFirst.Held() && lockSecond.Held());

    FolderDeleter deleter(base_.c_str(), true, true);
    EXPECT_TRUE(deleter.DeleteFolder());
    // Two locked files, but the waits happen once: the second failure is logged without a further
    // wait.
    EXPECT_EQ((std::vector<unsigned>{2000, 10000}), RecordedWaits());
    ASSERT_EQ(2u, g_log.size());
    EXPECT_EQ(Sorted({"Failed to delete " + first, "Failed to delete " + second}),
              Sorted({g_log[0].text, g_log[1].text}));
}

// The one test that spends the real waits: the first locked file costs 2 s
// plus 10 s, the second fails at once.
TEST_F(Deleters, FolderDeleterRealWaitsForTwoLockedFiles) {
    // The bounds below only hold if the waits really elapse; ReplaceClock gets nullptr before any
    // deletion starts.
    ReplaceClock(nullptr);
    const std::string first = Make("one.txt"), second = Make("two.txt");
    Lock lockFirst(first), lockSecond(second);
    ASSERT_TRUE(lockFirst.Held() && lockSecond.Held());

    RecordingFolderDeleter deleter(base_.c_str(), true, true);
    ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(deleter.DeleteFolder());
    ULONGLONG total = GetTickCount64() - start;

    // Only the two locked files exist, and the hook is called for each before its failed attempt,
    // so each has a hook time before its log time.
    ASSERT_EQ(2u, deleter.items.size());
    ASSERT_EQ(2u, g_log.size());
    ULONGLONG firstCost = g_log[0].time - deleter.times[0];
    ULONGLONG secondCost = g_log[1].time - deleter.times[1];
    // The first file's cost covers both waits, 2000 + 10000 = 12000 ms, with 100 ms slack below;
    // the second file waits for nothing.
    EXPECT_GE(firstCost, 11900u);
    EXPECT_LT(firstCost, 20000u);
    EXPECT_LT(secondCost, 1500u);
    EXPECT_LT(total, 21000u);
}

TEST_F(Deleters, ChecklistDeleterHandlesEntriesByKind) {
    const std::string file = Make("a.txt"), other = Make("x.txt");
    const std::string folder = At("d");
    fs::create_directories(folder);
    SList checklist;
    // SNode takes the kind, then the path; entries are handled in AddTail order.
    checklist.AddTail(new SNode("[File]", file.c_str()));
    checklist.AddTail(new SNode("[Folder]", folder.c_str()));
    checklist.AddTail(new SNode("[Other]", other.c_str()));

    RecordingChecklistDeleter deleter(checklist);
    EXPECT_TRUE(deleter.DeleteEntries());
    // The hook sees all three entries in list order, including the [Other] one that is left on
    // disk.
    EXPECT_EQ((std::vector<std::string>{file, folder, other}), deleter.items);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(RecordedWaits().empty());
}

TEST_F(Deleters, ChecklistDeleterGoesOnAfterFailures) {
    for (bool ignoreErrors : {false, true}) {
        SCOPED_TRACE(ignoreErrors ? "errors ignored" : "errors reported");
        g_log.clear();
        RecordedWaits().clear();
        // missing is never created, and full holds a file, so deleting it as a [Folder] entry
        // fails, as it is still on disk afterwards.
        const std::string missing = At("missing.txt"), last = Make("last.txt");
        const std::string full = At("full");
        Make("full\\kept.txt");
        SList checklist;
        checklist.AddTail(new SNode("[File]", missing.c_str()));
        checklist.AddTail(new SNode("[Folder]", full.c_str()));
        checklist.AddTail(new SNode("[File]", last.c_str()));

        ChecklistDeleter deleter(checklist, ignoreErrors, true);
        // Two failures make the result false unless errors are ignored.
        EXPECT_EQ(ignoreErrors, deleter.DeleteEntries());
        EXPECT_FALSE(fs::exists(last)) << "the list goes on after a failure";
        EXPECT_TRUE(fs::exists(full));
        // Two failing entries, yet only one 2000/10000 retry for the whole run.
        EXPECT_EQ((std::vector<unsigned>{2000, 10000}), RecordedWaits()) << "one patient retry per run";
        if (ignoreErrors) {
            EXPECT_TRUE(deleter.ErrorText().IsEmpty());
            ASSERT_EQ(2u, g_log.size());
            // Log order follows list order: the missing file first, then the full folder.
            EXPECT_EQ("Failed to delete " + missing, g_log[0].text);
            EXPECT_EQ("Failed to delete " + full, g_log[1].text);
            EXPECT_EQ("Error", g_log[1].context);
        } else {
            EXPECT_EQ("Failed to delete " + full, std::string(deleter.ErrorText().Text()))
                << "the last failure";
            EXPECT_TRUE(g_log.empty());
        }
    }
}

TEST_F(Deleters, ChecklistDeleterRetryDeletesAFileReleasedMeanwhile) {
    const std::string file = Make("locked.txt");
    Lock lock(file);
    ASSERT_TRUE(lock.Held());
    lock.ReleaseOnWait();
    SList checklist;
    checklist.AddTail(new SNode("[File]", file.c_str()));

    ChecklistDeleter deleter(checklist, false, true);
    EXPECT_TRUE(deleter.DeleteEntries());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(std::vector<unsigned>{2000}, RecordedWaits());
}

TEST_F(Deleters, FolderDeleterRefusesARelativePath) {
    // A relative path means whatever the current folder is at the time.
    struct CurrentFolder {
        char previous[MAX_PATH] = {};
        CurrentFolder() { GetCurrentDirectoryA(MAX_PATH, previous); }
        // Restored on exit so the current folder no longer points into the test folder.
        ~CurrentFolder() { SetCurrentDirectoryA(previous); }  // so the test folder can go
    } current;
    // Makes the relative names below resolve to the folder that holds relative\inside.txt, so a
    // missing guard would delete it.
    ASSERT_TRUE(SetCurrentDirectoryA(base_.c_str()));
    const std::string file = Make("relative\\inside.txt");
    // A bare name, one with a trailing backslash and a drive-relative "C:" form; each is refused
    // even with errors ignored.
    for (const char* path : {"relative", "relative\\", "C:relative"}) {
        g_log.clear();
        FolderDeleter deleter(path, true, true);
        EXPECT_FALSE(deleter.DeleteFolder()) << path;
        EXPECT_TRUE(fs::exists(file)) << path;
        EXPECT_EQ("Refused to delete folder \"" + std::string(path) + "\": the path is not absolute",
                  deleter.ErrorText().Text());
        ASSERT_EQ(1u, g_log.size()) << path;
        EXPECT_EQ("Refused to delete folder", g_log[0].text);
        EXPECT_EQ(path, g_log[0].detail);
    }
}

// Links inside the tree lead to a folder and a file outside it: the
// deletion removes at most the links, never what they lead to.
TEST_F(Deleters, FolderDeleterDoesNotFollowLinks) {
    const std::string precious = Make("outside\\precious.txt"), other = Make("outside\\other.txt");
    const std::vector<std::string> files = {Make("tree\\a.txt"), Make("tree\\sub\\b.txt")};
    const std::string folderLink = At("tree\\sub\\to_outside"), fileLink = At("tree\\other_link.txt");
    // HostLink builds a link at its second path leading to its first; Made reports whether that
    // worked.
    HostLink toFolder(At("outside"), folderLink);
    HostLink toFile(other, fileLink);
    ASSERT_TRUE(toFolder.Made() && toFile.Made());

    RecordingFolderDeleter deleter(At("tree").c_str(), true, true);
    EXPECT_TRUE(deleter.DeleteFolder());
    // The outside files must keep the content Make gave them.
    EXPECT_EQ("outside\\precious.txt", ReadFileBytes(precious));
    EXPECT_EQ("outside\\other.txt", ReadFileBytes(other));
    for (const std::string& file : files) EXPECT_FALSE(fs::exists(file)) << file;
    // The folder link is handed to the hook as one item, nothing below it.
    EXPECT_EQ(Sorted({files[0], files[1], folderLink}), Sorted(deleter.items));

    bool refusedFileLink = false;
    // Each log line is either the refusal of the file link or, where the folder link cannot be
    // removed, its failure.
    for (const LogLine& line : g_log) {
        EXPECT_EQ("Error", line.context);
        if (line.text == "Refused to delete " + fileLink) {
            refusedFileLink = true;
            EXPECT_EQ("it leads to " + other, line.detail);
        } else {
            // A host's folder link cannot be removed through Wine; then the
            // failure is logged and the link stays.
            EXPECT_EQ("Failed to delete " + folderLink, line.text);
            EXPECT_TRUE(fs::exists(folderLink));
        }
    }
    EXPECT_TRUE(refusedFileLink);
    EXPECT_TRUE(RecordedWaits().empty()) << "a link is not waited for";
}

TEST_F(Deleters, FolderDeleterStopsAtALinkWhenErrorsCount) {
    const std::string other = Make("outside\\other.txt");
    Make("tree\\a.txt");
    const std::string fileLink = At("tree\\other_link.txt");
    HostLink toFile(other, fileLink);
    ASSERT_TRUE(toFile.Made());

    // Errors are not ignored here, so refusing the link ends the deletion with false and the
    // refusal in ErrorText.
    FolderDeleter deleter(At("tree").c_str());
    EXPECT_FALSE(deleter.DeleteFolder());
    // ErrorText joins the log's text and detail with ": ".
    EXPECT_EQ("Refused to delete " + fileLink + ": it leads to " + other, deleter.ErrorText().Text());
    EXPECT_EQ("outside\\other.txt", ReadFileBytes(other));
}

TEST_F(Deleters, FolderDeleterGivenALinkLeavesItsTarget) {
    const std::string precious = Make("outside\\precious.txt");
    const std::string link = At("to_outside");
    HostLink toFolder(At("outside"), link);
    ASSERT_TRUE(toFolder.Made());
    // Both spellings hand only the link to the hook; the return value is not checked, only that
    // the target folder survives.
    for (const std::string& folder : {link, link + "\\"}) {
        RecordingFolderDeleter deleter(folder.c_str(), true, true);
        deleter.DeleteFolder();
        EXPECT_EQ(std::vector<std::string>{link}, deleter.items) << folder;
        EXPECT_EQ("outside\\precious.txt", ReadFileBytes(precious)) << folder;
    }
}

// The checklist may name anything; only what lies inside the folder goes.
TEST_F(Deleters, ChecklistDeleterDeletesOnlyInsideItsFolder) {
    const std::string root = At("inst");
    const std::string inside = Make("inst\\sub\\in.txt"), slashed = Make("inst\\slashed.txt");
    const std::string precious = Make("outside\\precious.txt"), deep = Make("outside\\linked\\deep.txt");
    const std::string sibling = Make("inst2\\sibling.txt");
    HostLink folderLink(At("outside\\linked"), At("inst\\linked"));
    HostLink fileLink(precious, At("inst\\file_link.txt"));
    ASSERT_TRUE(folderLink.Made() && fileLink.Made());
    // The same file named with forward slashes must still count as inside the folder.
    std::string forward = slashed;
    std::replace(forward.begin(), forward.end(), '\\', '/');

    struct Refusal {
        const char* kind;
        std::string entry, reason;
    };
    // The reason names the containing folder with its trailing backslash, as passed to
    // SetContainingFolder.
    const std::string notInside = "it is not inside " + root + "\\";
    const std::string dots = "it has a \".\" or \"..\" component";
    // In log order. The folder itself is not inside itself; "Z:" + root.substr(2) replaces the
    // two-character drive prefix; entries through or at a link are refused with the path they lead
    // to.
    const std::vector<Refusal> refusals = {
        {"[File]", precious, notInside},
        {"[File]", At("inst\\..\\outside\\precious.txt"), dots},
        {"[File]", At("inst\\sub\\.\\in.txt"), dots},
        {"[File]", sibling, notInside},
        {"[File]", "Z:" + root.substr(2) + "\\sub\\in.txt", notInside},
        {"[Folder]", root, notInside},
        {"[File]", At("inst\\linked\\deep.txt"), "it leads to " + deep},
        {"[Folder]", At("inst\\linked"), "it leads to " + At("outside\\linked")},
        {"[File]", At("inst\\file_link.txt"), "it leads to " + precious},
    };
    SList checklist;
    checklist.AddTail(new SNode("[File]", inside.c_str()));
    checklist.AddTail(new SNode("[File]", forward.c_str()));
    std::vector<std::string> entries = {inside, forward};
    for (const Refusal& r : refusals) {
        checklist.AddTail(new SNode(r.kind, r.entry.c_str()));
        entries.push_back(r.entry);
    }
    // Last, so in.txt is already gone and the folder can be deleted.
    checklist.AddTail(new SNode("[Folder]", At("inst\\sub").c_str()));
    entries.push_back(At("inst\\sub"));

    RecordingChecklistDeleter deleter(checklist, false, true);
    deleter.SetContainingFolder((root + "\\").c_str());
    // Refusals are logged but neither fail the run nor set ErrorText, even with errors counted.
    EXPECT_TRUE(deleter.DeleteEntries()) << "a refusal is no failure";
    EXPECT_TRUE(deleter.ErrorText().IsEmpty());
    EXPECT_TRUE(RecordedWaits().empty()) << "a refusal costs no patience";
    // The hook sees every entry, refused or not, in list order.
    EXPECT_EQ(entries, deleter.items);

    for (const std::string& gone : {inside, slashed, At("inst\\sub")}) EXPECT_FALSE(fs::exists(gone)) << gone;
    EXPECT_EQ("outside\\precious.txt", ReadFileBytes(precious));
    EXPECT_EQ("outside\\linked\\deep.txt", ReadFileBytes(deep));
    EXPECT_EQ("inst2\\sibling.txt", ReadFileBytes(sibling));
    // Refusing root as an entry leaves it in place.
    EXPECT_TRUE(fs::exists(root));

    // One log line per refusal, in the order of the refusals list.
    ASSERT_EQ(refusals.size(), g_log.size());
    for (size_t i = 0; i < refusals.size(); ++i) {
        EXPECT_EQ("Error", g_log[i].context);
        EXPECT_EQ("Refused to delete " + refusals[i].entry, g_log[i].text);
        EXPECT_EQ(refusals[i].reason, g_log[i].detail) << refusals[i].entry;
    }
}

}  // namespace
