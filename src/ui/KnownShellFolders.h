#pragma once
#include <string>
#include <vector>

// The paths of the user's and the system's own folders (the profile,
// Documents, Music, Links, Contacts, Program Files, Windows, ...) that the
// system names; none of them may become an installation folder itself.
std::vector<std::string> KnownShellFolders();
