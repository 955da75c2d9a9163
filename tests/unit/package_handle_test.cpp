#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "package/AsyncUnpacker.h"
#include "package/PackageFile.h"
#include "package/PackageSignature.h"
#include "package/ZipExtractor.h"
#include "runtime/Messages.h"
#include "support/TestFolder.h"

// The package is read through one handle from the signature check to the
// last unpacked byte, and nobody else can change the file meanwhile. The
// packages come from tests/support/make_signed_packages.py and
// make_test_packages.py, made by the build.

namespace {

std::string Fixture(const char* folder, const char* name) {
    std::string path = std::string("Z:") + folder + "/" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string Signed(const char* name) { return Fixture(UPDATER_SIGNED_PACKAGES, name); }
std::string Unsigned(const char* name) { return Fixture(UPDATER_TEST_PACKAGES, name); }

std::string KeyHex() { return ReadFileBytes(Signed("signing-key.hex")); }

// Puts a copy of the fixture at path, over whatever is there.
void Place(const std::string& fixture, const std::string& path) {
    ASSERT_TRUE(CopyFileA(fixture.c_str(), path.c_str(), FALSE)) << fixture << " " << GetLastError();
}

// What another opener manages to do to the package at path.
struct Intrusions {
    bool openedForWriting = false;
    bool replaced = false;
    bool renamed = false;
    bool deleted = false;
    bool Any() const { return openedForWriting || replaced || renamed || deleted; }
};

Intrusions TryToChange(const std::string& path, const std::string& replacement) {
    Intrusions done;
    HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    done.openedForWriting = writer != INVALID_HANDLE_VALUE;
    if (done.openedForWriting) CloseHandle(writer);
    std::string spare = replacement + ".spare";
    CopyFileA(replacement.c_str(), spare.c_str(), FALSE);
    done.replaced = MoveFileExA(spare.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    DeleteFileA(spare.c_str());
    std::string moved = path + ".moved";
    done.renamed = MoveFileA(path.c_str(), moved.c_str()) != FALSE;
    if (done.renamed) MoveFileA(moved.c_str(), path.c_str());
    done.deleted = DeleteFileA(path.c_str()) != FALSE;
    return done;
}

// Whether two handles stand for one open file (not merely the same file on
// disk): the file position belongs to the open file, so a position set
// through one shows through the other. A handle closed and its value given
// to a new opening does not pass.
bool SameOpenFile(HANDLE handle, HANDLE duplicate) {
    LARGE_INTEGER mark, seen;
    mark.QuadPart = 0x40000007;  // far past the end of any test package
    if (!SetFilePointerEx(duplicate, mark, nullptr, FILE_BEGIN)) return false;
    LARGE_INTEGER none = {};
    return SetFilePointerEx(handle, none, &seen, FILE_CURRENT) && seen.QuadPart == mark.QuadPart;
}

// What the task's check and its hooks saw; the task runs on its own thread,
// and the test reads this only after the task has ended.
struct UnpackRun {
    std::string package;
    std::string replacement;
    std::string key;
    HANDLE checkedHandle = nullptr;
    HANDLE checkedDuplicate = nullptr;  // keeps the checked open file for comparison
    std::atomic<bool> checked{false};  // set once the two handles above are
    Intrusions duringCheck;
    Intrusions duringUnpack;
    bool unpackProbed = false;
    bool checkedHandleHeldDuringUnpack = false;
    bool succeeded = false;
    std::string error;
};
UnpackRun* g_run = nullptr;

bool CheckingAndProbing(HANDLE package, const char* archivePath, SString& error) {
    g_run->checkedHandle = package;
    DuplicateHandle(GetCurrentProcess(), package, GetCurrentProcess(), &g_run->checkedDuplicate, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    g_run->checked = true;
    bool verified = VerifyOpenPackage(package, archivePath, g_run->key.c_str(), error);
    if (!g_run->replacement.empty()) g_run->duringCheck = TryToChange(g_run->package, g_run->replacement);
    return verified;
}

class RecordedResult : public UnpackResult {
public:
    ~RecordedResult() override {
        g_run->succeeded = Success();
        g_run->error = Error().Text();
    }
    int Handle() override { return Release(); }
};

// Makes no count or progress message, but probes the package while the
// first file is unpacked; signals when the task has ended.
class ProbingMaker : public UnpackMessageMaker {
public:
    explicit ProbingMaker(HANDLE done) : done_(done) {}
    ~ProbingMaker() override { SetEvent(done_); }
    MessageObject* Count(int) override { return nullptr; }
    MessageObject* Progress(const char*, int) override {
        if (!g_run->unpackProbed && !g_run->replacement.empty()) {
            // The check runs beside the unpacking: the handle it was given
            // is known once it has started.
            for (int waited = 0; !g_run->checked && waited < 30000; waited += 10) Sleep(10);
            g_run->unpackProbed = true;
            g_run->checkedHandleHeldDuringUnpack = SameOpenFile(g_run->checkedHandle, g_run->checkedDuplicate);
            g_run->duringUnpack = TryToChange(g_run->package, g_run->replacement);
        }
        return nullptr;
    }
    UnpackResult* Result() override { return new RecordedResult(); }

private:
    HANDLE done_;
};

void RunUnpacker(UnpackRun& run, AsyncUnpacker::PackageCheck check) {
    ASSERT_EQ(nullptr, MessageWindow()) << "the results must be dropped when posted";
    g_run = &run;
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, done);
    auto* task = new AsyncUnpacker(new ProbingMaker(done), run.package.c_str(), check);
    ASSERT_TRUE(task->Start());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(done, 60000)) << "the task must end";
    CloseHandle(done);
    if (run.checkedDuplicate) CloseHandle(run.checkedDuplicate);
    g_run = nullptr;
}

// Waits, with a generous limit, until the unpacking has written the file.
bool WaitForFile(const std::string& path) {
    for (int waited = 0; waited < 30000; waited += 10) {
        if (PathExists(path)) return true;
        Sleep(10);
    }
    return false;
}

std::string g_awaited;  // the file the check waits for

// A check that passes only once the unpacking has written a file, which it
// can do only while the check runs.
bool PassingOnceUnpacking(HANDLE package, const char* archivePath, SString& error) {
    if (!WaitForFile(g_awaited)) {
        error.Assign("nothing was unpacked while the check ran");
        return false;
    }
    return VerifyOpenPackage(package, archivePath, KeyHex().c_str(), error);
}

// A check that refuses once the unpacking has written a file.
bool RefusingOnceUnpacking(HANDLE, const char*, SString& error) {
    WaitForFile(g_awaited);
    error.Assign("refused by the test");
    return false;
}

}  // namespace

// The check reads the package while the workers unpack it.
TEST(PackageHandle, TheCheckAndTheUnpackingOverlap) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    UnpackRun run;
    run.package = folder.At("pkg.zip");
    Place(Signed("signed.zip"), run.package);
    g_awaited = folder.At("pkg\\data\\readme.txt");
    RunUnpacker(run, PassingOnceUnpacking);
    EXPECT_TRUE(run.succeeded) << run.error;
    EXPECT_TRUE(PathExists(folder.At("pkg\\data\\decoy.bin")));
}

