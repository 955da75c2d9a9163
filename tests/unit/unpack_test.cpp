#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "package/AsyncUnpacker.h"
#include "package/PackageFolders.h"
#include "package/ZipExtractor.h"
#include "runtime/Messages.h"
#include "runtime/PacedProgress.h"
#include "runtime/Trace.h"
#include "support/ImportPatch.h"
#include "support/SteppedTime.h"
#include "support/TestFolder.h"
#include "support/WindowDriver.h"

// The packages come from tests/support/make_test_packages.py, made by the
// build into UPDATER_TEST_PACKAGES (a Linux path, reached through Wine's Z:).

namespace fs = std::filesystem;

namespace {

std::string FixturePath(const char* name) {
    std::string path = std::string("Z:") + UPDATER_TEST_PACKAGES + "/" + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// A package unpacks next to itself, so each test unpacks a copy in its own
// folder: "<test folder>\pkg.zip" into "<test folder>\pkg".
std::string PlacePackage(const TestFolder& folder, const char* name) {
    std::string path = folder.At("pkg.zip");
    EXPECT_TRUE(CopyFileA(FixturePath(name).c_str(), path.c_str(), FALSE)) << name;
    return path;
}

struct LayoutFile {
    const char* name;
    std::string content;
};

// The files of layout.zip in archive order; its other two entries are the
// folder entries "bin/" and "data/".
std::vector<LayoutFile> LayoutFiles() {
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return {{"bin\\x.dll", "x-dll"},       {"bin\\sub\\deep\\y.txt", "deep file\r\n"},
            {"top.txt", "top level"},      {"data\\a.bin", big},
            {"data\\b.txt", std::string(5000, 'b')}, {"docs\\readme.txt", "read me"},
            {"docs\\empty.txt", ""},       {"z.txt", "last"}};
}

std::string LocalTimeText(const FILETIME& time) {
    FILETIME local;
    SYSTEMTIME s;
    if (!FileTimeToLocalFileTime(&time, &local) || !FileTimeToSystemTime(&local, &s)) return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", s.wYear, s.wMonth, s.wDay,
                  s.wHour, s.wMinute, s.wSecond);
    return text;
}

class RecordingExtractor : public ZipExtractor {
public:
    using ZipExtractor::ZipExtractor;
    std::vector<int> counts;
    std::vector<std::string> extracted;  // "folder|name"

protected:
    void OnEntryCount(int count) override { counts.push_back(count); }
    void OnExtractFile(const char* folder, const char* name) override {
        extracted.push_back(std::string(folder) + "|" + name);
    }
};

}  // namespace

TEST(Unpack, LayoutLandsBesideTheArchiveWithFoldersAndEntryTimes) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    RecordingExtractor extractor(PlacePackage(folder, "layout.zip").c_str());
    ASSERT_TRUE(extractor.IsOpen());
    EXPECT_STREQ(folder.At("pkg").c_str(), extractor.TargetFolder().Text());
    ASSERT_TRUE(extractor.ExtractAll()) << extractor.ErrorText().Text();

    EXPECT_EQ(std::vector<int>{10}, extractor.counts);
    std::vector<std::string> names, hooks;
    for (const LayoutFile& file : LayoutFiles()) {
        const std::string path = folder.At("pkg\\") + file.name;
        names.push_back(file.name);
        hooks.push_back(folder.At("pkg\\") + "|" + file.name);
        EXPECT_TRUE(ReadFileBytes(path) == file.content) << file.name;
        HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        FILETIME created, accessed, written;
        ASSERT_TRUE(GetFileTime(handle, &created, &accessed, &written)) << file.name;
        CloseHandle(handle);
        EXPECT_EQ("2021-06-15 10:20:30", LocalTimeText(created)) << file.name;
        EXPECT_EQ("2021-06-15 10:20:30", LocalTimeText(written)) << file.name;
    }
    EXPECT_EQ(hooks, extractor.extracted);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, FilesBelow(folder.At("pkg")));
}

