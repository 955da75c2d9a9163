/*
 * Holds one pending exception and the message-loop thread's id behind a single mutex.
 * CarryException keeps only the first non-null exception and wakes the loop; if
 * SetExceptionLoopThread has not run yet, nothing is posted and the exception waits for the loop
 * to check.
 */
#include "runtime/CarriedException.h"

#include <windows.h>

#include <mutex>

namespace {
std::mutex g_lock;
std::exception_ptr g_carried;
DWORD g_loopThread = 0;
}  // namespace

void SetExceptionLoopThread(unsigned long threadId) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_loopThread = threadId;
}

void CarryException(std::exception_ptr exception) {
    DWORD loopThread;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_carried || !exception) return;
        g_carried = exception;
        loopThread = g_loopThread;
    }
    // An empty message makes GetMessage return, so the loop sees it at once.
    if (loopThread) PostThreadMessageA(loopThread, WM_NULL, 0, 0);
}

bool HasCarriedException() {
    std::lock_guard<std::mutex> hold(g_lock);
    return static_cast<bool>(g_carried);
}

void RethrowCarriedException() {
    std::exception_ptr exception;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Swapping under the lock and rethrowing outside it empties the slot, so
        // HasCarriedException turns false and a later exception can be carried again.
        exception.swap(g_carried);
    }
    if (exception) std::rethrow_exception(exception);
}
