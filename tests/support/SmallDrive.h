#pragma once
#include <cstdint>
#include <string>

// A small file system of the host (a tmpfs) shown to Wine as a drive of the
// prefix, so that a test can let a run meet a full disk. Mounting needs root
// on a host that allows it; where it cannot be made, Problem() says why and
// the test skips. The drive is unmounted and removed with the object.
class SmallDrive {
public:
    // folder: a folder of the test's own (on another drive), for the host
    // scripts that make and remove the drive.
    SmallDrive(unsigned kilobytes, const std::string& folder);
    ~SmallDrive();
    SmallDrive(const SmallDrive&) = delete;
    SmallDrive& operator=(const SmallDrive&) = delete;

    bool Made() const { return made_; }
    const std::string& Problem() const { return problem_; }
    // The drive's root, "X:\".
    const std::string& Root() const { return root_; }

    uint64_t FreeBytes() const;
    // Fills the drive with a file of its own until about `bytes` remain free.
    bool LeaveFree(uint64_t bytes);
    // Space is back: the filling file is deleted.
    void GiveSpaceBack();

private:
    std::string folder_;
    std::string root_;
    std::string hostMount_;
    std::string hostLink_;
    std::string problem_;
    bool made_ = false;
};
