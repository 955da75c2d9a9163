#pragma once
#include "base/SString.h"

// What a crash leaves behind: whatever faults without a handler (an access
// violation, an illegal instruction) writes one "[Error]" line into the run
// log, naming the exception code, the address and the module with the offset
// into it, so support can find the function; then the process ends with the
// exception code as its exit value. Windows shows no crash box and starts no
// debugger, so a run never waits for someone to close a box. No box of our
// own either: windows are not to be trusted in a process that has crashed.
void InstallCrashReport();

// The log text for an exception at address: "Unhandled exception C0000005
// at 0043151F (Updater.exe+0003151F)".
SString CrashText(unsigned long code, const void* address);
