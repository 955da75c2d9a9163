/*
 * Redirects a system function for the test program by rewriting its entries in the main module's
 * import address table. Each rewritten slot is remembered so the destructor can write the real
 * address back. GrantedAccess reads a handle's access rights through the native object query.
 */
#include "support/ImportPatch.h"

#include <winternl.h>

#include <cstring>

namespace {

void WriteSlot(void** slot, void* value) {
    DWORD previous = 0;
    // The slot's page is made writable for this one write, and its previous protection is restored
    // afterwards. If the protection cannot be changed, the slot is left as it was.
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) return;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, previous, &previous);
}

}  // namespace

ImportPatch::ImportPatch(const char* library, const char* function, const void* replacement) {
    HMODULE system = LoadLibraryA(library);
    original_ = system ? reinterpret_cast<void*>(GetProcAddress(system, function)) : nullptr;
    // If the library or function cannot be found, slots_ stays empty and Applied() reports false.
    if (!original_) return;
    // The loader fills the import table with the very address GetProcAddress
    // gives (forwarded exports included), so the slot is found by its value.
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) return;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         entry->Name != 0; ++entry) {
        // Library names are compared without regard to case, so "KERNEL32.dll" matches
        // "kernel32.dll".
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), library) != 0) continue;
        for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
             thunk->u1.Function != 0; ++thunk) {
            void** slot = reinterpret_cast<void**>(&thunk->u1.Function);
            // Every slot holding the real address under a matching descriptor is patched and
            // recorded.
            if (*slot != original_) continue;
            WriteSlot(slot, const_cast<void*>(replacement));
            slots_.push_back(slot);
        }
    }
}

ImportPatch::~ImportPatch() {
    for (void** slot : slots_) WriteSlot(slot, original_);
}

ACCESS_MASK GrantedAccess(HANDLE handle) {
    PUBLIC_OBJECT_BASIC_INFORMATION information = {};
    ULONG length = 0;
    // Any failing status returns 0, the same value as a handle with no rights.
    if (NtQueryObject(handle, ObjectBasicInformation, &information, sizeof information, &length) != 0) {
        return 0;
    }
    return information.GrantedAccess;
}
