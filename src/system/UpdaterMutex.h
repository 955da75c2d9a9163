#pragma once
#include <cstdint>
#include <string>

#include "base/ScopedHandle.h"

// One updater at a time for a user and the product, in every session of
// that user (the console and a remote desktop beside it): a named mutex in
// the machine-wide namespace "Global\" (a mutex there needs no
// administrator rights; only a file mapping would), named after the user's
// SID so that other accounts run updaters of their own.
//
// Any account can create a name in "Global\" first. The mutex is made with
// this user as its owner and a DACL that lets only this user use it; one
// that exists and cannot be opened, or is owned by anyone else, is not
// ours: the run is refused rather than run unguarded, since a mutex we do
// not own can be held or released by someone else at will.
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
    // the next run, not a reason to refuse it. True while held; false at
    // once, with NotOurs() set, when the name belongs to someone else.
    bool Acquire(uint32_t waitMilliseconds);
    // Lets go before the process ends (the process's end lets go as well).
    void Release();
    bool Held() const { return held_; }
    // The name is taken by an object this user does not own or may not use.
    bool NotOurs() const { return notOurs_; }
    const std::wstring& Name() const { return name_; }

private:
    bool Open();

    std::wstring name_;
    KernelHandle handle_;
    bool held_ = false;
    bool notOurs_ = false;
};

// "Global\kestrovane.tolvek.Updater." followed by the user's SID.
std::wstring UpdaterMutexName();

// Waits up to waitMilliseconds for the process to end. True when it has
// ended or cannot be found (it ended long ago); false when it still runs.
bool WaitForProcessEnd(uint32_t processId, uint32_t waitMilliseconds);
