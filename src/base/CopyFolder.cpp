/*
 * Copies a folder tree recursively: sub-folders are created and descended into, and files are
 * copied one at a time. The first failure ends the current level and, through the return value,
 * every level above it. Retries are counted per call, so the count passed in covers only files
 * directly inside source.
 */
#include "base/CopyFolder.h"

#include <windows.h>

#include "base/Clock.h"
#include "base/RetrySleep.h"
#include "base/SFile.h"
#include "base/SString.h"
#include "base/ScopedHandle.h"
#include "base/WideFiles.h"

namespace {

bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool CopyOneFile(const SString& from, const SString& to) {
    // A fresh object per attempt: a failed save leaves an SFile pointing at
    // the destination, which a retry must not load from.
    SFile file(from.Text());
    return file.CopyTo(to.Text(), true);
}

}  // namespace

bool CopyFolder(const char* source, const char* destination, int retries) {
    SString from(source);
    from.AddTrailingBackslash();
    FindDataU found;
    FindHandle search(FindFirstFileU((from + "*").Text(), &found));
    // A source that cannot be listed, whether missing or inaccessible, is treated as an empty
    // tree.
    if (!search.Valid()) return true;
    bool copied = true;
    do {
        if (IsDotEntry(found.cFileName)) continue;
        SString to = SString(destination) + "\\" + found.cFileName;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The result is not checked, so a folder that already exists is simply reused.
            CreateDirectoryU(to.Text(), nullptr);
            if (!CopyFolder((from + found.cFileName).Text(), to.Text(), 1)) {
                copied = false;
                break;
            }
            continue;
        }
        SString file = from + found.cFileName;
        if (CopyOneFile(file, to)) continue;
        // Example: with retries at 1, the first failing file gets one more try after 2000 ms; a
        // second failing file at this level fails at once.
        if (retries >= 1) {
            --retries;
            ClockSleep(2000);
            if (CopyOneFile(file, to)) continue;
        }
        copied = false;
        break;
    } while (FindNextFileU(search.Get(), &found));
    return copied;
}
