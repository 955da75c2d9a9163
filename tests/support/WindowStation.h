#pragma once
#include <windows.h>

#include <string>

namespace e2e {

// A window station of its own with a desktop "Default", as a service or
// another logon has: a program started there shares nothing with the
// test's windows, only what the system shares beyond window stations.
class OtherWindowStation {
public:
    explicit OtherWindowStation(const wchar_t* name);
    ~OtherWindowStation();
    OtherWindowStation(const OtherWindowStation&) = delete;
    OtherWindowStation& operator=(const OtherWindowStation&) = delete;

    bool Made() const { return station_ && desktop_; }
    // "STATION\Default", for STARTUPINFO's lpDesktop.
    const std::string& Desktop() const { return desktopName_; }

private:
    HWINSTA station_ = nullptr;
    HDESK desktop_ = nullptr;
    std::string desktopName_;
};

}  // namespace e2e