namespace {

// The file-time calls held to their documented access rules, which Wine
// does not enforce: reading the times needs a handle opened for reading,
// setting them one that may write attributes. The real functions are called
// through their own addresses, not through the patched table.
using GetFileTimeFunction = BOOL(WINAPI*)(HANDLE, FILETIME*, FILETIME*, FILETIME*);
using SetFileTimeFunction = BOOL(WINAPI*)(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*);
GetFileTimeFunction g_realGetFileTime = nullptr;
SetFileTimeFunction g_realSetFileTime = nullptr;

BOOL WINAPI StrictGetFileTime(HANDLE file, FILETIME* created, FILETIME* accessed, FILETIME* written) {
    if (!(GrantedAccess(file) & FILE_READ_DATA)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return g_realGetFileTime(file, created, accessed, written);
}

BOOL WINAPI StrictSetFileTime(HANDLE file, const FILETIME* created, const FILETIME* accessed,
                              const FILETIME* written) {
    if (!(GrantedAccess(file) & FILE_WRITE_ATTRIBUTES)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return g_realSetFileTime(file, created, accessed, written);
}

}  // namespace

// Each file is written through a handle opened for writing only; its times
// are set through that handle without reading them first.
TEST(Unpack, EntryTimesNeedNoReadAccess) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    RecordingExtractor extractor(PlacePackage(folder, "layout.zip").c_str());
    updaterLog_ClearRecords();
    TraceSink previousSink = updaterLog_SetSink(updaterLog_StoreSink);
    {
        ImportPatch getTime("kernel32.dll", "GetFileTime", reinterpret_cast<const void*>(&StrictGetFileTime));
        ImportPatch setTime("kernel32.dll", "SetFileTime", reinterpret_cast<const void*>(&StrictSetFileTime));
        ASSERT_TRUE(getTime.Applied() && setTime.Applied());
        g_realGetFileTime = getTime.Original<GetFileTimeFunction>();
        g_realSetFileTime = setTime.Original<SetFileTimeFunction>();
        ASSERT_TRUE(extractor.ExtractAll()) << extractor.ErrorText().Text();
    }
    updaterLog_SetSink(previousSink);
    std::vector<std::string> warnings;
    for (TraceRecord* r = updaterLog().records; r; r = r->next) warnings.push_back(r->message.Text());
    updaterLog_ClearRecords();
    EXPECT_EQ(std::vector<std::string>(), warnings);
    for (const LayoutFile& file : LayoutFiles()) {
        HANDLE handle = CreateFileA(folder.At("pkg\\").append(file.name).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        FILETIME created, accessed, written;
        ASSERT_TRUE(GetFileTime(handle, &created, &accessed, &written)) << file.name;
        CloseHandle(handle);
        EXPECT_EQ("2021-06-15 10:20:30", LocalTimeText(created)) << file.name;
        EXPECT_EQ("2021-06-15 10:20:30", LocalTimeText(written)) << file.name;
    }
}

TEST(Unpack, FolderOnlyArchiveSucceedsWithoutWritingFiles) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    RecordingExtractor extractor(PlacePackage(folder, "folders_only.zip").c_str());
    ASSERT_TRUE(extractor.ExtractAll()) << extractor.ErrorText().Text();
    EXPECT_EQ(std::vector<int>{3}, extractor.counts);
    EXPECT_TRUE(extractor.extracted.empty());
    EXPECT_TRUE(PathExists(folder.At("pkg")));
    EXPECT_TRUE(FilesBelow(folder.At("pkg")).empty());
}

TEST(Unpack, ExistingFileIsReplaced) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::string archive = PlacePackage(folder, "layout.zip");
    CreateDirectoryA(folder.At("pkg").c_str(), nullptr);
    WriteFileBytes(folder.At("pkg\\top.txt"), "an older and much longer top level file");
    ZipExtractor extractor(archive.c_str());
    ASSERT_TRUE(extractor.ExtractAll()) << extractor.ErrorText().Text();
    EXPECT_EQ("top level", ReadFileBytes(folder.At("pkg\\top.txt")));
}

// A read-only file fails the same way on Windows; Wine running as root
// writes it all the same, so only the lock is tried here.
TEST(Unpack, LockedFileFailsTheUnpack) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::string archive = PlacePackage(folder, "layout.zip");
    const std::string target = folder.At("pkg\\top.txt");
    CreateDirectoryA(folder.At("pkg").c_str(), nullptr);
    WriteFileBytes(target, "in use");
    HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    ZipExtractor extractor(archive.c_str());
    EXPECT_FALSE(extractor.ExtractAll());
    const std::string error = extractor.ErrorText().Text();
    EXPECT_NE(std::string::npos, error.find("cannot create " + target)) << error;
    EXPECT_FALSE(PathExists(folder.At("pkg\\z.txt"))) << "the unpack must end at the first failure";
    CloseHandle(held);
    EXPECT_EQ("in use", ReadFileBytes(target));
}

