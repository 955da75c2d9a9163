// How deep a package's installation folder may lie: every path an update
// lays down below it (the installed file, its copy in the run's backup
// folder "\UpdaterBackup." + up to 19 hex digits, the staged file beside
// it with ".UpdaterNew") must keep within Windows' 259 characters of a
// path, and each folder within 247.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "package/InstallFolderRoom.h"
#include "support/TestFolder.h"

namespace {

std::wstring Wide(const std::string& ansi) {
    std::wstring wide(ansi.size() + 1, L'\0');
    const int count = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
    wide.resize(count > 0 ? count - 1 : 0);
    return wide;
}

// A file of the package by its UTF-16 relative path ("\a\b.txt"), its
// folders made first.
void PutFile(const std::string& package, const std::wstring& rel) {
    const std::wstring base = Wide(package);
    for (size_t at = rel.find(L'\\', 1); at != std::wstring::npos; at = rel.find(L'\\', at + 1)) {
        CreateDirectoryW((base + rel.substr(0, at)).c_str(), nullptr);
    }
    HANDLE file = CreateFileW((base + rel).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
}

// The backup adds 36 characters ("\UpdaterBackup.", 19 hex digits and two
// more when the first name was taken), more than the staging suffix (".",
// the same 21 and ".UpdaterNew": 33): a file's relative path of length r
// leaves 259 - 36 - r, a folder's of length f leaves 247 - 36 - f.
TEST(LongestInstallFolder, LeavesRoomForTheDeepestPathOfThePackageInTheBackup) {
    const std::wstring hundred(100, L'd');
    struct Case {
        const char* what;
        std::wstring file;  // relative path; empty: an empty package
        size_t longest;
    } cases[] = {
        // "\UpdaterJournal.txt", 19 characters
        {"only the updater's own files", L"", 204},
        // "\browsers\Firefox\extensions\vantrelhelper\install.rdf": 54, its folder 42
        {"the add-on's files", L"\\browsers\\Firefox\\extensions\\vantrelhelper\\install.rdf", 169},
        // a short name in a deep folder: the folder (101) binds, not the file (103)
        {"a short name deep down", L"\\" + hundred + L"\\x", 110},
        // 100 characters outside ASCII, 200 bytes in UTF-8: counted as Windows counts
        {"a name outside ASCII", L"\\" + std::wstring(100, L'\u00e9'), 122},
        // U+1F600 takes two UTF-16 characters
        {"a character beyond the BMP", L"\\" + std::wstring(50, L'a') + L"\U0001F600", 170},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        ASSERT_TRUE(folder.Create());
        const std::string package = folder.At("package");
        ASSERT_TRUE(CreateDirectoryA(package.c_str(), nullptr));
        if (!c.file.empty()) PutFile(package, c.file);
        EXPECT_EQ(c.longest, LongestInstallFolder(package.c_str()));
        EXPECT_EQ(c.longest, LongestInstallFolder((package + "\\").c_str())) << "with a trailing separator";
    }
}

}  // namespace
