#pragma once
#include <set>
#include <string>

// The paths a package's entries write, as the file system tells them apart
// (letters in any case, trailing dots and spaces of each part dropped). Two
// entries that write the same file, or a file where another entry needs a
// folder, depend on the order they are unpacked in: such a package is
// unpacked one entry after the other.
class EntryPathSet {
public:
    // Adds a decoded entry name ('\' separators; a folder entry ends with
    // one). False when it meets an entry added before as described above;
    // the set stays false from then on.
    bool Add(const std::wstring& name);
    bool Clash() const { return clash_; }

private:
    std::set<std::wstring> files_;
    std::set<std::wstring> folders_;
    bool clash_ = false;
};
