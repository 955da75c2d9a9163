#pragma once
#include <exception>

// C++ exceptions must not cross window procedures, dialog procedures or
// thread routines (the 32-bit compiler's unwinder cannot pass user32's
// frames, and a thread routine's exception ends the process). Those
// boundaries catch and carry the exception here; the message loop rethrows it
// on the user-interface thread, so it reaches the entry point's handler.

// Keeps the first carried exception; later ones are dropped (the run is
// ending anyway). Safe from any thread; wakes the message loop.
void CarryException(std::exception_ptr exception);
// Rethrows the carried exception, if any, and forgets it.
void RethrowCarriedException();
bool HasCarriedException();
// The thread whose message loop is woken when an exception is carried.
void SetExceptionLoopThread(unsigned long threadId);
