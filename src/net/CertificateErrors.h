#pragma once
#include <windows.h>

// A plain statement of why a secure connection was refused, for the WinINet
// errors about the server's certificate; null for any other code. Failure
// texts carry it in place of the system's message, which is missing or
// generic on some systems ("Unknown error"), so a user and support can tell
// a refused certificate from a network fault.
const char* CertificateErrorText(DWORD code);
