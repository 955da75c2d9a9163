#pragma once
#include "base/SString.h"

// Where the product is installed, where this updater runs from, and the
// user's folders. Every function answers "" when it cannot tell (the
// program-files folder falls back to a fixed name); callers treat "" as
// unknown. None throws.

// From the uninstall entry only: an installation whose entry is gone counts
// as not installed, even when its files are still on disk.
SString GetInstalledFolder();
SString GetInstalledVersion();

// The full path of the running executable.
SString GetModulePath();

// Folders below end with a backslash unless stated otherwise.
SString GetAppDataFolder();           // roaming application data
SString GetDataFolder();              // the updater's own: logs, Hash.txt, uninstaller copy
SString GetDocumentsFolder();
SString GetDocumentsProductFolder();  // last fallback installation folder
// The user's own programs folder (normally %LOCALAPPDATA%\Programs) and
// "tolvek\": where a user without administrator rights can install. "" when
// the system names no such folder or its name has no exact ANSI form.
SString GetUserProgramsProductFolder();
SString GetProgramsFolder();          // start menu programs
// A shell folder by its CSIDL number, without trailing backslash; "" when
// the shell cannot name it.
SString GetSpecialFolderPath(int csidl);
SString GetStartMenuFolder();         // no trailing backslash
// No trailing backslash. Without an answer from the shell, the folder a
// user of the current interface language expects (see ProgramFilesFallback).
SString GetProgramFilesFolder();
SString ProgramFilesFallback(const char* languageCode);

// The code of the current user-interface language ("de", "en", ...). The
// localisation installs its source once the language tables are loaded;
// until then the code reads as "".
using LanguageCodeSource = SString (*)();
void SetLanguageCodeSource(LanguageCodeSource source);

// A fresh temporary file path for a download or a copied updater, with the
// extension of the given path or URL ("dat" when it has none). The file is
// not created; the name is made unique by process, thread, time and a
// random number.
SString MakeDownloadPath(const char* pathOrUrl);
