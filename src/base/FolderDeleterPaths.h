#pragma once
#include "base/SString.h"

// Paths as the deleters see them. A deletion never goes through a link
// (junction or symbolic link): the deleters compare where a name really
// leads with where it says it is, and refuse names that lead elsewhere.

// The path the file system resolves path to, every link on the way followed
// (the last component itself too where the system cannot open a link as
// such), as a plain drive or network path; "" when path cannot be opened.
SString ResolvedPath(const char* path);

// The same path, ignoring case as the file system does.
bool SamePath(const char* left, const char* right);

// A drive path ("C:\...") or a network or device path ("\\..."); anything
// else depends on the current folder or drive.
bool IsAbsolutePath(const char* path);

// True when path names something strictly below folder: no "." or ".."
// component, and its full path begins with folder's full path and a
// backslash (so another drive or a sibling whose name merely begins like
// the folder is outside). Then rest is the part of the full path after the
// folder and its backslash ("sub\file.txt"); otherwise false, with reason
// saying why.
bool IsPathBelowFolder(const char* path, const char* folder, SString& rest, SString& reason);