// A refusal that comes after files were unpacked takes them away again:
// the folder the run made, or, in a folder that was there, what the run
// wrote, while what was there before stays.
TEST(PackageHandle, ARefusalLeavesNothingUnpackedBehind) {
    for (bool folderThere : {false, true}) {
        SCOPED_TRACE(folderThere ? "the folder was there" : "a new folder");
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        if (folderThere) {
            ASSERT_TRUE(CreateDirectoryA(folder.At("pkg").c_str(), nullptr));
            WriteFileBytes(folder.At("pkg\\mine.txt"), "mine");
        }
        UnpackRun run;
        run.package = folder.At("pkg.zip");
        Place(Signed("signed.zip"), run.package);
        g_awaited = folder.At("pkg\\data\\readme.txt");
        RunUnpacker(run, RefusingOnceUnpacking);
        EXPECT_FALSE(run.succeeded);
        EXPECT_EQ("AsyncUnpacker::Execute() package refused: refused by the test (the package is deleted)",
                  run.error);
        EXPECT_FALSE(PathExists(run.package));
        EXPECT_EQ(folderThere, PathExists(folder.At("pkg")));
        EXPECT_EQ(folderThere, PathExists(folder.At("pkg\\mine.txt")));
        for (const char* unpacked : {"pkg\\Updater.exe", "pkg\\data\\readme.txt", "pkg\\data"}) {
            EXPECT_FALSE(PathExists(folder.At(unpacked))) << unpacked;
        }
    }
}

namespace {
}  // namespace

TEST(PackageHandle, NobodyChangesThePackageFromTheCheckToTheLastUnpackedByte) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    UnpackRun run;
    run.package = folder.At("pkg.zip");
    run.replacement = folder.At("other.zip");
    run.key = KeyHex();
    Place(Signed("signed.zip"), run.package);
    Place(Signed("other_signed.zip"), run.replacement);
    const std::string original = ReadFileBytes(run.package);

    RunUnpacker(run, CheckingAndProbing);

    EXPECT_TRUE(run.succeeded) << run.error;
    ASSERT_TRUE(run.checked);
    ASSERT_TRUE(run.unpackProbed) << "no file was unpacked";
    EXPECT_TRUE(run.checkedHandleHeldDuringUnpack)
        << "the handle that was checked must stay open while the package is unpacked";
    for (const Intrusions* seen : {&run.duringCheck, &run.duringUnpack}) {
        SCOPED_TRACE(seen == &run.duringCheck ? "during the check" : "during the unpacking");
        EXPECT_FALSE(seen->openedForWriting);
        EXPECT_FALSE(seen->replaced);
        EXPECT_FALSE(seen->renamed);
        EXPECT_FALSE(seen->deleted);
    }
    EXPECT_TRUE(original == ReadFileBytes(run.package)) << "the package was changed";
    EXPECT_TRUE(PathExists(folder.At("pkg\\Updater.exe")));
    // Let go at the end: the same attempts succeed now.
    EXPECT_TRUE(TryToChange(run.package, run.replacement).deleted) << "the package must be let go";
}

