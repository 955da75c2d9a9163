#pragma once
#include <cstddef>

// How deep an installation folder of a package may lie. Windows takes a
// path of at most 259 characters (a folder made with CreateDirectory 247)
// unless the program opts into long paths, and an update lays each file
// down twice more below the folder: set aside into the run's backup folder
// ("\UpdaterBackup.<run>" before its relative path) and, when copied,
// beside its target with ".UpdaterNew". A folder that leaves room for the
// installed paths only installs, then fails every update.
//
// The longest installation folder, in UTF-16 characters without a trailing
// separator, below which every file and folder of the package (a folder,
// unpacked) and every file the updater writes there keeps within those
// limits in all three places. A package that cannot be listed counts with
// the updater's own files only.
size_t LongestInstallFolder(const char* packageFolder);
