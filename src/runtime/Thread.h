#pragma once
#include <atomic>
#include <memory>

#include <windows.h>

#include "base/ScopedHandle.h"

// A worker object: Start runs Execute on a thread of its own, and the object
// deletes itself when Execute returns. Nobody else deletes a started worker.
class Thread {
public:
    Thread() = default;
    virtual ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Start();
    virtual void Execute() = 0;

private:
    static DWORD WINAPI Routine(LPVOID parameter);
    KernelHandle handle_;
};

// The pause flag of a task, shared with its progress dialog: the task deletes
// itself as soon as it has posted its result, while the dialog may still ask
// its cancel question and set the flag.
using PauseFlag = std::shared_ptr<std::atomic<int>>;

// Values of the pause flag.
enum PauseState { kRunning = 0, kPaused = 1, kCancelled = 2 };

// Base of every task. The pause flag is set by the user-interface thread
// while a progress dialog asks its cancel question; the worker holds back its
// messages while it is set. A confirmed Cancel leaves it at kCancelled: most
// tasks then stay held for good, while a task that must undo its work (the
// apply step) sees it and ends by itself.
class AsyncTask : public Thread {
public:
    void SetPaused(bool paused) { paused_->store(paused ? kPaused : kRunning); }
    bool IsPaused() const { return paused_->load() != kRunning; }
    bool IsCancelled() const { return paused_->load() == kCancelled; }
    // Polls the pause flag every 333 ms until it is clear.
    void WaitWhilePaused() const;
    // The same, but a confirmed Cancel ends the wait too.
    void WaitWhilePausedUnlessCancelled() const;
    const PauseFlag& SharedPauseFlag() const { return paused_; }

private:
    PauseFlag paused_ = std::make_shared<std::atomic<int>>(0);
};

// The percentage of a per-item progress report: count of total in percent;
// 0 without a total; a random value from 0 to 100 where the quotient is out
// of range (a total smaller than the count).
int ItemProgressPercent(int count, int total);
