/*
 * Sums the sizes of all files below a folder and formats a date for Windows' list of installed
 * programs.
 */
#include "system/InstallationFacts.h"

#include "base/ScopedHandle.h"
#include "base/WideFiles.h"

namespace {

uint64_t FolderBytes(const SString& folder) {
    SString pattern(folder);
    pattern.AddTrailingBackslash();
    const SString prefix(pattern);
    pattern.Append("*");
    FindDataU entry;
    FindHandle search(FindFirstFileU(pattern.Text(), &entry));
    if (!search.Valid()) return 0;
    uint64_t total = 0;
    do {
        const SString name(entry.cFileName);
        if (name == "." || name == "..") continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A link to a folder elsewhere is not part of the installation.
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                total += FolderBytes(prefix + name);
            }
        } else {
            // For example, high 1 and low 5 give 4,294,967,301 bytes.
            total += (static_cast<uint64_t>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        }
    } while (FindNextFileU(search.Get(), &entry));
    return total;
}

}  // namespace

uint32_t FolderSizeKb(const char* folder) {
    // Rounded up: 1 byte gives 1, 1024 bytes give 1, and 1025 bytes give 2.
    const uint64_t kb = (FolderBytes(SString(folder)) + 1023) / 1024;
    // Clamped rather than truncated, because the 32-bit value cannot hold more.
    return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kb);
}

SString InstallDateText(const SYSTEMTIME& date) {
    SString text;
    text.AppendFormat("%04u%02u%02u", date.wYear, date.wMonth, date.wDay);
    return text;
}