// A package swapped before the task opens it is the one checked: it passes
// or fails on its own bytes, and a refused one leaves nothing behind.
TEST(PackageHandle, APackageSwappedBeforeTheOpenIsJudgedByItsOwnBytes) {
    struct Case {
        const char* swappedIn;
        const char* error;  // null: unpacked
    };
    const Case cases[] = {
        {"signed.zip", nullptr},
        {"unnamed_other_signed.zip",
         "AsyncUnpacker::Execute() package refused: package signature does not match (the package is deleted)"},
        {"unsigned.zip", "AsyncUnpacker::Execute() package refused: package is not signed (the package is deleted)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swappedIn);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        UnpackRun run;
        run.package = folder.At("pkg.zip");
        run.key = KeyHex();
        Place(Signed("signed.zip"), run.package);
        std::string swap = folder.At("swap.zip");
        Place(Signed(c.swappedIn), swap);
        ASSERT_TRUE(MoveFileExA(swap.c_str(), run.package.c_str(), MOVEFILE_REPLACE_EXISTING));

        RunUnpacker(run, CheckingAndProbing);

        EXPECT_EQ(c.error == nullptr, run.succeeded) << run.error;
        EXPECT_EQ(c.error ? c.error : "", run.error);
        EXPECT_EQ(c.error == nullptr, PathExists(folder.At("pkg"))) << "nothing is written before the check";
    }
}

// A refused package goes: a download continued from kept bytes that do not
// verify must start from zero next time.
TEST(PackageHandle, ARefusedPackageIsDeleted) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    UnpackRun run;
    run.package = folder.At("pkg.zip");
    Place(Signed("signed.zip"), run.package);
    RunUnpacker(run, [](HANDLE, const char*, SString& error) {
        error.Assign("refused by the test");
        return false;
    });
    EXPECT_FALSE(run.succeeded);
    EXPECT_EQ("AsyncUnpacker::Execute() package refused: refused by the test (the package is deleted)", run.error);
    EXPECT_FALSE(PathExists(run.package));
}

TEST(PackageHandle, APackageThatCannotBeOpenedIsNeitherCheckedNorUnpacked) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    UnpackRun run;
    run.package = folder.At("missing.zip");
    run.key = KeyHex();

    RunUnpacker(run, CheckingAndProbing);

    EXPECT_FALSE(run.succeeded);
    EXPECT_FALSE(run.checked);
    const std::string expected = "AsyncUnpacker::Execute() cannot open " + run.package + ": ";
    EXPECT_EQ(expected, run.error.substr(0, expected.size()));
    EXPECT_GT(run.error.size(), expected.size()) << "no system text";
}

// The readers follow the handle, not the name: the file first opened is
// renamed away (the test's own handle allows that) and another put in its
// place.
TEST(PackageHandle, TheCheckAndTheExtractorReadTheHandleNotTheName) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::string package = folder.At("pkg.zip");
    const std::string away = folder.At("away.zip");
    struct Case {
        const char* opened;
        const char* renamedIn;
    };
    const Case cases[] = {{"signed.zip", "unsigned.zip"}, {"unsigned.zip", "signed.zip"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        Place(Signed(c.opened), package);
        HANDLE held = CreateFileA(package.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        ASSERT_TRUE(MoveFileExA(package.c_str(), away.c_str(), MOVEFILE_REPLACE_EXISTING));
        Place(Signed(c.renamedIn), package);
        // Wherever the handle stands, the check reads from the start.
        LARGE_INTEGER end = {};
        SetFilePointerEx(held, end, nullptr, FILE_END);

        SString error;
        bool verified = VerifyOpenPackage(held, package.c_str(), KeyHex().c_str(), error);
        EXPECT_EQ(std::string(c.opened) == "signed.zip", verified) << error.Text();
        CloseHandle(held);
    }

    Place(Unsigned("layout.zip"), package);
    HANDLE held = CreateFileA(package.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    ASSERT_TRUE(MoveFileExA(package.c_str(), away.c_str(), MOVEFILE_REPLACE_EXISTING));
    Place(Unsigned("not_a_zip.zip"), package);
    {
        ZipExtractor extractor(package.c_str(), held);
        EXPECT_TRUE(extractor.ExtractAll()) << extractor.ErrorText().Text();
        EXPECT_EQ(folder.At("pkg"), extractor.TargetFolder().Text());
    }
    CloseHandle(held);
    EXPECT_EQ("top level", ReadFileBytes(folder.At("pkg\\top.txt")));
}

// An extractor that opens the package itself holds it the same way.
TEST(PackageHandle, AnExtractorHoldsThePackageItOpened) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::string package = folder.At("pkg.zip");
    const std::string replacement = folder.At("other.zip");
    Place(Unsigned("layout.zip"), package);
    Place(Unsigned("not_a_zip.zip"), replacement);
    {
        ZipExtractor extractor(package.c_str());
        ASSERT_TRUE(extractor.IsOpen());
        EXPECT_FALSE(TryToChange(package, replacement).Any());
    }
    EXPECT_TRUE(TryToChange(package, replacement).deleted) << "the package must be let go";
}
