/*
 * Writes the Windows uninstall entry under HKEY_CURRENT_USER one value at a time, logging each as
 * a "SetRegistry" run-log line before the write. Strings go through WriteLoggedString and the two
 * flags through WriteDword. Either one throws SException naming root, key and value at the first
 * failed write, so later values are never written.
 */
#include "package/UninstallEntry.h"

#include "base/Registry.h"
#include "base/RunLogHook.h"
#include "base/SException.h"
#include "base/SString.h"
#include "runtime/RegistryKeys.h"

const char* ProductVersion() { return UPDATER_PRODUCT_VERSION; }
const char* ProductPublisher() { return UPDATER_PUBLISHER; }
const char* ProductHelpLink() { return UPDATER_HELP_URL; }
const char* ProductAboutLink() { return UPDATER_ABOUT_URL; }

// Holds the same names in the same order as WriteUninstallEntry's calls; two of them come from
// shared constants.
const char* const kUninstallEntryValues[9] = {"DisplayName", kDisplayVersionValue, "DisplayIcon",
                                              kInstallLocationValue, "Publisher", "HelpLink",
                                              "URLInfoAbout", "NoModify", "NoRepair"};

namespace {

const char kRootName[] = "HKEY_CURRENT_USER";

void LogWrite(const char* key, const char* name, const char* text) {
    // For key "K" and name "N" the logged location is "HKEY_CURRENT_USER\K\N".
    WriteRunLog("SetRegistry", (SString(kRootName) + "\\" + key + "\\" + name).Text(), text);
}

void FailedWrite(const char* key, const char* name) {
    throw SException("Failed to write registry entry: [%s\\%s]%s", kRootName, key, name);
}

void WriteString(const char* name, const char* text) {
    if (!WriteLoggedString(kUninstallKey, name, text)) FailedWrite(kUninstallKey, name);
}

void WriteDword(const char* name, uint32_t value) {
    // The log line comes before the write, so a failed write still has its line.
    LogWrite(kUninstallKey, name, SString(static_cast<int>(value)).Text());
    if (!WriteRegistryDword(HKEY_CURRENT_USER, kUninstallKey, name, value)) {
        FailedWrite(kUninstallKey, name);
    }
}

}  // namespace

bool WriteLoggedString(const char* key, const char* name, const char* text) {
    LogWrite(key, name, text);
    return WriteRegistryString(HKEY_CURRENT_USER, key, name, text);
}

void WriteUninstallEntry(const char* folder, const char* installLocation) {
    // With version "2.9.3" the display name is "tolvek 2.9.3".
    WriteString("DisplayName", (SString("tolvek ") + ProductVersion()).Text());
    WriteString(kDisplayVersionValue, ProductVersion());
    // folder must have no trailing backslash, or the icon path gets a doubled one.
    WriteString("DisplayIcon", (SString(folder) + "\\tolvek.exe").Text());
    WriteString(kInstallLocationValue, installLocation);
    WriteString("Publisher", ProductPublisher());
    WriteString("HelpLink", ProductHelpLink());
    WriteString("URLInfoAbout", ProductAboutLink());
    WriteDword("NoModify", 1);
    WriteDword("NoRepair", 1);
}