TEST(Unpack, NamesThatCouldLeaveTheTargetFolderAreRefused) {
    struct Case {
        const char* archive;
        const char* evilFile;  // its file name, probed wherever it could have gone
    };
    const Case cases[] = {
        {"hostile_dotdot_backslash.zip", "evil_1.dll"}, {"hostile_dotdot_slash.zip", "evil_2.dll"},
        {"hostile_dotdot_inside.zip", "evil_3.dll"},    {"hostile_absolute_slash.zip", "evil_4.dll"},
        {"hostile_absolute_backslash.zip", "evil_5.dll"}, {"hostile_drive.zip", "evil_6.dll"},
        {"hostile_dots_and_space.zip", "evil_7.dll"},   {"hostile_long_name.zip", nullptr},
        // A NUL would end the name early, and it would name another file.
        {"hostile_nul.zip", "evil_8.dll"},
        // A flagged UTF-8 name that leads out only when decoded loosely.
        {"hostile_overlong_dots.zip", "evil_11.dll"},
    };
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        std::vector<std::string> outside;
        if (c.evilFile) {
            outside = {std::string(temp) + c.evilFile, std::string("C:\\") + c.evilFile,
                       std::string("Z:\\") + c.evilFile, std::string("\\") + c.evilFile};
        }
        for (const std::string& path : outside) DeleteFileA(path.c_str());

        ZipExtractor extractor(PlacePackage(folder, c.archive).c_str());
        EXPECT_FALSE(extractor.ExtractAll());
        EXPECT_NE(nullptr, strstr(extractor.ErrorText().Text(), "refused entry"))
            << extractor.ErrorText().Text();
        const std::vector<std::string> written = {"pkg.zip", "pkg\\good.txt"};
        EXPECT_EQ(written, Utf8FilesBelow(folder.Path()));
        for (const std::string& path : outside) EXPECT_FALSE(PathExists(path)) << path;
    }
}

// Full-width dots and backslashes lead out only where a name goes through
// an ANSI code page's best fit ("\uff0e" to "."); through the wide functions
// they are ordinary characters, and the file stays inside under its name.
TEST(Unpack, FullWidthLookAlikesOfDotsAndSeparatorsStayInsideUnderTheirOwnNames) {
    struct Case {
        const char* archive;
        const char* evilFile;
        const char* keptAs;  // UTF-8, below the target folder
    } cases[] = {
        {"hostile_fullwidth_dots.zip", "evil_9.dll", u8"\uff0e\uff0e\uff0fevil_9.dll"},
        {"hostile_fullwidth_backslash.zip", "evil_10.dll", u8"\uff3cevil_10.dll"},
    };
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        const std::vector<std::string> outside = {std::string(temp) + c.evilFile, std::string("C:\\") + c.evilFile,
                                                  folder.At(c.evilFile)};
        ZipExtractor extractor(PlacePackage(folder, c.archive).c_str());
        EXPECT_TRUE(extractor.ExtractAll()) << extractor.ErrorText().Text();
        const std::vector<std::string> written = {"pkg.zip", "pkg\\good.txt", std::string("pkg\\") + c.keptAs};
        EXPECT_EQ(written, Utf8FilesBelow(folder.Path()));
        for (const std::string& path : outside) EXPECT_FALSE(PathExists(path)) << path;
    }
}

namespace {

// A file's contents read through its UTF-16 name; "" when it is not there.
std::string ReadUtf8Named(const std::string& folder, const std::string& utf8Name) {
    std::wstring path = std::filesystem::u8path(utf8Name).wstring();
    path = std::wstring(folder.begin(), folder.end()) + path;  // the test folder is ASCII
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    char buffer[256];
    DWORD read = 0;
    std::string content;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) content.append(buffer, read);
    CloseHandle(file);
    return content;
}

}  // namespace

