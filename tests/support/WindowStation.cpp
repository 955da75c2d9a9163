#include "support/WindowStation.h"

namespace e2e {

OtherWindowStation::OtherWindowStation(const wchar_t* name) {
    station_ = CreateWindowStationW(name, 0, WINSTA_ALL_ACCESS, nullptr);
    if (!station_) return;
    // A desktop is made on the process's own window station: switch there
    // for the call and back.
    HWINSTA own = GetProcessWindowStation();
    if (SetProcessWindowStation(station_)) {
        desktop_ = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
        SetProcessWindowStation(own);
    }
    for (const wchar_t* c = name; *c; ++c) desktopName_ += static_cast<char>(*c);
    desktopName_ += "\\Default";
}

OtherWindowStation::~OtherWindowStation() {
    if (desktop_) CloseDesktop(desktop_);
    if (station_) CloseWindowStation(station_);
}

}  // namespace e2e
