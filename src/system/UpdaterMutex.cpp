#include "system/UpdaterMutex.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

namespace {

std::wstring CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    std::wstring sid;
    wchar_t* text = nullptr;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

std::wstring UpdaterMutexName() { return L"Local\\kestrovane.tolvek.Updater." + CurrentUserSid(); }

UpdaterMutex::UpdaterMutex() : UpdaterMutex(UpdaterMutexName()) {}

UpdaterMutex::UpdaterMutex(const std::wstring& name) : name_(name) {}

UpdaterMutex::~UpdaterMutex() {
    Release();
    if (handle_) CloseHandle(handle_);
}

bool UpdaterMutex::Acquire(uint32_t waitMilliseconds) {
    if (held_) return true;
    if (!handle_) handle_ = CreateMutexW(nullptr, FALSE, name_.c_str());
    if (!handle_) return false;
    DWORD result = WaitForSingleObject(handle_, waitMilliseconds);
    held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    return held_;
}

void UpdaterMutex::Release() {
    if (!held_) return;
    ReleaseMutex(handle_);
    held_ = false;
}

bool WaitForProcessEnd(uint32_t processId, uint32_t waitMilliseconds) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process) return true;
    bool ended = WaitForSingleObject(process, waitMilliseconds) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}
