#pragma once
#include <string>
#include <vector>

// What the finishing steps of an apply change outside the installation
// folder, as it was before them: the values of the uninstall entry the
// update step owns, the assistant's logon start and the uninstaller copy in
// the data folder. A rollback of the files puts these back too, so a
// cancelled or failed update does not leave the old files registered as the
// new version (the next update question would then send the new version,
// and the server offer nothing).
class FinishSnapshot {
public:
    // uninstallCopy: the data folder's "uninstall.exe"; "" for none.
    void Take(const std::string& uninstallCopy);
    // Writes back what was there and removes what was not; false, with the
    // first that could not be restored in failed, when one could not be.
    bool Restore(std::string& failed) const;

private:
    struct Value {
        const char* key;
        const char* name;
        bool present;
        unsigned long type;
        std::string data;
    };
    std::vector<Value> values_;
    std::string copyPath_;
    bool copyPresent_ = false;
    std::string copyBytes_;
};
