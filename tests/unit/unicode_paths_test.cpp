// Paths and names of every script through the program's file, folder,
// registry and text functions: the program carries UTF-8, Windows gets the
// exact UTF-16 name, and a text without an exact form in the other encoding
// reaches no file at all (never a look-alike or a '?').
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "base/CopyFolder.h"
#include "base/FolderDeleter.h"
#include "base/Registry.h"
#include "base/SFile.h"
#include "base/ScopedHandle.h"
#include "base/TextParsers.h"
#include "base/WideFiles.h"
#include "base/WidePath.h"
#include "package/ChecklistFile.h"
#include "package/EntryName.h"
#include "support/TestFolder.h"

namespace {

// "Łukasz 田中 😀": a Polish letter, two kanji and an emoji (a surrogate pair).
const char kName[] = "\xC5\x81ukasz \xE7\x94\xB0\xE4\xB8\xAD \xF0\x9F\x98\x80";
const wchar_t kWideName[] = L"\u0141ukasz \u7530\u4e2d \U0001F600";

std::wstring Wide(const std::string& utf8) { return WidePath(utf8.c_str()); }

bool ExistsWide(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class UnicodePaths : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Create());
        base_ = folder_.Path() + kName;  // the folder's own path is ASCII
    }
    TestFolder folder_;
    std::string base_;
};

TEST(WidePathConversion, IsExactBothWaysAndRefusesWhatHasNoExactForm) {
    EXPECT_EQ(std::wstring(kWideName), WidePath(kName));
    EXPECT_STREQ(kName, Utf8Path(kWideName).Text());
    struct Case {
        const char* what;
        const char* utf8;
    } refused[] = {
        {"a lone continuation byte", "a\x80.txt"},
        {"an overlong '.'", "\xC0\xAE\xC0\xAE"},
        {"an encoded surrogate", "\xED\xA0\x80.txt"},
        {"a cut sequence", "\xE7\x94"},
        {"cp1252 'ü'", "Gr\xFC\xDF" "e.txt"},
    };
    for (const Case& c : refused) EXPECT_EQ(L"", WidePath(c.utf8)) << c.what;
    EXPECT_STREQ("", Utf8Path(std::wstring(L"a\xD800.txt")).Text()) << "an unpaired surrogate";
    EXPECT_STREQ("", Utf8Path(std::wstring(L"a\0b", 3)).Text()) << "a NUL inside";
}

// Every file operation of SFile, and the listing, copy and deletion of a
// folder tree, under a folder whose name no ANSI code page holds.
TEST_F(UnicodePaths, FilesAndFoldersKeepTheirNames) {
    const std::string file = base_ + "\\\xE6\x97\xA5\xE6\x9C\xAC\\Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.txt";
    SFile written(file.c_str());
    ASSERT_TRUE(written.AppendToFile(SString("content"), true));
    EXPECT_TRUE(ExistsWide(std::wstring(Wide(folder_.Path())) + kWideName + L"\\\u65e5\u672c\\Za\u017c\u00f3\u0142\u0107.txt"));
    EXPECT_FALSE(ExistsWide(Wide(folder_.Path()) + L"Lukasz \u7530\u4e2d \U0001F600")) << "a look-alike folder";
    EXPECT_TRUE(SFile(file.c_str()).Exists());
    EXPECT_TRUE(SFile(file.c_str()).ExistsOnDisk());
    SFile loaded(file.c_str());
    ASSERT_TRUE(loaded.Load());
    EXPECT_EQ(std::string("content"), std::string(loaded.Data(), loaded.DataLength()));

    const std::string moved = base_ + "\\\xF0\x9F\x8E\x89.txt";
    ASSERT_TRUE(SFile(file.c_str()).CopyTo(moved.c_str(), true));
    {
        FindDataU found;
        FindHandle search(FindFirstFileU((base_ + "\\*.txt").c_str(), &found));
        ASSERT_TRUE(search.Valid());
        EXPECT_STREQ("\xF0\x9F\x8E\x89.txt", found.cFileName);
    }

    const std::string copy = folder_.Path() + "copy \xE7\x94\xB0";
    ASSERT_TRUE(CopyFolder(base_.c_str(), copy.c_str(), 0));
    EXPECT_TRUE(SFile((copy + "\\\xE6\x97\xA5\xE6\x9C\xAC\\Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.txt").c_str()).Exists());
    EXPECT_TRUE(SFile(moved.c_str()).MoveTo((copy + "\\moved \xC5\x81.txt").c_str(), 0));
    EXPECT_TRUE(ExistsWide(Wide(copy) + L"\\moved \u0141.txt"));

    for (const std::string& tree : {base_, copy}) {
        FolderDeleter deleter(tree.c_str());
        EXPECT_TRUE(deleter.DeleteFolder()) << deleter.ErrorText().Text();
        EXPECT_FALSE(ExistsWide(Wide(tree))) << tree << " still holds " << testing::PrintToString(Utf8FilesBelow(tree));
    }
}

