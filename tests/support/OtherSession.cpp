/*
 * Lets a test make a process appear to run in another session. OtherSessionNamespace creates the
 * object directories under \Sessions\2 with their Local, Session and Global links, so that names
 * used from that session resolve, and it keeps every handle until it is destroyed.
 * MoveToOtherSession writes kOtherSession into a process's PEB, and also into the 32-bit PEB when
 * the process is 32-bit. The native functions are looked up in ntdll at each call.
 */
#include "support/OtherSession.h"

#include <winternl.h>

#include <cwchar>

namespace e2e {

namespace {

const ACCESS_MASK kDirectoryAllAccess = 0xF000F;
const ACCESS_MASK kSymbolicLinkAllAccess = 0xF0001;
// Where the session number lies in the PEB of a 64-bit and of a 32-bit
// process; Wine keeps a WOW64 process's 32-bit PEB one page after the other.
const SIZE_T kSessionOffset64 = 0x2C0;
const SIZE_T kSessionOffset32 = 0x1D4;
const SIZE_T kPeb32Distance = 0x1000;

using CreateDirectoryObject = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES);
using CreateSymbolicLinkObject = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PUNICODE_STRING);
using QueryInformationProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

template <typename F>
F Ntdll(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}

void InitName(UNICODE_STRING& name, const wchar_t* text) {
    // Length counts bytes without the terminator and MaximumLength counts it: L"Local" gives 10
    // and 12.
    name.Length = static_cast<USHORT>(wcslen(text) * sizeof(wchar_t));
    name.MaximumLength = static_cast<USHORT>(name.Length + sizeof(wchar_t));
    name.Buffer = const_cast<wchar_t*>(text);
}

HANDLE MakeDirectory(const wchar_t* path) {
    auto create = Ntdll<CreateDirectoryObject>("NtCreateDirectoryObject");
    UNICODE_STRING name;
    InitName(name, path);
    OBJECT_ATTRIBUTES attributes;
    // OBJ_OPENIF opens an object that already exists instead of failing, so a second instance
    // reuses the same directories.
    InitializeObjectAttributes(&attributes, &name, OBJ_OPENIF, nullptr, nullptr);
    HANDLE handle = nullptr;
    // Returns null if the export is missing or the call fails.
    return create && NT_SUCCESS(create(&handle, kDirectoryAllAccess, &attributes)) ? handle : nullptr;
}

HANDLE MakeLink(HANDLE folder, const wchar_t* linkName, const wchar_t* target) {
    auto create = Ntdll<CreateSymbolicLinkObject>("NtCreateSymbolicLinkObject");
    UNICODE_STRING name, to;
    InitName(name, linkName);
    InitName(to, target);
    OBJECT_ATTRIBUTES attributes;
    // The link name is resolved relative to the session's object directory handle.
    InitializeObjectAttributes(&attributes, &name, OBJ_OPENIF, folder, nullptr);
    HANDLE handle = nullptr;
    return create && NT_SUCCESS(create(&handle, kSymbolicLinkAllAccess, &attributes, &to)) ? handle : nullptr;
}

bool WriteSession(HANDLE process, BYTE* at) {
    const ULONG session = kOtherSession;
    SIZE_T written = 0;
    // Only a write of the full ULONG counts as success.
    return WriteProcessMemory(process, at, &session, sizeof session, &written) && written == sizeof session;
}

}  // namespace

OtherSessionNamespace::OtherSessionNamespace() {
    const wchar_t objects[] = L"\\Sessions\\2\\BaseNamedObjects";
    handles_[0] = MakeDirectory(L"\\Sessions\\2");
    handles_[1] = MakeDirectory(objects);
    // Without both directories no links are made and made_ stays false; the destructor still
    // closes whatever was opened.
    if (!handles_[0] || !handles_[1]) return;
    handles_[2] = MakeLink(handles_[1], L"Local", objects);
    handles_[3] = MakeLink(handles_[1], L"Session", objects);
    // Global points back at the shared root directory, while Local and Session both point into the
    // session's own directory.
    handles_[4] = MakeLink(handles_[1], L"Global", L"\\BaseNamedObjects");
    made_ = handles_[2] && handles_[3] && handles_[4];
}

// Closing the handles lets the objects go once no other handle holds them.
OtherSessionNamespace::~OtherSessionNamespace() {
    for (HANDLE handle : handles_) {
        if (handle) CloseHandle(handle);
    }
}

bool MoveToOtherSession(HANDLE process, bool is32Bit) {
    auto query = Ntdll<QueryInformationProcess>("NtQueryInformationProcess");
    PROCESS_BASIC_INFORMATION basic = {};
    // ProcessBasicInformation gives the PEB address in the target process's address space.
    if (!query || !NT_SUCCESS(query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr))) return false;
    BYTE* peb = reinterpret_cast<BYTE*>(basic.PebBaseAddress);
    if (!WriteSession(process, peb + kSessionOffset64)) return false;
    // A 64-bit process needs only the first write. For a 32-bit process the second write reaches
    // the 32-bit PEB at the fixed distance given above.
    return !is32Bit || WriteSession(process, peb + kPeb32Distance + kSessionOffset32);
}

}  // namespace e2e