// An entry name is UTF-8 when the entry is flagged so or is UTF-8 beyond
// ASCII, code page 437 otherwise; the file is written under that name, which
// the rest of the program carries in UTF-8, whatever the ANSI code page.
TEST(Unpack, EntryNamesAreDecodedAndWrittenUnderTheirRealNames) {
    struct Case {
        const char* archive;
        std::vector<std::string> files;     // UTF-8, as found below the target folder
        std::vector<std::string> contents;  // in the order of files
        std::vector<std::string> hooked;    // names handed to the hook, in UTF-8
    };
    const Case cases[] = {
        {"names_utf8.zip", {u8"caf\u00e9.txt", u8"docs\\\u00dcber.txt"}, {"menu", "read me"},
         {u8"docs\\\u00dcber.txt", u8"caf\u00e9.txt"}},
        {"names_cp437.zip", {u8"\u00d6"}, {"old tool"}, {u8"\u00d6"}},
        {"names_any_script.zip", {u8"Za\u017c\u00f3\u0142\u0107 \U0001F600.txt", "good.txt", u8"\u65e5\u672c.txt"},
         {"polish", "good", "japan"}, {"good.txt", u8"\u65e5\u672c.txt", u8"Za\u017c\u00f3\u0142\u0107 \U0001F600.txt"}},
        {"names_unflagged_utf8.zip", {u8"Gr\u00fc\u00dfe\\\u6771\u4eac.txt"}, {"zip"},
         {u8"Gr\u00fc\u00dfe\\\u6771\u4eac.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        RecordingExtractor extractor(PlacePackage(folder, c.archive).c_str());
        EXPECT_TRUE(extractor.ExtractAll());
        EXPECT_STREQ("", extractor.ErrorText().Text());
        EXPECT_EQ(c.files, Utf8FilesBelow(folder.At("pkg")));
        for (size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(c.contents[i], ReadUtf8Named(folder.At("pkg\\"), c.files[i])) << c.files[i];
        }
        std::vector<std::string> hooked;
        for (const std::string& call : extractor.extracted) hooked.push_back(call.substr(call.find('|') + 1));
        EXPECT_EQ(c.hooked, hooked);
    }
}

TEST(Unpack, BrokenArchivesFail) {
    struct Case {
        const char* archive;  // null: no archive at all
        const char* reason;
    };
    const Case cases[] = {
        {nullptr, "cannot open"},          {"not_a_zip.zip", "cannot open"},
        {"truncated.zip", "cannot open"},
        {"empty.zip", "cannot open"},  // minizip finds no directory in an archive without entries
        {"bad_crc.zip", "entry data.txt is damaged (checksum mismatch)"},
        {"bad_deflate.zip", "cannot read entry data.bin"},
        // Data that yields fewer bytes than the headers say: minizip
        // checks no checksum then.
        {"short_stored.zip", "entry data.txt is damaged (size mismatch)"},
        {"short_deflate.zip", "entry data.txt is damaged (size mismatch)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive ? c.archive : "missing");
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        const std::string archive = c.archive ? PlacePackage(folder, c.archive) : folder.At("pkg.zip");
        ZipExtractor extractor(archive.c_str());
        EXPECT_FALSE(extractor.ExtractAll());
        EXPECT_NE(nullptr, strstr(extractor.ErrorText().Text(), c.reason))
            << extractor.ErrorText().Text();
    }
}

// Its first hook takes its time, as a post held back by a paused progress
// dialog does.
class SlowFirstHook : public RecordingExtractor {
public:
    using RecordingExtractor::RecordingExtractor;

protected:
    void OnExtractFile(const char* folder, const char* name) override {
        if (extracted.empty()) Sleep(100);
        RecordingExtractor::OnExtractFile(folder, name);
    }
};

// Two workers unpack side by side; the first entry takes long, the thirty
// after it are quick. The hooks still come in entry order, and every file
// is whole.
TEST(Unpack, SideBySideTheHooksComeInEntryOrder) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        SlowFirstHook extractor(PlacePackage(folder, "order.zip").c_str());
        ASSERT_TRUE(extractor.ExtractAll()) << extractor.ErrorText().Text();
        std::vector<std::string> expected = {folder.At("pkg\\") + "|big.txt"};
        for (int i = 0; i < 30; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "small\\%02d.txt", i);
            expected.push_back(folder.At("pkg\\") + "|" + name);
        }
        EXPECT_EQ(expected, extractor.extracted);
        EXPECT_EQ("small 29", ReadFileBytes(folder.At("pkg\\small\\29.txt")));
        EXPECT_EQ(4320000u, ReadFileBytes(folder.At("pkg\\big.txt")).size());
    }
}

