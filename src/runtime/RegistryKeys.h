#pragma once

// Registry keys and value names the updater reads and writes. All lie under
// HKEY_CURRENT_USER: the installation is per user and needs no administrator.

// The uninstall entry: the only record of where and in which version the
// product is installed.
constexpr const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel";
constexpr const char kInstallLocationValue[] = "InstallLocation";
constexpr const char kDisplayVersionValue[] = "DisplayVersion";

// The client's own settings.
constexpr const char kClientKey[] = "Software\\kestrovane\\Vantrel\\2.0.0";
constexpr const char kClientRuntimeKey[] = "Software\\kestrovane\\Vantrel\\2.0.0\\Runtime";
constexpr const char kClientLocaleKey[] = "Software\\kestrovane\\Vantrel\\2.0.0\\Locale";
constexpr const char kClientThemesKey[] = "Software\\kestrovane\\Vantrel\\2.0.0\\Themes";
constexpr const char kClientPlatformKey[] = "Software\\kestrovane\\Vantrel\\2.0.0\\Config\\Platform";

// Logon start of the assistant and resume of an interrupted second phase.
constexpr const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char kRunOnceKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
// The assistant's value under the Run key.
constexpr const char kAssistantRunValue[] = "kestrovane Assistant";
