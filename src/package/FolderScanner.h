#pragma once
#include <string>
#include <vector>

// Every folder below base, at any depth, each after the folders inside it
// (a walk that reports a folder when it leaves it); base itself is not
// listed. Links (junctions, symbolic links) are neither listed nor entered:
// what they point to is not part of the folder. A folder that cannot be
// listed contributes nothing.
std::vector<std::string> ScanSubFolders(const char* base);

// True for the listing entries "." and "..".
bool IsDotEntry(const char* name);
