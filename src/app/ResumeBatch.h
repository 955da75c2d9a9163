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
// command line without " -silent" and with " -noreboot -rightafterreboot"
// (once: a resumed run's command line ends with them already).
SString ResumeBatchText(const char* updaterPath, const char* commandLine, const char* echoText);
