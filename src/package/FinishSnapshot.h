#pragma once
#include <string>
#include <vector>

// What the finishing steps of an apply change outside the installation
// folder, as it was before them: the values of the uninstall entry the
// update step owns, the assistant's logon start and the uninstaller copy in
// the data folder. A rollback of the files puts these back too, so a
// cancelled, failed or killed update does not leave the old files
// registered as the new version (the next update question would then send
// the new version, and the server offer nothing).
//
// It lives in the apply's journal, written before the first of those
// changes, so that the recovery after a kill restores them as well. Lines
// (each after "finish "):
//   value <type> <hex bytes> <key>\<name>   the value was there, so
//   none <key>\<name>                       it was not
//   copy <path>                             the uninstaller copy the run writes
//   aside <path>                            where its earlier bytes are kept
//   saved                                   they are whole there
//   nocopy                                  there was no copy
// Only the values and the copy named above are ever restored: a line that
// names anything else makes the journal unreadable.
class FinishSnapshot {
public:
    // Reads the values as they are and whether the copy ("" for none) is
    // there; aside: where its bytes are kept until the run is final.
    void Take(const std::string& uninstallCopy, const std::string& aside);
    // The lines of what Take found, each ended by LF; once they are on the
    // disk, SaveCopy, then the line CopyLine ("" when there is none).
    std::string Lines() const;
    bool SaveCopy();
    std::string CopyLine() const;

    // One line of the journal, without "finish "; false for one it does
    // not know.
    bool ParseLine(const std::string& line);
    bool Recorded() const { return recorded_; }

    // Writes back what was there and removes what was not; false, with the
    // first that could not be restored in failed, when one could not be.
    // Can be repeated: a restore cut off by a kill is done again.
    bool Restore(std::string& failed) const;
    // The run is final: the kept bytes go. False while they cannot.
    bool Discard() const;

private:
    struct Value {
        std::string key;
        std::string name;
        bool present;
        unsigned long type;
        std::string data;
    };
    enum class Copy { Unknown, Saved, None };
    std::vector<Value> values_;
    std::string copyPath_;
    std::string aside_;
    bool copyPresent_ = false;
    Copy copy_ = Copy::Unknown;
    bool recorded_ = false;
};
