#pragma once
#include <cstdint>
#include <string>

#include "base/ScopedHandle.h"

// One updater at a time for a user and the product: a named mutex in the
// session's own namespace ("Local\", since a user without administrator
// rights cannot create objects in "Global\"), named after the user's SID so
// that another account in the same session runs its own updater.
class UpdaterMutex {
public:
    // The product's mutex for the current user.
    UpdaterMutex();
    // Another name: tests use names of their own.
    explicit UpdaterMutex(const std::wstring& name);
    ~UpdaterMutex();
    UpdaterMutex(const UpdaterMutex&) = delete;
    UpdaterMutex& operator=(const UpdaterMutex&) = delete;

    // Waits up to waitMilliseconds for the mutex. A holder that ended
    // without letting go counts as gone: what it left is for the recovery of
    // the next run, not a reason to refuse it. True while held.
    bool Acquire(uint32_t waitMilliseconds);
    // Lets go before the process ends (the process's end lets go as well).
    void Release();
    bool Held() const { return held_; }
    const std::wstring& Name() const { return name_; }

private:
    std::wstring name_;
    KernelHandle handle_;
    bool held_ = false;
};

// "Local\kestrovane.tolvek.Updater." followed by the user's SID ("" when the
// SID cannot be read: then one name for every user of the session).
std::wstring UpdaterMutexName();

// Waits up to waitMilliseconds for the process to end. True when it has
// ended or cannot be found (it ended long ago); false when it still runs.
bool WaitForProcessEnd(uint32_t processId, uint32_t waitMilliseconds);
