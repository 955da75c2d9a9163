#pragma once
#include "base/SString.h"

// The text that identifies this machine to the update server across runs,
// kept in "Hash.txt" in the data folder: the adapter addresses when there
// are any, else a random text; made once and never rewritten while the
// file's first line holds three characters or more. Only that line is used,
// without its line end.
SString MachineHash();
// The same for a given folder (with a trailing backslash) and address source.
SString MachineHash(const char* folder, SString (*macAddresses)());

// The hardware addresses of all network adapters, twelve upper-case
// hexadecimal digits each, in the system's order; "" when there are none.
SString GetMacAddresses();
