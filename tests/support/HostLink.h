#pragma once
#include <string>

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
