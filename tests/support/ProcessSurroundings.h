#pragma once
#include <string>

// What an end-to-end run of the program leaves in the prefix outside its
// folders, and the temporary folder the program sees.
namespace e2e {

// The installation's registry values gone: the uninstall entry, the resume
// (counter and RunOnce value), the update time and terms version, and the
// assistant's logon start. Tests that register an installation start and
// end with this.
void ForgetInstallation();

// The updater and everything it starts see folder (made with its parents,
// one by one through the ANSI functions, so that a name the standard
// library reads otherwise is made as Windows reads it) as TEMP and TMP, until
// the object ends.
class TemporaryFolderSwitch {
public:
    TemporaryFolderSwitch() = default;
    ~TemporaryFolderSwitch();
    TemporaryFolderSwitch(const TemporaryFolderSwitch&) = delete;
    TemporaryFolderSwitch& operator=(const TemporaryFolderSwitch&) = delete;

    // Returns folder.
    std::string Use(const std::string& folder);

private:
    bool saved_ = false;
    std::string temp_, tmp_;
};

}  // namespace e2e
