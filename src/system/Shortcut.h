#pragma once

// Creates (or replaces) the shell link "<special folder>[\<subFolder>]\<name>.lnk"
// that starts target in target's folder. name is UTF-8 (a localised text),
// the paths are ANSI. specialFolder is a CSIDL number;
// subFolder may be "" for none; missing folders are created. Writes the
// "CreateFile" run-log line. Needs COM initialised on the calling thread.
// Returns 1 when the link was saved, 0 otherwise.
int CreateShortcut(int specialFolder, const char* subFolder, const char* name, const char* target);

// Deletes the desktop link "<desktop>\<name>.lnk" (name in UTF-8) when it starts a file
// inside installFolder; a link of that name that starts anything else is
// left. Writes a "DeleteFile" run-log line for a deleted link. Initialises
// COM for the call itself.
void RemoveDesktopLink(const char* installFolder, const char* name);
