#include "support/EndToEndTest.h"

#include <windows.h>
#include <shlobj.h>

#include "base/Registry.h"
#include "runtime/RegistryKeys.h"
#include "support/ProcessSurroundings.h"
#include "support/StandInPrograms.h"
#include "support/UpdaterProcess.h"

void EndToEndTest::SetUp() {
    // Every holder takes these locks in this same order, so two runs never each wait on a lock the
    // other holds.
    ASSERT_TRUE(windows_.Acquire(standin::kWindowsLock));
    ASSERT_TRUE(entry_.Acquire("Local\\UpdaterUninstallEntryTests"));
    ASSERT_TRUE(resume_.Acquire("Local\\UpdaterResumeTests"));
    ASSERT_TRUE(runLog_.Acquire("Local\\UpdaterRunLogTests"));
    ASSERT_TRUE(standin::EndAll());
    ASSERT_TRUE(folder_.Create());
    standin::SetLog(folder_.At("standin.log"));
    e2e::ForgetInstallation();
}

void EndToEndTest::TearDown() {
    standin::EndAll();
    e2e::ForgetInstallation();
}

void EndToEndTest::InstallStandIns(const std::string& folder) {
    CreateDirectoryA(folder.c_str(), nullptr);
    standin::InstallInto(standin::Program::Client, folder);
    standin::InstallInto(standin::Program::Assistant, folder);
    WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, "DisplayName", "tolvek 2.9.2");
    WriteRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, folder.c_str());
}

bool EndToEndTest::HaveSignedPackages() { return !std::string(UPDATER_PACKAGE_SIGNING_KEY).empty(); }

void EndToEndTest::CopyPackages(const std::string& folder, std::initializer_list<const char*> names) {
    // folder must not be empty, since back() is read before anything is checked.
    const std::string into = folder.back() == '\\' ? folder : folder + "\\";
    for (const char* name : names) {
        ASSERT_TRUE(CopyFileA((e2e::PackagesFolder() + "\\" + name).c_str(), (into + name).c_str(), FALSE)) << name;
    }
}

std::string EndToEndTest::ShellFolder(int csidl) {
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, csidl, nullptr, 0, path);
    return path;
}

void EndToEndTest::ForgetShortcuts() {
    const std::string programs = ShellFolder(CSIDL_PROGRAMS) + "\\tolvek\\";
    DeleteFileA((programs + "Start tolvek.lnk").c_str());
    DeleteFileA((programs + "Uninstall tolvek.lnk").c_str());
    // RemoveDirectoryA removes only an empty folder, so this comes after both links are deleted;
    // anything else left there keeps the folder.
    RemoveDirectoryA(programs.c_str());
    DeleteFileA((ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\Start tolvek.lnk").c_str());
}
