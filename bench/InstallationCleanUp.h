#pragma once
// Shared by the benchmarks that install into this Wine prefix: file helpers
// and the removal of an installation (files, shortcuts, uninstall entry and
// the values a run writes), so that repeated runs are alike.
#include <windows.h>

#include <shlobj.h>

#include <string>

#include "base/FolderDeleter.h"
#include "base/Registry.h"
#include "runtime/Paths.h"
#include "runtime/RegistryKeys.h"
#include "system/FirefoxExtension.h"

namespace bench {

inline bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline unsigned long long SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

inline std::string ShellFolder(int csidl) {
    char path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path))) return "";
    return path;
}

class QuietDeleter : public FolderDeleter {
public:
    explicit QuietDeleter(const std::string& folder) : FolderDeleter(folder.c_str(), true, false) {}
    void OnDeleteItem(const char*) override {}
};

inline void DeleteTree(const std::string& folder) {
    if (folder.size() > 5 && Exists(folder)) QuietDeleter(folder).DeleteFolder();
}

// A program that has just ended may still hold its file for a moment.
inline void DeleteSoon(const std::string& path) {
    for (int attempt = 0; attempt < 100 && Exists(path) && !DeleteFileA(path.c_str()); ++attempt) Sleep(50);
}

// The stand-ins end on their stop messages; their files can go only then.
inline void EndStandIns() {
    const struct {
        const char* windowClass;
        UINT message;
    } programs[] = {{"VANTREL", 1032}, {"Vantrel_Observer_Window_Class", 1038}};
    for (const auto& program : programs) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            HWND window = FindWindowA(program.windowClass, nullptr);
            if (!window) break;
            if (attempt % 20 == 0) PostMessageA(window, program.message, 0, 0);
            Sleep(50);
        }
    }
}

inline void RemoveInstallation() {
    EndStandIns();
    DeleteTree(GetInstalledFolder().Text());
    DeleteTree(std::string(GetProgramFilesFolder().Text()) + "tolvek");
    DeleteTree(std::string(GetProgramsFolder().Text()) + "tolvek");
    DeleteSoon(ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\Start tolvek.lnk");
    DeleteSoon(std::string(GetDataFolder().Text()) + "uninstall.exe");
    DeleteTree(std::string(GetDataFolder().Text()) + "auto");
    DeleteRegistryEntry(HKEY_CURRENT_USER, kUninstallKey, nullptr);
    DeleteRegistryEntry(HKEY_CURRENT_USER, kRunKey, "kestrovane Assistant");
    DeleteRegistryEntry(HKEY_CURRENT_USER, kRunOnceKey, "kestrovane Updater");
    DeleteRegistryEntry(HKEY_CURRENT_USER, kClientRuntimeKey, "ConfirmedTermsVersion");
    DeleteRegistryEntry(HKEY_CURRENT_USER, kClientRuntimeKey, "UpdateTime");
    DeleteRegistryEntry(HKEY_CURRENT_USER, kFirefoxExtensionsKey, kFirefoxExtensionId);
}

}  // namespace bench
