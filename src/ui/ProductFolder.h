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

// The longest installation folder taken (UTF-16 characters, without its
// trailing backslash) whatever the package: the client keeps files of its
// own below it too.
constexpr size_t kMaxInstallFolderLength = 200;

// Why folder cannot take an installation, as the key of the text the folder
// page shows; nullptr when it can. Refused: a relative path (one without a
// drive or network share), a drive's or share's root, one of the user's or
// the system's known folders itself (compared without regard to ASCII case
// or trailing separators): the uninstall would otherwise empty such a
// folder of every file the package shares a name with. And a path longer
// than kMaxInstallFolderLength or than longestFolder, the most the package
// leaves room for (see LongestInstallFolder): an update of a folder deeper
// than that would fail.
const char* InstallFolderProblem(const char* folder, const std::vector<std::string>& knownFolders,
                                 size_t longestFolder = kMaxInstallFolderLength);
