// One updater at a time: the named mutex and the wait for the first phase.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <string>
#include <vector>

#include "system/UpdaterMutex.h"

namespace {

// Another holder, on a thread of its own (a mutex is re-entrant for the
// thread that holds it): takes the mutex, then either lets go or ends
// holding it when told to, as a killed updater would.
class OtherHolder {
public:
    OtherHolder(const std::wstring& name, bool releases) : name_(name), releases_(releases) {
        taken_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        finish_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~OtherHolder() {
        Finish();
        WaitForSingleObject(thread_, 30000);
        CloseHandle(thread_);
        CloseHandle(taken_);
        CloseHandle(finish_);
    }
    bool WaitTaken() { return WaitForSingleObject(taken_, 30000) == WAIT_OBJECT_0 && held_; }
    void Finish() { SetEvent(finish_); }

private:
    static DWORD WINAPI Run(void* self) {
        auto* holder = static_cast<OtherHolder*>(self);
        UpdaterMutex* mutex = new UpdaterMutex(holder->name_);
        holder->held_ = mutex->Acquire(1000);
        SetEvent(holder->taken_);
        WaitForSingleObject(holder->finish_, 30000);
        if (holder->releases_) {
            delete mutex;
        }
        // Otherwise the handle stays open and the thread ends holding it:
        // the system marks the mutex abandoned.
        return 0;
    }
    std::wstring name_;
    bool releases_;
    bool held_ = false;
    HANDLE taken_, finish_, thread_;
};

std::wstring TestName(const char* suffix) {
    return L"Global\\UpdaterMutexTest." + std::to_wstring(GetCurrentProcessId()) + L"." +
           std::wstring(suffix, suffix + std::strlen(suffix));
}

TEST(UpdaterMutex, ASecondHolderIsRefusedAndGetsItOnceTheFirstEnds) {
    struct Case {
        const char* what;
        const char* name;
        bool releases;
    } cases[] = {{"the first lets go", "release", true}, {"the first ends holding it", "abandon", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = TestName(c.name);
        OtherHolder first(name, c.releases);
        ASSERT_TRUE(first.WaitTaken());
        UpdaterMutex second(name);
        const DWORD start = GetTickCount();
        EXPECT_FALSE(second.Acquire(200));
        EXPECT_GE(GetTickCount() - start, 150u) << "the refusal comes after the wait";
        EXPECT_FALSE(second.Held());
        EXPECT_FALSE(second.NotOurs()) << "a busy mutex is still ours";
        first.Finish();
        EXPECT_TRUE(second.Acquire(30000));
        EXPECT_TRUE(second.Held());
    }
}

// A destroyed holder keeps no handle to the mutex: with the last handle
// closed the named object is gone.
TEST(UpdaterMutex, NothingOfItStaysOpenOnceDestroyed) {
    const std::wstring name = TestName("closed");
    {
        UpdaterMutex mutex(name);
        ASSERT_TRUE(mutex.Acquire(0));
        HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
        ASSERT_NE(nullptr, seen) << "the mutex was not created under its name";
        CloseHandle(seen);
    }
    HANDLE left = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_EQ(nullptr, left) << "a handle to the mutex stayed open";
    if (left) CloseHandle(left);
}

// The same name in every session of the user: "Local\\" would give each
// session (the console, a remote desktop) a mutex of its own.
TEST(UpdaterMutex, TheProductsNameIsTheUsersOwnInEverySession) {
    const std::wstring name = UpdaterMutexName();
    const std::wstring prefix = L"Global\\kestrovane.tolvek.Updater.S-1-";
    EXPECT_EQ(0u, name.find(prefix)) << std::string(name.begin(), name.end());
    EXPECT_GT(name.size(), prefix.size());
    UpdaterMutex mutex;
    EXPECT_EQ(name, mutex.Name());
}

std::vector<BYTE> TokenUser() {
    HANDLE token = nullptr;
    std::vector<BYTE> buffer(512);
    DWORD size = 0;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        if (!GetTokenInformation(token, ::TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
            buffer.clear();
        }
        CloseHandle(token);
    }
    return buffer;
}

// Another account may use a name in "Global\\" first. The mutex the program
// makes is the user's alone: owned by the user, and no one else let in.
TEST(UpdaterMutex, TheMutexIsOwnedByTheUserAndLetsNoOneElseIn) {
    std::vector<BYTE> tokenUser = TokenUser();
    ASSERT_FALSE(tokenUser.empty());
    PSID user = reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid;
    UpdaterMutex mutex(TestName("own"));
    ASSERT_TRUE(mutex.Acquire(0));
    HANDLE seen = OpenMutexW(READ_CONTROL, FALSE, mutex.Name().c_str());
    ASSERT_NE(nullptr, seen);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
              GetSecurityInfo(seen, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor));
    CloseHandle(seen);
    ASSERT_NE(nullptr, owner);
    EXPECT_TRUE(EqualSid(owner, user)) << "the mutex is not owned by the user";
    ASSERT_NE(nullptr, dacl) << "no DACL: everyone may use the mutex";
    ASSERT_EQ(1, dacl->AceCount);
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
    EXPECT_EQ(static_cast<DWORD>(0x1F0001), ace->Mask);  // MUTEX_ALL_ACCESS
    EXPECT_TRUE(EqualSid(reinterpret_cast<PSID>(&ace->SidStart), user));
    LocalFree(descriptor);
}

// A name someone else made first is not used: not waited on, not held. A
// mutex owned by another account could be held or let go by it at will, so
// two runs of this user could no longer be kept apart.
TEST(UpdaterMutex, ANameSomeoneElseMadeFirstIsRefusedAtOnce) {
    struct Case {
        const char* what;
        const char* name;
        const wchar_t* security;  // SDDL of the object made first; nullptr: an event
    } cases[] = {
        {"a mutex only another account may use", "shut", L"D:P(A;;GA;;;SY)"},
        {"a mutex another account owns, open to everyone", "foreign", L"O:SYD:(A;;GA;;;WD)"},
        {"another kind of object", "event", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = TestName(c.name);
        HANDLE first = nullptr;
        if (c.security) {
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.security, SDDL_REVISION_1,
                                                                              &descriptor, nullptr));
            SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
            first = CreateMutexW(&attributes, FALSE, name.c_str());
            LocalFree(descriptor);
        } else {
            first = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        }
        ASSERT_NE(nullptr, first);
        UpdaterMutex mutex(name);
        const DWORD start = GetTickCount();
        EXPECT_FALSE(mutex.Acquire(20000));
        EXPECT_LT(GetTickCount() - start, 10000u) << "the refusal waited for the holder";
        EXPECT_TRUE(mutex.NotOurs());
        EXPECT_FALSE(mutex.Held());
        CloseHandle(first);
    }
}

TEST(WaitForProcessEnd, WaitsForARunningProcessAndNotForAnEndedOne) {
    EXPECT_FALSE(WaitForProcessEnd(GetCurrentProcessId(), 100));

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    char command[] = "cmd.exe /c exit 0";
    ASSERT_TRUE(CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &process));
    const DWORD id = process.dwProcessId;
    // Still open here, so the id cannot be handed to another process yet.
    EXPECT_TRUE(WaitForProcessEnd(id, 60000));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace
