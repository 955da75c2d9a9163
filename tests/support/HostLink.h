#pragma once
#include <string>

// The host path of a path of the prefix; "" outside Wine.
std::string HostPath(const std::string& path);

// Runs a shell script on the host (the script's text; it is kept in folder,
// a folder of the prefix) and waits up to timeoutMs for its end. What it
// printed, with a last line "exit N"; "" when it could not be started or did
// not end in time.
std::string RunHostScript(const std::string& script, const std::string& folder, int timeoutMs = 30000);

// A symbolic link of the host file system below the test prefix, as a user
// or another program may leave one in a folder the updater deletes. Wine
// makes none itself (CreateSymbolicLink does nothing, reparse points cannot
// be set), so the host's own "ln" makes it, and "rm" removes it again when
// the object goes, before the folders around it are cleaned up.
class HostLink {
public:
    // Waits until the link shows; Made() tells whether it did.
    HostLink(const std::string& target, const std::string& link);
    ~HostLink();
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    bool Made() const { return made_; }
    const std::string& Path() const { return link_; }

private:
    std::string link_;
    bool made_ = false;
};