// A path that is not UTF-8 fails the call: it names no file, least of all
// the look-alike the ANSI code page would make of it.
TEST_F(UnicodePaths, APathThatIsNotUtf8ReachesNoFile) {
    const std::string ansi = folder_.Path() + "Gr\xFC\xDF" "e.txt";
    SFile file(ansi.c_str());
    EXPECT_FALSE(file.AppendToFile(SString("x"), true));
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileU(ansi.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_NAME), GetLastError());
    EXPECT_EQ(std::vector<std::string>(), FilesBelow(folder_.Path()));
}

TEST(UnicodeRegistry, ValuesAndKeysKeepEveryCharacter) {
    const std::string key = std::string("Software\\kestrovane\\UnicodePathsTest\\") + kName;
    const std::string value = std::string("C:\\users\\") + kName + "\\AppData";
    ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, key.c_str(), kName, value.c_str()));
    EXPECT_STREQ(value.c_str(), ReadRegistryString(HKEY_CURRENT_USER, key.c_str(), kName, "").Text());
    // Stored as the exact UTF-16 text, as another program reads it.
    wchar_t stored[200] = {};
    DWORD size = sizeof stored;
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, Wide(key).c_str(), kWideName, RRF_RT_REG_SZ, nullptr,
                                          stored, &size));
    EXPECT_EQ(std::wstring(L"C:\\users\\") + kWideName + L"\\AppData", stored);
    EXPECT_TRUE(DeleteRegistryEntry(HKEY_CURRENT_USER, "Software\\kestrovane\\UnicodePathsTest", nullptr));
}

// Entry names as unpackers read them: flagged UTF-8; unflagged UTF-8 beyond
// ASCII (Debian's zip) as UTF-8 too; anything else in code page 437.
TEST(ZipEntryNames, UnflaggedUtf8IsReadAsUtf8AndTheRestAsCodePage437) {
    struct Case {
        const char* bytes;
        bool flagged;
        const wchar_t* expected;
    } cases[] = {
        {"Gr\xC3\xBC\xC3\x9F" "e.txt", true, L"Gr\u00fc\u00df" L"e.txt"},
        {"Gr\xC3\xBC\xC3\x9F" "e.txt", false, L"Gr\u00fc\u00df" L"e.txt"},
        {"\xE6\x97\xA5/\xF0\x9F\x98\x80.txt", false, L"\u65e5\\\U0001F600.txt"},
        {"Gr\x81\xE1" "e.txt", false, L"Gr\u00fc\u00df" L"e.txt"},  // code page 437
        {"\xC3\x28.txt", false, L"\u251c(.txt"},                    // not UTF-8: 437
        {"plain/ascii.txt", false, L"plain\\ascii.txt"},
    };
    for (const Case& c : cases) {
        std::wstring name;
        EXPECT_EQ(nullptr, DecodeEntryName(c.bytes, std::string(c.bytes).size(), c.flagged, name)) << c.bytes;
        EXPECT_EQ(std::wstring(c.expected), name) << c.bytes;
    }
    std::wstring name;
    EXPECT_NE(nullptr, DecodeEntryName("\xC3\x28.txt", 6, true, name)) << "flagged, but not UTF-8";
}

// The checklist: ASCII as earlier versions wrote it; anything else as UTF-8
// behind a line that older readers skip; a checklist of an earlier version,
// in the ANSI code page, reads as the same names.
TEST(ChecklistEncoding, KeepsEarlierFilesReadableBothWays) {
    const SString ascii("[File] C:\\tolvek\\a.txt\n[Folder] C:\\tolvek\n");
    EXPECT_STREQ(ascii.Text(), ChecklistToFile(ascii).Text());

    const SString unicode = SString("[File] C:\\users\\") + kName + "\\a.txt\n[Folder] C:\\tolvek\n";
    const SString stored = ChecklistToFile(unicode);
    EXPECT_STREQ(unicode.Text(), ChecklistFromFile(stored).Text());
    SList lines;
    ParseNameValueText(stored.Text(), lines);  // as an older reader parses it
    ASSERT_EQ(3, lines.Count());
    EXPECT_STREQ("\xEF\xBB\xBF", lines.First()->Name().Text());
    EXPECT_STREQ("[File]", lines.First()->Next()->Name().Text());

    // "Grüße" in this system's ANSI code page, as earlier versions wrote it.
    char ansi[16] = {};
    BOOL lost = FALSE;
    if (!WideCharToMultiByte(CP_ACP, 0, L"Gr\u00fc\u00df" L"e", -1, ansi, sizeof ansi, nullptr, &lost) || lost) {
        GTEST_SKIP() << "the ANSI code page has no \u00fc";
    }
    EXPECT_STREQ("[File] C:\\Gr\xC3\xBC\xC3\x9F" "e\n",
                 ChecklistFromFile(SString("[File] C:\\") + ansi + "\n").Text());
}

}  // namespace
