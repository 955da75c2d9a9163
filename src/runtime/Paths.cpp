/*
 * Answers where the product is installed and where the user's folders lie. It reads the uninstall
 * entry under HKEY_CURRENT_USER and asks the shell for folders through GetSpecialFolderPath. The
 * folder getters add a trailing backslash and then append product folder names. The program-files
 * folder alone falls back to a fixed name, picked by the language code source installed through
 * SetLanguageCodeSource.
 */
#include "runtime/Paths.h"

#include <windows.h>

#include <cstring>
#include <knownfolders.h>
#include <shlobj.h>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "base/Registry.h"
#include "base/ScopedHandle.h"
#include "base/WideShell.h"
#include "runtime/KnownFolder.h"
#include "runtime/RegistryKeys.h"
#include "runtime/RunFolders.h"

SString GetInstalledFolder() {
    return ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, kInstallLocationValue, "");
}

SString GetInstalledVersion() {
    return ReadRegistryString(HKEY_CURRENT_USER, kUninstallKey, kDisplayVersionValue, "");
}

SString GetModulePath() {
    return ModuleFileNameU(nullptr);
}

SString GetSpecialFolderPath(int csidl) {
    PIDLIST_ABSOLUTE items = nullptr;
    if (FAILED(SHGetFolderLocation(nullptr, csidl, nullptr, 0, &items)) || !items) return SString();
    TaskMemory owner(items);
    return PathFromIdListU(items);
}

static SString WithBackslash(SString folder) {
    folder.AddTrailingBackslash();  // leaves "" as ""
    return folder;
}

SString GetAppDataFolder() { return WithBackslash(GetSpecialFolderPath(CSIDL_APPDATA)); }

// With no application-data folder this is the relative "kestrovane\", since WithBackslash leaves
// "" unchanged.
SString GetDataFolder() { return GetAppDataFolder() + "kestrovane\\"; }

SString GetDocumentsFolder() { return WithBackslash(GetSpecialFolderPath(CSIDL_PERSONAL)); }

SString GetDocumentsProductFolder() { return GetDocumentsFolder() + "tolvek\\"; }

SString GetUserProgramsProductFolder() {
    SString folder = GetKnownFolderPath(FOLDERID_UserProgramFiles);
    // Checked before appending, so a missing folder gives "" rather than the relative "tolvek\".
    if (folder.IsEmpty()) return folder;
    return WithBackslash(folder) + "tolvek\\";
}

SString GetProgramsFolder() { return WithBackslash(GetSpecialFolderPath(CSIDL_PROGRAMS)); }

SString GetStartMenuFolder() { return GetProgramsFolder() + "tolvek"; }

// Atomic so that setting the source and reading it from different threads do not race. It is null
// until SetLanguageCodeSource runs, and GetProgramFilesFolder then uses the English name.
static std::atomic<LanguageCodeSource> g_languageSource{nullptr};

void SetLanguageCodeSource(LanguageCodeSource source) { g_languageSource.store(source); }

SString ProgramFilesFallback(const char* languageCode) {
    return SString(languageCode) == "de" ? SString("C:\\Programme") : SString("C:\\Program Files");
}

SString GetProgramFilesFolder() {
    SString folder = GetSpecialFolderPath(CSIDL_PROGRAM_FILES);
    if (!folder.IsEmpty()) return folder;
    LanguageCodeSource source = g_languageSource.load();
    return ProgramFilesFallback(source ? source().Text() : "");
}

SString MakeDownloadPath(const char* pathOrUrl) {
    SString extension = SString(pathOrUrl).GetExtension();
    if (extension.IsEmpty()) extension = "dat";

    // Without a usable temporary folder the name is relative to the current folder.
    SString path = GetTempFolder();
    // The name is "U", four hexadecimal numbers run together, a dot and the extension: the form
    // IsDownloadName accepts once the extension is dropped. A process id of 420, for example,
    // contributes "1a4".
    path.AppendFormat("U%x%x%x%x.%s", static_cast<unsigned>(GetCurrentProcessId()),
                      static_cast<unsigned>(GetCurrentThreadId()),
                      static_cast<unsigned>(std::time(nullptr)), static_cast<unsigned>(std::rand()),
                      extension.Text());
    return path;
}
