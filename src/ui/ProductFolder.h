#pragma once
#include <string>
#include <vector>

#include "base/SString.h"

// The installation folder for a folder picked in the folder browser or typed: the
// product's own folder "tolvek\" inside it, unless the picked folder already
// is one (compared without regard to ASCII case). D:\Programs becomes
// D:\Programs\tolvek\, C:\ becomes C:\tolvek\, D:\Apps\TOLVEK stays as it is.
// Free of Windows headers.
SString WithProductFolder(const char* pickedFolder);

// The longest installation folder taken (without its trailing backslash):
// the package's own paths below it must still fit the system's 259
// characters of a path.
constexpr size_t kMaxInstallFolderLength = 200;

// Why folder cannot take an installation, as the key of the text the folder
// page shows; nullptr when it can. Refused: a relative path (one without a
// drive or network share), a drive's or share's root, one of the user's or
// the system's known folders itself (compared without regard to ASCII case
// or trailing separators), and a path longer than kMaxInstallFolderLength.
// The uninstall would otherwise empty such a folder of every file the
// package shares a name with.
const char* InstallFolderProblem(const char* folder, const std::vector<std::string>& knownFolders);
