/*
 * Turns an unhandled structured exception into one log line, then ends the process with the
 * exception code. ReportCrash builds the text through CrashText, which asks ModuleOf for the
 * module that holds the faulting address and that module's load base.
 */
#include "runtime/CrashReport.h"

#include <windows.h>

#include <cstdint>

#include "base/WideShell.h"
#include "runtime/RunLog.h"

namespace {

// The module's file name without its folder: the folder may name the user.
SString ModuleOf(const void* address, uintptr_t* base) {
    HMODULE module = nullptr;
    *base = 0;
    // FROM_ADDRESS makes the pointer an address inside a module rather than a name, and
    // UNCHANGED_REFCOUNT takes no reference, so nothing is freed afterwards.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const wchar_t*>(address), &module)) {
        return SString();
    }
    SString path = ModuleFileNameU(module);
    // The base is set only once a name is known, so an unknown module leaves both empty and
    // CrashText prints no offset.
    if (path.IsEmpty()) return SString();
    *base = reinterpret_cast<uintptr_t>(module);
    return path.GetFileName();
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    SString text = CrashText(record->ExceptionCode, record->ExceptionAddress);
    RunLog::Instance().Log("Error", text.Text(), "");
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

SString CrashText(unsigned long code, const void* address) {
    uintptr_t base = 0;
    SString module = ModuleOf(address, &base);
    SString text;
    text.AppendFormat("Unhandled exception %08lX at %p", code, address);
    if (!module.IsEmpty()) {
        // An address of 0x0043151F in a module loaded at 0x00400000 gives the offset 0003151F.
        text.AppendFormat(" (%s+%08lX)", module.Text(),
                          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address) - base));
    }
    return text;
}

void InstallCrashReport() {
    // No "Program Error" box and no debugger: the filter below has the last word.
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS);
    SetUnhandledExceptionFilter(ReportCrash);
}
