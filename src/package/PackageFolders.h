#pragma once
#include "base/SString.h"

// Folders and names of an unpacked package.

// The folder a package unpacks into: the archive's path without its
// extension ("C:\Temp\U1a2b.zip" gives "C:\Temp\U1a2b"). A dot in a folder
// name is not an extension.
SString DefaultTargetFolder(const char* archivePath);

// Makes the folder and any missing parents exist. False when something that
// is not a folder is in the way or a folder cannot be created. A path without
// '\' (a bare drive such as "C:") counts as existing.
bool EnsureFolder(const char* path);

// Makes the folder that holds the file at path exist; a path without '\'
// fails.
bool EnsureParentFolder(const char* path);

// The same for a path in UTF-16, which can name every folder a package can
// hold.
bool EnsureFolder(const wchar_t* path);
bool EnsureParentFolder(const wchar_t* path);
