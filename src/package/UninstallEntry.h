#pragma once

// The product as the uninstall entry shows it (build settings).
const char* ProductVersion();    // "2.9.3"
const char* ProductPublisher();
const char* ProductHelpLink();   // the web site's help page, ".../help.php"
const char* ProductAboutLink();  // the web site's home page

// The names of the values WriteUninstallEntry writes, in its order.
extern const char* const kUninstallEntryValues[9];

// Writes the values of the Windows uninstall entry that the update step owns
// (display name, version, icon, location, publisher, links, no modify/repair)
// under HKEY_CURRENT_USER, each after its "SetRegistry" run-log line. folder
// is the installation folder without trailing backslash; installLocation is
// stored as given. Throws SException "Failed to write registry entry: ..." at
// the first value that cannot be written; values written before stay.
void WriteUninstallEntry(const char* folder, const char* installLocation);

// Logs and writes one string value of HKEY_CURRENT_USER; false when it
// could not be written.
bool WriteLoggedString(const char* key, const char* name, const char* text);