// Entries that write the same file are unpacked one after the other, as
// they come: the later one is what stays.
TEST(Unpack, EntriesForTheSameFileAreUnpackedInTurn) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        RecordingExtractor extractor(PlacePackage(folder, "same_file_twice.zip").c_str());
        EXPECT_TRUE(extractor.ExtractAll()) << extractor.ErrorText().Text();
        EXPECT_EQ("the later one", ReadFileBytes(folder.At("pkg\\big.txt")));
    }
}

// The first entry fails only when all of it has been read; an entry after
// it is refused at once by the other worker. What is told is the first
// failure in entry order, every time.
TEST(Unpack, SideBySideTheFirstFailureInEntryOrderIsTold) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        RecordingExtractor extractor(PlacePackage(folder, "first_failure.zip").c_str());
        EXPECT_FALSE(extractor.ExtractAll());
        EXPECT_STREQ("ZipExtractor::ExtractEntry() entry big.txt is damaged (checksum mismatch)",
                     extractor.ErrorText().Text());
        EXPECT_FALSE(PathExists(folder.At("evil.txt")));
    }
}

// Only stored and deflated entries are unpacked; any other method, and any
// encryption, is refused by name before its file is made, after the entries
// in front of it were written.
TEST(Unpack, EntriesNotStoredOrDeflatedOrEncryptedAreRefused) {
    struct Case {
        const char* archive;
        const char* error;
    };
    const Case cases[] = {
        {"method_bzip2.zip", "refused entry text.txt: it uses compression method 12, which is not supported"},
        {"method_lzma.zip", "refused entry text.txt: it uses compression method 14, which is not supported"},
        {"method_6.zip", "refused entry text.txt: it uses compression method 6, which is not supported"},
        {"method_9.zip", "refused entry text.txt: it uses compression method 9, which is not supported"},
        {"method_93.zip", "refused entry text.txt: it uses compression method 93, which is not supported"},
        {"method_95.zip", "refused entry text.txt: it uses compression method 95, which is not supported"},
        {"method_98.zip", "refused entry text.txt: it uses compression method 98, which is not supported"},
        {"encrypted_zipcrypto.zip", "refused entry secret.txt: it is encrypted"},
        {"encrypted_aes.zip", "refused entry secret.txt: it is encrypted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        RecordingExtractor extractor(PlacePackage(folder, c.archive).c_str());
        EXPECT_FALSE(extractor.ExtractAll());
        EXPECT_EQ(std::string("ZipExtractor::ExtractEntry() ") + c.error, extractor.ErrorText().Text());
        EXPECT_EQ(std::vector<std::string>{"good.txt"}, FilesBelow(folder.At("pkg")));
        EXPECT_EQ("good", ReadFileBytes(folder.At("pkg\\good.txt")));
        EXPECT_EQ(1u, extractor.extracted.size()) << "the refused entry is not announced";
    }
}

// The central directory is walked by its size from its offset; an end
// record that counts otherwise is refused before anything is written.
TEST(Unpack, ArchiveWhoseCountAndDirectoryDisagreeIsRefused) {
    struct Case {
        const char* archive;
        const char* reason;
    };
    const Case cases[] = {
        {"count_short.zip", "its end record counts 2 entries, but its central directory holds 3"},
        {"count_long.zip", "its end record counts 4 entries, but its central directory holds 3"},
        {"zip64_count_short.zip", "its end record counts 2 entries, but its central directory holds 3"},
        {"directory_short.zip", "its central directory is damaged after 0 entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        const std::string archive = PlacePackage(folder, c.archive);
        RecordingExtractor extractor(archive.c_str());
        EXPECT_FALSE(extractor.ExtractAll());
        EXPECT_EQ("ZipExtractor::ExtractAll() cannot open " + archive + " as a ZIP archive: " + c.reason,
                  extractor.ErrorText().Text());
        EXPECT_TRUE(extractor.counts.empty());
        EXPECT_EQ(std::vector<std::string>{"pkg.zip"}, FilesBelow(folder.Path()));
    }
}

// An installer stub in front of an archive whose offsets do not count it,
// or do: plain and Zip64 archives are read alike, with the numbers of the
// Zip64 end record or of the entries' Zip64 extra fields.
TEST(Unpack, ArchivesBehindAStubAndZip64ArchivesAreRead) {
    const char* const archives[] = {"plain_stub.zip",       "zip64.zip",          "zip64_stub.zip",
                                    "zip64_marks.zip",      "zip64_marks_stub.zip", "plain_stub_counted.zip",
                                    "zip64_stub_counted.zip"};
    std::string alpha, bravo;
    for (int i = 0; i < 50; ++i) alpha += "alpha ";
    for (int i = 0; i < 500; ++i) bravo += "bravo ";
    for (const char* name : archives) {
        SCOPED_TRACE(name);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        RecordingExtractor extractor(PlacePackage(folder, name).c_str());
        ASSERT_TRUE(extractor.ExtractAll()) << extractor.ErrorText().Text();
        EXPECT_EQ(std::vector<int>{3}, extractor.counts);
        EXPECT_EQ((std::vector<std::string>{"a.txt", "sub\\b.txt"}), FilesBelow(folder.At("pkg")));
        EXPECT_EQ(alpha, ReadFileBytes(folder.At("pkg\\a.txt")));
        EXPECT_EQ(bravo, ReadFileBytes(folder.At("pkg\\sub\\b.txt")));
    }
}

// Where the Zip64 locator and the directory disagree on where the archive
// begins in its file, neither can be trusted: refused, saying so.
TEST(Unpack, Zip64ArchiveWhoseRecordsDisagreeOnItsStartIsRefused) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::string archive = PlacePackage(folder, "zip64_disagree.zip");
    ZipExtractor extractor(archive.c_str());
    EXPECT_FALSE(extractor.ExtractAll());
    EXPECT_EQ("ZipExtractor::ExtractAll() cannot open " + archive +
                  " as a ZIP archive: its Zip64 end records do not agree where the archive begins",
              extractor.ErrorText().Text());
}

// A Zip64 locator inside an entry's data, close enough to the end to be
// found by a reader that searches for one, names a second directory: the
// archive unpacked would not be the one whose directory was walked.
TEST(Unpack, ArchiveWithASecondDirectoryIsRefused) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::string archive = PlacePackage(folder, "false_locator.zip");
    ZipExtractor extractor(archive.c_str());
    EXPECT_FALSE(extractor.ExtractAll());
    EXPECT_EQ("ZipExtractor::ExtractAll() cannot open " + archive +
                  " as a ZIP archive: its end records disagree with each other",
              extractor.ErrorText().Text());
    EXPECT_EQ(std::vector<std::string>{"pkg.zip"}, FilesBelow(folder.Path()));
}

