/*
 * Mounts a size-limited tmpfs on the host and links it into the prefix's dosdevices folder under a
 * free letter, so Wine shows it as a drive. Each host step is a shell script passed to
 * RunHostScript. The constructor stops at the first failing step and keeps the reason in problem_.
 * LeaveFree fills the drive with one file, GiveSpaceBack deletes that file, and the destructor
 * unlinks and unmounts the drive.
 */
#include "support/SmallDrive.h"

#include <windows.h>

#include <vector>

#include "support/HostLink.h"

namespace {

const char kFiller[] = "filler.bin";

// A letter that no drive of the prefix uses yet, from the end of the alphabet
// where Wine puts none of its own.
char FreeDriveLetter() {
    // Tries the ten letters from Y down to P. A letter whose root has no attributes counts as
    // free, and 0 means all ten are taken.
    for (char letter = 'Y'; letter >= 'P'; --letter) {
        const std::string root = std::string(1, letter) + ":\\";
        if (GetFileAttributesA(root.c_str()) == INVALID_FILE_ATTRIBUTES) return letter;
    }
    return 0;
}

// The script's last line tells how it ended.
bool Ended(const std::string& output) {
    const std::string last = "exit 0\n";
    // True only when the output ends with "exit 0" and a line break. Empty output fails.
    return output.size() >= last.size() && output.compare(output.size() - last.size(), last.size(), last) == 0;
}

}  // namespace

SmallDrive::SmallDrive(unsigned kilobytes, const std::string& folder) : folder_(folder) {
    char prefix[MAX_PATH] = {};
    // A WINEPREFIX value and a host path for folder are both needed before any host script runs.
    if (!GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix) || HostPath(folder).empty()) {
        problem_ = "not running under Wine with a prefix of its own";
        return;
    }
    hostMount_ = std::string(prefix) + "/small-drive";
    const std::string devices = std::string(prefix) + "/dosdevices";
    // A drive left by a test that was ended from outside goes first.
    RunHostScript("find '" + devices + "' -maxdepth 1 -lname '" + hostMount_ + "' -delete\n"
                  "mountpoint -q '" + hostMount_ + "' && umount -l '" + hostMount_ + "'\n"
                  "true",
                  folder_);
    const char letter = FreeDriveLetter();
    if (!letter) {
        problem_ = "no free drive letter";
        return;
    }
    root_ = std::string(1, letter) + ":\\";
    // The link is named by the lower-case letter and a colon: 'S' gives "dosdevices/s:".
    hostLink_ = devices + "/" + std::string(1, static_cast<char>(letter - 'A' + 'a')) + ":";
    const std::string output = RunHostScript(
        "mkdir -p '" + hostMount_ + "' &&\n"
        "mount -t tmpfs -o size=" + std::to_string(kilobytes) + "k,mode=0777 tmpfs '" + hostMount_ + "' &&\n"
        "ln -sfn '" + hostMount_ + "' '" + hostLink_ + "'",
        folder_);
    if (!Ended(output)) {
        problem_ = output.empty() ? "the host script did not run" : "mount failed: " + output;
        return;
    }
    // A successful script is not enough; the new root must also answer GetFileAttributesA.
    made_ = GetFileAttributesA(root_.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!made_) problem_ = "the drive does not show in Wine";
}

SmallDrive::~SmallDrive() {
    // Empty only when the constructor stopped before it chose a letter.
    if (hostLink_.empty()) return;
    RunHostScript("rm -f '" + hostLink_ + "'\n"
                  "umount '" + hostMount_ + "' || umount -l '" + hostMount_ + "'\n"
                  "rmdir '" + hostMount_ + "'",
                  folder_);
}

uint64_t SmallDrive::FreeBytes() const {
    ULARGE_INTEGER available = {}, total = {}, free = {};
    if (!GetDiskFreeSpaceExA(root_.c_str(), &available, &total, &free)) return 0;
    return available.QuadPart;
}

bool SmallDrive::LeaveFree(uint64_t bytes) {
    const uint64_t available = FreeBytes();
    if (available < bytes) return false;
    HANDLE file = CreateFileA((root_ + kFiller).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    SetFilePointer(file, 0, nullptr, FILE_END);
    // Written, not only sized: a file extended by its end takes no space.
    std::vector<char> zeros(4096);
    // Writes available minus bytes in pieces of 4096. For example, 10000 bytes to fill gives 4096,
    // 4096 and 1808. A short or failed write stops the filling, and the check of free space after
    // it gives the result.
    for (uint64_t left = available - bytes; left > 0;) {
        DWORD piece = left < zeros.size() ? static_cast<DWORD>(left) : static_cast<DWORD>(zeros.size());
        DWORD written = 0;
        if (!WriteFile(file, zeros.data(), piece, &written, nullptr) || written != piece) break;
        left -= piece;
    }
    CloseHandle(file);
    return FreeBytes() <= bytes;
}

void SmallDrive::GiveSpaceBack() { DeleteFileA((root_ + kFiller).c_str()); }
