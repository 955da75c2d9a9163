#pragma once
#include <windows.h>

// Test cases run as parallel processes under ctest and share the prefix's
// registry and data folder; a case that changes a shared place holds the
// named lock for that place while it runs.
class SharedResourceLock {
public:
    SharedResourceLock() = default;
    ~SharedResourceLock() { Release(); }
    SharedResourceLock(const SharedResourceLock&) = delete;
    SharedResourceLock& operator=(const SharedResourceLock&) = delete;

    // Waits up to two minutes; false when the lock could not be had.
    bool Acquire(const char* name) {
        mutex_ = CreateMutexA(nullptr, FALSE, name);
        if (!mutex_) return false;
        DWORD wait = WaitForSingleObject(mutex_, 120000);
        owned_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        return owned_;
    }
    void Release() {
        if (owned_) ReleaseMutex(mutex_);
        if (mutex_) CloseHandle(mutex_);
        owned_ = false;
        mutex_ = nullptr;
    }

private:
    HANDLE mutex_ = nullptr;
    bool owned_ = false;
};