TEST(Unpack, TargetFolderIsTheArchivePathWithoutExtension) {
    const char* const cases[][2] = {
        {"C:\\Temp\\U1a2b.zip", "C:\\Temp\\U1a2b"},
        {"C:\\Temp\\pkg.tar.zip", "C:\\Temp\\pkg.tar"},
        {"C:\\a.b\\pkg", "C:\\a.b\\pkg"},
        {"C:pkg.zip", "C:pkg"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c[1], DefaultTargetFolder(c[0]).Text()) << c[0];
}

TEST(Unpack, EnsureFolderMakesMissingParents) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    WriteFileBytes(folder.At("file"), "x");
    struct Case {
        bool parentOnly;
        const char* path;
        bool result;
        const char* folderMade;  // null: nothing to look for
    };
    const Case cases[] = {
        {false, "a\\b\\c", true, "a\\b\\c"},
        {false, "a\\b\\c", true, "a\\b\\c"},  // already there
        {false, "t\\u\\", true, "t\\u"},
        {false, "file", false, nullptr},
        {false, "file\\sub", false, nullptr},
        {true, "p\\q\\f.txt", true, "p\\q"},
    };
    for (const Case& c : cases) {
        const std::string path = folder.At(c.path);
        bool result = c.parentOnly ? EnsureParentFolder(path.c_str()) : EnsureFolder(path.c_str());
        EXPECT_EQ(c.result, result) << c.path;
        if (c.folderMade) {
            DWORD attributes = GetFileAttributesA(folder.At(c.folderMade).c_str());
            EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & FILE_ATTRIBUTE_DIRECTORY))
                << c.path;
        }
    }
    EXPECT_FALSE(PathExists(folder.At("p\\q\\f.txt")));
    EXPECT_FALSE(EnsureParentFolder("f.txt"));
}

