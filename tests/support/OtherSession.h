#pragma once
#include <windows.h>

// Wine runs every process in session 1, yet it resolves a name in "Local\"
// through the session number in the process's PEB, as Windows does. So a
// second session, as far as named objects go (what a run under a remote
// desktop beside the console differs in), is its object folder
// "\Sessions\2\BaseNamedObjects" with the links Windows puts there, and a
// process whose PEB says 2 from its first instruction on.
namespace e2e {

const ULONG kOtherSession = 2;

// The object folder of session kOtherSession, while the object lives.
class OtherSessionNamespace {
public:
    OtherSessionNamespace();
    ~OtherSessionNamespace();
    OtherSessionNamespace(const OtherSessionNamespace&) = delete;
    OtherSessionNamespace& operator=(const OtherSessionNamespace&) = delete;

    bool Made() const { return made_; }

private:
    HANDLE handles_[5] = {};
    bool made_ = false;
};

// Puts a process started suspended into session kOtherSession: its PEB
// (and, for a 32-bit program under Wine's WOW64, the 32-bit PEB a page
// after it) says so before it runs. False when that could not be written.
bool MoveToOtherSession(HANDLE process, bool is32Bit);

}  // namespace e2e
