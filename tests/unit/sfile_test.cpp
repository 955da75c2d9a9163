/*
 * Exercises SFile, which pairs a path with an in-memory buffer, against real files in a fresh
 * TestFolder for each fixture test. Files are written and read back with WriteFileBytes,
 * ReadFileBytes and std::filesystem, so no check leans on SFile itself. The tests cover
 * whole-buffer load and save, raw appends, copying with the object following its destination,
 * folder creation and lookup, and create, move and delete. FoldersToCreate and LastErrorText are
 * checked as free functions without the fixture.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/LastErrorText.h"
#include "base/SFile.h"
#include "support/TestFolder.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a folder of its own below the temp folder, removed
// afterwards; files are made and checked with the standard library.
class SFileTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        // base_ ends in a separator: GetExistingFolder results are compared with it directly, and
        // dropping its last character gives the folder itself.
        base_ = folder_.Path();
    }

    std::string At(const std::string& relative) const { return folder_.At(relative); }

    static void Write(const std::string& path, const std::string& bytes) { WriteFileBytes(path, bytes); }
    static std::string Read(const std::string& path) { return ReadFileBytes(path); }
    static std::string Contents(const SFile& file) {
        // Data() may be null for an empty buffer; substituting "" keeps std::string from being
        // built from a null pointer.
        return std::string(file.Data() ? file.Data() : "", file.DataLength());
    }
    // Bytes that show a misplaced or repeated chunk.
    static std::string Pattern(size_t length) {
        std::string bytes(length, '\0');
        // Byte 0 is 0, while byte 1024, four 256-byte periods later where i*7 alone would repeat,
        // is 1 because i/1000 has reached 1. So a chunk read twice or at a wrong offset shows up
        // as different bytes.
        for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 1000) & 0xFF);
        return bytes;
    }

    TestFolder folder_;
    std::string base_;
};

TEST_F(SFileTest, LoadReadsWholeFilesAcrossChunkBoundaries) {
    for (size_t length : {size_t(0), size_t(1), size_t(99999), size_t(100000), size_t(250001)}) {
        const std::string path = At("data.bin");
        const std::string bytes = Pattern(length);
        Write(path, bytes);
        SFile file(path.c_str());
        // The 5-byte stale buffer makes the 0-byte case prove that Load replaces the buffer
        // instead of keeping or appending to it.
        file.SetData("stale", 5);
        ASSERT_TRUE(file.Load()) << length;
        EXPECT_EQ(length, file.DataLength());
        EXPECT_TRUE(Contents(file) == bytes) << "contents of a " << length << "-byte file";
    }
}

TEST_F(SFileTest, LoadOfAMissingFileFailsWithAnEmptyBuffer) {
    SFile file(At("missing.txt").c_str());
    file.SetData("stale", 5);
    EXPECT_FALSE(file.Load());
    EXPECT_EQ(0u, file.DataLength());
}

TEST_F(SFileTest, SaveReplacesTheFileWithTheBuffer) {
    struct Case {
        const char* before;  // null: no file yet
        std::string buffer;
    } cases[] = {
        {nullptr, ""},
        {nullptr, std::string("a\0b\r\n", 5)},
        {"a much longer earlier content", "short"},
        {"old", ""},
    };
    for (const Case& c : cases) {
        const std::string path = At("saved.bin");
        // The same path is reused, so it is removed first for the cases that must start with no
        // file.
        fs::remove(path);
        if (c.before) Write(path, c.before);
        SFile file(path.c_str());
        // Empty cases set no data at all, so Save of a never-filled buffer must still leave an
        // empty file.
        if (!c.buffer.empty()) file.SetData(c.buffer.data(), c.buffer.size());
        ASSERT_TRUE(file.Save(false));
        ASSERT_TRUE(fs::exists(path));
        // Long old content against "short" shows Save truncates. The NUL and CR LF case shows
        // bytes are written raw, with no text-mode change.
        EXPECT_EQ(c.buffer, Read(path));
    }
}

TEST_F(SFileTest, SaveCreatesFoldersOnlyWhenAsked) {
    const std::string path = At("x\\y\\saved.txt");
    SFile file(path.c_str());
    file.SetData("z", 1);
    // With x and y missing, Save(false) fails and creates no folder; Save(true) then makes both.
    EXPECT_FALSE(file.Save(false));
    EXPECT_FALSE(fs::exists(At("x")));
    EXPECT_TRUE(file.Save(true));
    EXPECT_EQ("z", Read(path));
}

TEST_F(SFileTest, AppendToFileAddsRawBytes) {
    const std::string path = At("log\\Install.log");
    SFile file(path.c_str());
    // A failed append with folder creation off writes nothing. The next call makes log and the
    // file, the SString overload adds "cd" without a terminator, and a zero-length append
    // succeeds. The five bytes read back include the NUL.
    EXPECT_FALSE(file.AppendToFile("a", 1, false)) << "missing folder, not created";
    EXPECT_TRUE(file.AppendToFile("ab\0", 3, true));
    EXPECT_TRUE(file.AppendToFile(SString("cd"), false));
    EXPECT_TRUE(file.AppendToFile("", 0, false));
    EXPECT_EQ(std::string("ab\0cd", 5), Read(path));
}

TEST_F(SFileTest, CopyToReplacesTheDestinationAndFollowsIt) {
    const std::string source = At("source.bin");
    const std::string destination = At("sub\\dir\\destination.bin");
    const std::string bytes = Pattern(300000);
    Write(source, bytes);
    fs::create_directories(At("sub\\dir"));
    Write(destination, "previous contents that are longer than nothing");

    SFile file(source.c_str());
    ASSERT_TRUE(file.CopyTo(destination.c_str(), false));
    // After a successful copy the object's path is the destination, so later calls act on the
    // copy.
    EXPECT_STREQ(destination.c_str(), file.Path().Text());
    EXPECT_TRUE(Read(destination) == bytes);
    EXPECT_TRUE(Read(source) == bytes);

    SFile intoNewFolders(source.c_str());
    EXPECT_TRUE(intoNewFolders.CopyTo(At("new\\folder\\copy.bin").c_str(), true));
    EXPECT_TRUE(Read(At("new\\folder\\copy.bin")) == bytes);
}

TEST_F(SFileTest, CopyToStreamsEverySizeAndTruncatesALongerDestination) {
    struct Case {
        const char* name;
        size_t size;
    } cases[] = {
        {"empty", 0},
        {"one byte", 1},
        {"exactly one piece", 1024 * 1024},
        {"a piece and a byte", 1024 * 1024 + 1},
        {"several pieces", 2 * 1024 * 1024 + 12345},
    };
    const std::string destination = At("destination.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = At("source.bin");
        const std::string bytes = Pattern(c.size);
        Write(source, bytes);
        // The destination starts 3000 bytes longer than the source, so a copy that did not
        // truncate would leave a tail.
        Write(destination, Pattern(c.size + 3000));  // longer than the copy
        SFile file(source.c_str());
        ASSERT_TRUE(file.CopyTo(destination.c_str(), false));
        EXPECT_TRUE(Read(destination) == bytes);
        // Whatever the size, the copy leaves nothing in the object's buffer.
        EXPECT_EQ(file.DataLength(), 0u);
    }
}

TEST_F(SFileTest, CopyToOntoItselfKeepsTheBytes) {
    const std::string source = At("self.bin");
    const std::string bytes = Pattern(70000);
    Write(source, bytes);
    SFile file(source.c_str());
    // "./self.bin" names the source under another spelling, so a copy that emptied its destination
    // first would lose the bytes checked below.
    EXPECT_TRUE(file.CopyTo(At("./self.bin").c_str(), false));
    EXPECT_TRUE(Read(source) == bytes);
}

TEST_F(SFileTest, CopyToFromAMissingSourceKeepsThePath) {
    const std::string source = At("missing.bin");
    SFile file(source.c_str());
    EXPECT_FALSE(file.CopyTo(At("copy.bin").c_str(), true));
    // A failed copy keeps the source path and creates no destination, even with folder creation
    // on.
    EXPECT_STREQ(source.c_str(), file.Path().Text());
    EXPECT_FALSE(fs::exists(At("copy.bin")));
}

TEST_F(SFileTest, CreateFoldersMakesEveryFolderButTheLastComponent) {
    struct Case {
        const char* path;  // below the test folder
        const char* folders[3];
        const char* absent;
    } cases[] = {
        {"a\\b\\c.txt", {"a", "a\\b"}, "a\\b\\c.txt"},
        {"f/g\\h.txt", {"f", "f\\g"}, "f\\g\\h.txt"},
        {"p\\\\q\\r.txt", {"p", "p\\q"}, "p\\q\\r.txt"},
        {"s\\t\\", {"s", "s\\t"}, nullptr},
        {"single.txt", {}, "single.txt"},
    };
    // Cases: forward slashes, a doubled separator, a trailing separator (every component is a
    // folder) and a bare name (nothing to make). The second call shows that folders which already
    // exist count as success.
    for (const Case& c : cases) {
        EXPECT_TRUE(SFile(At(c.path).c_str()).CreateFolders()) << c.path;
        for (const char* folder : c.folders) {
            if (folder) {
                EXPECT_TRUE(fs::is_directory(At(folder))) << c.path << ": " << folder;
            }
        }
        if (c.absent) {
            EXPECT_FALSE(fs::exists(At(c.absent))) << c.path;
        }
        EXPECT_TRUE(SFile(At(c.path).c_str()).CreateFolders()) << c.path << " again";
    }
}

TEST_F(SFileTest, CreateFoldersOfPathsWithoutDriveOrBelowAFile) {
    // A path that begins with a separator creates nothing and succeeds.
    const std::string rooted = "\\UpdaterTestsRooted_" + std::to_string(GetCurrentProcessId());
    // The process id keeps the name apart between runs. The path starts with a separator and no
    // drive, and the call reports success without creating that folder.
    EXPECT_TRUE(SFile((rooted + "\\x\\y.txt").c_str()).CreateFolders());
    EXPECT_FALSE(fs::exists(rooted));

    Write(At("file"), "x");
    // A plain file where a folder is needed makes the call fail.
    EXPECT_FALSE(SFile(At("file\\sub\\x.txt").c_str()).CreateFolders());
}

// Wine has no network shares to try this on; the folders it would make are
// the ones the system's mkdir is asked for.
TEST(FoldersToCreate, BelowADriveOrANetworkShareButNotOnADevicePath) {
    struct Case {
        const char* path;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {"C:\\a\\b\\c.txt", {"C:\\a", "C:\\a\\b"}},
        {"\\\\server\\share\\Users\\anna\\AppData\\x.log",
         {"\\\\server\\share\\Users", "\\\\server\\share\\Users\\anna", "\\\\server\\share\\Users\\anna\\AppData"}},
        {"//server/share/a/b.txt", {"\\\\server\\share\\a"}},
        {"\\\\server\\share\\file.txt", {}},
        {"\\\\server\\share", {}},
        {"\\\\server\\", {}},
        {"\\\\?\\C:\\a\\b.txt", {}},
        {"\\\\.\\pipe\\x", {}},
        {"\\rooted\\a\\b.txt", {}},
        {"relative\\a.txt", {"relative"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.folders, FoldersToCreate(c.path)) << c.path;
}

TEST_F(SFileTest, GetExistingFolderFindsTheDeepestExistingFolder) {
    fs::create_directories(At("tolvek\\bin"));
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
        {At("Missing\\x"), base_},
        {At("tolvek"), base_},
        {At("tolvek\\bin\\Missing\\deeper\\x"), At("tolvek\\bin\\")},
        {At("tolvek/bin/x"), At("tolvek\\bin\\")},
        {"Q:\\surely\\missing", "Q:\\"},
        {"\\\\server\\share\\x", "\\\\server\\share\\"},
        {"\\\\?\\C:\\x\\y", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, SFile(c.path.c_str()).GetExistingFolder().Text()) << c.path;
    }
}

TEST_F(SFileTest, ExistenceCreationDeletionAndMove) {
    const std::string path = At("item.txt");
    SFile file(path.c_str());
    EXPECT_FALSE(file.Exists());
    EXPECT_FALSE(file.ExistsOnDisk());
    EXPECT_FALSE(file.Delete());

    EXPECT_TRUE(file.CreateNew());
    EXPECT_FALSE(file.CreateNew()) << "the file exists";
    EXPECT_TRUE(file.Exists());
    EXPECT_TRUE(file.ExistsOnDisk());
    // ExistsOnDisk also holds for a folder, given here without its trailing separator.
    EXPECT_TRUE(SFile(base_.substr(0, base_.size() - 1).c_str()).ExistsOnDisk()) << "a folder";

    const std::string moved = At("moved.txt");
    Write(moved, "occupied");
    EXPECT_FALSE(file.MoveTo(moved.c_str())) << "no replacing without the flag";
    fs::remove(moved);
    EXPECT_TRUE(file.MoveTo(moved.c_str()));
    EXPECT_TRUE(fs::exists(moved));
    EXPECT_FALSE(fs::exists(path));

    SFile movedFile(moved.c_str());
    EXPECT_TRUE(movedFile.Delete());
    EXPECT_FALSE(fs::exists(moved));
}

TEST(LastErrorText, GivesTheSystemTextOnOneLine) {
    std::string previous;
    for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}) {
        SetLastError(code);
        std::string text = LastErrorText().Text();
        EXPECT_EQ(code, GetLastError()) << "the error code stays for the caller";
        ASSERT_FALSE(text.empty()) << code;
        // Each text is one line with no CR or LF and differs from the previous one, so the three
        // codes give distinct messages.
        EXPECT_EQ(std::string::npos, text.find_first_of("\r\n")) << text;
        EXPECT_NE(previous, text);
        previous = text;
    }
    SetLastError(0x2FFFFFFF);
    // 0x2FFFFFFF is 805306367 in decimal; a code without system text comes out as "Error" and the
    // code in decimal.
    EXPECT_STREQ("Error 805306367", LastErrorText().Text()) << "a code without system text";
}

}  // namespace
