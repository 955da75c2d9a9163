// One updater at a time: the named mutex and the wait for the first phase.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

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
    return L"Local\\UpdaterMutexTest." + std::to_wstring(GetCurrentProcessId()) + L"." +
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

TEST(UpdaterMutex, TheProductsNameIsTheUsersOwnInTheSessionNamespace) {
    const std::wstring name = UpdaterMutexName();
    const std::wstring prefix = L"Local\\kestrovane.tolvek.Updater.S-1-";
    EXPECT_EQ(0u, name.find(prefix));
    EXPECT_GT(name.size(), prefix.size());
    UpdaterMutex mutex;
    EXPECT_EQ(name, mutex.Name());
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