// The task, with a stand-in maker whose messages record their delivery.
namespace {

struct Event {
    std::string kind;  // "count", "progress", "result"
    int number;        // count, percentage, success flag
    std::string text;  // detail, folder
    std::string error;
};
std::vector<Event> g_events;  // written by Handle, on the test's thread

class CountEvent : public ControllerMessage {
public:
    explicit CountEvent(int count) : count_(count) {}
    int Handle() override {
        g_events.push_back({"count", count_, "", ""});
        return Release();
    }

private:
    int count_;
};

class ProgressEvent : public ControllerMessage {
public:
    ProgressEvent(const char* detail, int percentage) : detail_(detail), percentage_(percentage) {}
    int Handle() override {
        g_events.push_back({"progress", percentage_, detail_, ""});
        return Release();
    }

private:
    std::string detail_;
    int percentage_;
};

class ResultEvent : public UnpackResult {
public:
    int Handle() override {
        g_events.push_back({"result", Success() ? 1 : 0, Folder().Text(), Error().Text()});
        return Release();
    }
};

// The maker can set the task's pause flag while it is asked for a message,
// as a user pressing Cancel at that moment would.
struct PausePoint {
    char kind = 0;  // 'c' count, 'p' progress, 'r' result; 0 never
    int number = 1;
};

struct MakerLog {
    std::atomic<int> calls{0};
    std::atomic<int> progress{0};
    std::atomic<bool> gone{false};
};

class StandInMaker : public UnpackMessageMaker {
public:
    StandInMaker(MakerLog& log, bool giveResult, PausePoint pause = {})
        : log_(log), giveResult_(giveResult), pause_(pause) {}
    ~StandInMaker() override { log_.gone = true; }
    void SetPauseFlag(const PauseFlag& flag) { flag_ = flag; }

    MessageObject* Count(int files) override {
        Asked('c', 1);
        return new CountEvent(files);
    }
    MessageObject* Progress(const char* detail, int percentage) override {
        Asked('p', ++log_.progress);
        return new ProgressEvent(detail, percentage);
    }
    UnpackResult* Result() override {
        Asked('r', 1);
        return giveResult_ ? new ResultEvent() : nullptr;
    }

private:
    void Asked(char kind, int number) {
        if (pause_.kind == kind && pause_.number == number && flag_) flag_->store(1);
        ++log_.calls;
    }

    MakerLog& log_;
    bool giveResult_;
    PausePoint pause_;
    PauseFlag flag_;
};

// Starts the unpacker; the flag stays valid after the task deleted itself.
PauseFlag StartUnpacker(const std::string& archive, StandInMaker* maker) {
    auto* task = new AsyncUnpacker(maker, archive.c_str(), nullptr);
    PauseFlag flag = task->SharedPauseFlag();
    maker->SetPauseFlag(flag);
    EXPECT_TRUE(task->Start());
    return flag;
}

}  // namespace

namespace {

// Unpacks layout.zip with the stand-in maker until the task has ended; the
// messages as delivered, a line each.
std::vector<std::string> DeliveredForLayout(const TestFolder& folder) {
    wd::TestMessageWindow window;
    g_events.clear();
    MakerLog log;
    StartUnpacker(PlacePackage(folder, "layout.zip"), new StandInMaker(log, true));
    wd::MessagePump pump;
    EXPECT_TRUE(pump.Until([] { return !g_events.empty() && g_events.back().kind == "result"; }));
    EXPECT_TRUE(pump.Until([&] { return log.gone.load(); })) << "the task must end";
    std::vector<std::string> delivered;
    for (const Event& e : g_events) {
        std::string line = e.kind + " " + std::to_string(e.number);
        if (e.kind != "count") line += " " + e.text;
        if (e.kind == "result") line += " " + e.error;
        delivered.push_back(line);
    }
    return delivered;
}

// 10 entries, of which 2 folders: the last file shows 80.
std::string LayoutProgress(const TestFolder& folder, size_t file) {
    return "progress " + std::to_string(10 * (file + 1)) + " " + folder.At("pkg\\") + LayoutFiles()[file].name;
}

}  // namespace

TEST(AsyncUnpacker, ReportsCountThenProgressPerFileThenTheFolder) {
    SteppedTime time(PacedProgress::kFrameMs);  // each file a frame later
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    std::vector<std::string> expected = {"count 10"};
    for (size_t file = 0; file < LayoutFiles().size(); ++file) expected.push_back(LayoutProgress(folder, file));
    expected.push_back("result 1 " + folder.At("pkg") + " ");
    EXPECT_EQ(expected, DeliveredForLayout(folder));
    EXPECT_EQ("top level", ReadFileBytes(folder.At("pkg\\top.txt")));
}

TEST(AsyncUnpacker, FilesWithinOneFrameShowTheFirstAndTheLast) {
    SteppedTime time(0);
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    const std::vector<std::string> expected = {"count 10", LayoutProgress(folder, 0),
                                               LayoutProgress(folder, LayoutFiles().size() - 1),
                                               "result 1 " + folder.At("pkg") + " "};
    EXPECT_EQ(expected, DeliveredForLayout(folder));
}

TEST(AsyncUnpacker, FailureCarriesTheReasonAndNoFolder) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    wd::TestMessageWindow window;
    g_events.clear();
    MakerLog log;
    StartUnpacker(PlacePackage(folder, "hostile_dotdot_backslash.zip"), new StandInMaker(log, true));
    wd::MessagePump pump;
    ASSERT_TRUE(pump.Until([] { return !g_events.empty() && g_events.back().kind == "result"; }));
    const Event& result = g_events.back();
    EXPECT_EQ(0, result.number);
    EXPECT_EQ("", result.text);
    EXPECT_EQ("ZipExtractor::ExtractEntry() refused entry ..\\evil_1.dll: it leads out of the "
              "target folder",
              result.error);
    EXPECT_EQ(3u, g_events.size()) << "count, progress of good.txt, result";
}

TEST(AsyncUnpacker, WithoutAResultMessageNothingIsDone) {
    TestFolder folder;
    ASSERT_TRUE(folder.Create());
    wd::TestMessageWindow window;
    g_events.clear();
    MakerLog log;
    StartUnpacker(PlacePackage(folder, "layout.zip"), new StandInMaker(log, false));
    wd::MessagePump pump;
    ASSERT_TRUE(pump.Until([&] { return log.gone.load(); }));
    pump.Drain();
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(1, log.calls.load());
    EXPECT_FALSE(PathExists(folder.At("pkg")));
}

TEST(AsyncUnpacker, HoldsBackEachMessageWhilePaused) {
    struct Case {
        const char* archive;
        PausePoint pause;
        size_t deliveredWhilePaused;
        size_t deliveredInAll;
    };
    const Case cases[] = {
        {"layout.zip", {'c', 1}, 0, 10},     // the count message
        {"layout.zip", {'p', 8}, 8, 10},     // the last progress message
        {"not_a_zip.zip", {'r', 1}, 0, 1},   // the result
    };
    SteppedTime time(PacedProgress::kFrameMs);  // every file's report is made
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.pause.kind);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        wd::TestMessageWindow window;
        g_events.clear();
        MakerLog log;
        PauseFlag flag =
            StartUnpacker(PlacePackage(folder, c.archive), new StandInMaker(log, true, c.pause));
        wd::MessagePump pump;
        ASSERT_TRUE(pump.Until([&] { return flag->load() != 0; }));
        const int calls = log.calls;
        // Three polls of the flag and more: a message would have come by now.
        EXPECT_FALSE(pump.Until([&] { return g_events.size() > c.deliveredWhilePaused; }, 1000));
        EXPECT_EQ(c.deliveredWhilePaused, g_events.size());
        EXPECT_EQ(calls, log.calls.load()) << "the worker must wait, not go on";
        flag->store(0);
        EXPECT_TRUE(pump.Until([&] { return g_events.size() == c.deliveredInAll; }));
        EXPECT_EQ("result", g_events.back().kind);
        EXPECT_TRUE(pump.Until([&] { return log.gone.load(); }));
    }
}
