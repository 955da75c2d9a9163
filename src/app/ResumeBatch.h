#pragma once
#include "base/SString.h"

// The resume after a reboot runs a batch file from the user's RunOnce entry.
// These build its text; they include no Windows header.

// text as cmd.exe must read it so that the program it starts receives text
// unchanged: "%" doubled everywhere (a batch file expands variables inside
// quotes too), and outside double quotes the characters cmd would take as a
// separator, a redirection or an escape ("&", "|", "<", ">", "^", "(", ")")
// preceded by "^".
SString EscapeForBatchLine(const char* text);

// The three lines of the batch file, each ended by CR LF: "@echo off", "echo"
// with the given text, and the updater in double quotes followed by the
// command line without " -silent" and without the "-waitpid" option (the
// process it names is long gone at the next logon, and its number may by
// then belong to another), then ' -folder "FOLDER"' when a folder is given,
// and " -noreboot -rightafterreboot" (once: a resumed run's command line
// ends with them already).
SString ResumeBatchText(const char* updaterPath, const char* commandLine, const char* echoText,
                        const char* folder = "");

// The command line without each " -waitpid" and the token after it.
SString WithoutWaitOption(const char* commandLine);
