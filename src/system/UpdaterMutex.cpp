#include "system/UpdaterMutex.h"

#include <windows.h>
#include <sddl.h>

#include "base/ScopedHandle.h"

#include <vector>

namespace {

std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"";
    LocalMemory owner(text);
    return text;
}

std::wstring CurrentUserSid() {
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return L"";
    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    if (!size || !GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return L"";
    return SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

}  // namespace

std::wstring UpdaterMutexName() { return L"Local\\kestrovane.tolvek.Updater." + CurrentUserSid(); }

UpdaterMutex::UpdaterMutex() : UpdaterMutex(UpdaterMutexName()) {}

UpdaterMutex::UpdaterMutex(const std::wstring& name) : name_(name) {}

UpdaterMutex::~UpdaterMutex() { Release(); }

bool UpdaterMutex::Acquire(uint32_t waitMilliseconds) {
    if (held_) return true;
    if (!handle_.Valid()) handle_.Reset(CreateMutexW(nullptr, FALSE, name_.c_str()));
    if (!handle_.Valid()) return false;
    DWORD result = WaitForSingleObject(handle_.Get(), waitMilliseconds);
    held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    return held_;
}

void UpdaterMutex::Release() {
    if (!held_) return;
    ReleaseMutex(handle_.Get());
    held_ = false;
}

bool WaitForProcessEnd(uint32_t processId, uint32_t waitMilliseconds) {
    KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    if (!process.Valid()) return true;
    return WaitForSingleObject(process.Get(), waitMilliseconds) == WAIT_OBJECT_0;
}
