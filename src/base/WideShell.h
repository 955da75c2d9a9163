#pragma once
#include <windows.h>
#include <shlobj.h>

#include "base/SString.h"

// Processes, the shell and the paths the system names, with UTF-8 texts on
// this side and the wide API on the other (see WidePath.h).

// The program's own command line after its name, as WinMain's ANSI
// argument would give it, but with every character kept.
SString ProcessArgumentsU();
// CreateProcess without an application name, no inherited handles, default
// environment and start-up information; a command line that is not valid
// UTF-8 fails with ERROR_INVALID_NAME.
BOOL CreateProcessU(const char* commandLine, const char* folder, PROCESS_INFORMATION* info);
// ShellExecute of a file with the verb; folder may be null.
HINSTANCE ShellExecuteU(const char* verb, const char* file, const char* folder, int show);
// The full path of a loaded module (null: the program itself); "" when the
// call fails.
SString ModuleFileNameU(HMODULE module);
// The user's temporary folder as the system gives it; "" on failure.
SString TempPathU();
// The file-system path of a shell item; "" for a virtual folder.
SString PathFromIdListU(PCIDLIST_ABSOLUTE items);
