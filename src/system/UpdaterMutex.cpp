#include "system/UpdaterMutex.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "base/ScopedHandle.h"

namespace {

// The TOKEN_USER of this process; empty when it cannot be read.
std::vector<BYTE> TokenUserBytes() {
    KernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) return {};
    DWORD size = 0;
    GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    if (!size || !GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) return {};
    return buffer;
}

PSID UserSid(std::vector<BYTE>& tokenUser) {
    return tokenUser.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid;
}

std::wstring SidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text)) return L"";
    LocalMemory owner(text);
    return text;
}

// The mutex's security: this user owns it and is the only one let in. Set
// explicitly: the default owner of an administrator's object is the
// Administrators group, and the default DACL differs between accounts.
class OwnSecurity {
public:
    explicit OwnSecurity(PSID user) {
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user);
        acl_.resize(aclSize);
        auto* acl = reinterpret_cast<ACL*>(acl_.data());
        ok_ = InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
              InitializeAcl(acl, aclSize, ACL_REVISION) &&
              AddAccessAllowedAce(acl, ACL_REVISION, MUTEX_ALL_ACCESS, user) &&
              SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
              SetSecurityDescriptorOwner(&descriptor_, user, FALSE);
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    }
    OwnSecurity(const OwnSecurity&) = delete;
    OwnSecurity& operator=(const OwnSecurity&) = delete;
    SECURITY_ATTRIBUTES* Attributes() { return ok_ ? &attributes_ : nullptr; }

private:
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_ = {};
    SECURITY_ATTRIBUTES attributes_ = {};
    bool ok_ = false;
};

bool OwnedBy(HANDLE object, PSID user) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    LocalMemory release(descriptor);
    return owner && EqualSid(owner, user);
}

}  // namespace

std::wstring UpdaterMutexName() {
    std::vector<BYTE> tokenUser = TokenUserBytes();
    return L"Global\\kestrovane.tolvek.Updater." + SidText(UserSid(tokenUser));
}

UpdaterMutex::UpdaterMutex() : UpdaterMutex(UpdaterMutexName()) {}

UpdaterMutex::UpdaterMutex(const std::wstring& name) : name_(name) {}

UpdaterMutex::~UpdaterMutex() { Release(); }

// Made, or opened when it exists, and then only kept when this user owns
// it. Any failure (no access, another kind of object of that name, a user
// that cannot be told) leaves the name to whoever has it.
bool UpdaterMutex::Open() {
    if (handle_.Valid()) return true;
    std::vector<BYTE> tokenUser = TokenUserBytes();
    PSID user = UserSid(tokenUser);
    if (user) {
        OwnSecurity security(user);
        if (security.Attributes()) {
            handle_.Reset(CreateMutexW(security.Attributes(), FALSE, name_.c_str()));
            if (handle_.Valid() && !OwnedBy(handle_.Get(), user)) handle_.Reset();
        }
    }
    notOurs_ = !handle_.Valid();
    return !notOurs_;
}

bool UpdaterMutex::Acquire(uint32_t waitMilliseconds) {
    if (held_) return true;
    if (!Open()) return false;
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
