/*
 * Tests the path helpers: the installed folder and version read from the per-user uninstall entry,
 * the shell folders with their fixed tails, the Program Files fallback chosen by interface
 * language, and download paths in the temp folder. Cases that touch the uninstall key hold a named
 * lock and delete the key before and after, because every test process shares that key. Two
 * helpers write REG_SZ values and compare the tail of a string.
 */
#include <gtest/gtest.h>

#include "support/SharedResourceLock.h"

#include <windows.h>
#include <shlobj.h>

#include <cctype>
#include <cstring>
#include <regex>
#include <string>

#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"

namespace {

// The size check has to come first: for a text shorter than the suffix the subtraction wraps to a
// huge start position, and compare would throw instead of giving false.
bool EndsWith(const SString& text, const std::string& suffix) {
    std::string s = text.Text();
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Creates the key if it is missing and stores the text with its terminating zero counted, so
// "2.0.17" is written as 7 bytes. The key is closed before the result is asserted, because a
// failed ASSERT returns from the function and would otherwise leave the handle open.
void SetUninstallValue(const char* name, const std::string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kUninstallKey, 0, nullptr, 0,
                                             KEY_WRITE, nullptr, &key, nullptr));
    LONG result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, result);
}

// Each case starts without an installation and leaves none behind. The
// cases run as parallel processes under ctest and share the prefix's
// registry: one at a time.
class InstalledState : public testing::Test {
protected:
    // The lock is taken before the key is cleared, so that another process cannot be between
    // writing and reading its values when the key goes.
    void SetUp() override {
        ASSERT_TRUE(lock_.Acquire("Local\\UpdaterUninstallEntryTests"));
        RegDeleteTreeA(HKEY_CURRENT_USER, kUninstallKey);
    }
    // TearDown also runs after a failed assertion, so no case leaves an entry behind for the next
    // one.
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kUninstallKey); }

private:
    SharedResourceLock lock_;
};

TEST_F(InstalledState, WithoutUninstallEntryNothingIsInstalled) {
    EXPECT_STREQ("", GetInstalledFolder().Text());
    EXPECT_STREQ("", GetInstalledVersion().Text());
    SetUninstallValue("DisplayName", "tolvek");  // an entry without the two values
    EXPECT_STREQ("", GetInstalledFolder().Text());
    EXPECT_STREQ("", GetInstalledVersion().Text());
}

TEST_F(InstalledState, FolderAndVersionComeFromTheUninstallEntry) {
    SetUninstallValue("InstallLocation", "C:\\Games\\tolvek\\");
    SetUninstallValue("DisplayVersion", "2.0.17");
    EXPECT_STREQ("C:\\Games\\tolvek\\", GetInstalledFolder().Text());
    EXPECT_STREQ("2.0.17", GetInstalledVersion().Text());
}

TEST_F(InstalledState, VersionLongerThanTheReadBufferReadsEmpty) {
    // 999 characters and the terminator fill the 1000-byte buffer exactly.
    std::string fits(999, '7'), tooLong(1000, '7');
    SetUninstallValue("DisplayVersion", fits);
    EXPECT_EQ(fits, GetInstalledVersion().Text());
    // One more character no longer fits next to the terminator, and the whole value then reads as
    // empty rather than cut short.
    SetUninstallValue("DisplayVersion", tooLong);
    EXPECT_STREQ("", GetInstalledVersion().Text());
}

// Folder names that get a product name appended end with a backslash, so the product name follows
// directly. Program Files has no trailing backslash, and the Start Menu folder has none after the
// product name.
TEST(Paths, UserFoldersHaveTheirFixedTails) {
    SString appData = GetAppDataFolder();
    ASSERT_FALSE(appData.IsEmpty());
    EXPECT_TRUE(EndsWith(appData, "\\"));
    EXPECT_EQ(appData + "kestrovane\\", GetDataFolder());

    SString documents = GetDocumentsFolder();
    ASSERT_FALSE(documents.IsEmpty());
    EXPECT_TRUE(EndsWith(documents, "\\"));
    EXPECT_EQ(documents + "tolvek\\", GetDocumentsProductFolder());

    SString programs = GetProgramsFolder();
    ASSERT_FALSE(programs.IsEmpty());
    EXPECT_TRUE(EndsWith(programs, "\\"));
    EXPECT_EQ(programs + "tolvek", GetStartMenuFolder());

    SString programFiles = GetProgramFilesFolder();
    ASSERT_FALSE(programFiles.IsEmpty());
    EXPECT_FALSE(EndsWith(programFiles, "\\"));

    std::string module = GetModulePath().Text();
    // The module path is lowered first, because the file name can come back in any letter case.
    for (char& ch : module) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(EndsWith(module.c_str(), "\\paths_test.exe")) << module;
}

// The user's own programs folder has no CSIDL number; by default it lies
// in the local application data. Wine's shell names no path for it, so here
// the path comes from the folder's definition.
TEST(Paths, UserProgramsProductFolderLiesInTheLocalAppDataPrograms) {
    char localAppData[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, localAppData)));
    EXPECT_EQ(std::string(localAppData) + "\\Programs\\tolvek\\", GetUserProgramsProductFolder().Text());
}

// Only the exact lower-case "de" selects the German folder name; upper case, empty and null all
// give the English one.
TEST(Paths, ProgramFilesFallbackFollowsTheInterfaceLanguage) {
    const struct {
        const char* language;
        const char* folder;
    } cases[] = {{"de", "C:\\Programme"}, {"en", "C:\\Program Files"},
                 {"DE", "C:\\Program Files"}, {"", "C:\\Program Files"}, {nullptr, "C:\\Program Files"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(c.folder, ProgramFilesFallback(c.language).Text())
            << (c.language ? c.language : "(null)");
    }
}

TEST(Paths, DownloadPathTakesTheExtensionOfTheLastComponent) {
    const struct {
        const char* source;
        const char* extension;
    } cases[] = {
        {"http://updates.example/get/package", "dat"},
        {"http://updates.example/v2.0/download", "dat"},
        {"http://updates.example/files/package.zip", "zip"},
        {"C:\\Temp\\unpacked\\Updater.exe", "exe"},
        {"", "dat"},
    };
    // The buffer is one byte larger than the size passed. The temp path ends with a backslash, so
    // the generated name starts right after it.
    char temp[MAX_PATH + 1] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    std::string folder = temp;
    // The name is "U", then hex digits, a dot and the extension of the last component. A source
    // without one, including the empty source, gets "dat", and a dot in an earlier component such
    // as "v2.0" is not used.
    for (const auto& c : cases) {
        std::string path = MakeDownloadPath(c.source).Text();
        ASSERT_EQ(0u, path.find(folder)) << path;
        std::string name = path.substr(folder.size());
        EXPECT_TRUE(std::regex_match(name, std::regex(std::string("U[0-9a-f]+\\.") + c.extension)))
            << c.source << " -> " << path;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str())) << "no file is created";
    }
    // Two calls for the same source give different names, so two downloads never share a file.
    EXPECT_NE(MakeDownloadPath("a.zip"), MakeDownloadPath("a.zip"));
}

}  // namespace
