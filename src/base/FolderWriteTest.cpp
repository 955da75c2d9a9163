#include "base/FolderWriteTest.h"

#include <windows.h>

#include <cstring>

#include "base/FileHandle.h"
#include "base/SString.h"
#include "base/WideFiles.h"

namespace {

const char kProbeText[] = "test";
const DWORD kProbeLength = sizeof kProbeText - 1;
// A name already taken is most likely a probe of an earlier run that was
// ended before it could delete it; a few more names get past such leftovers.
const unsigned kNameAttempts = 8;

SString ProbePath(const char* folder, unsigned attempt) {
    SString path(folder);
    path.AppendFormat("TestFile-%lx-%lx-%x.tmp", static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(GetTickCount()), attempt);
    return path;
}

bool ReadsBack(HANDLE file) {
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    char bytes[sizeof kProbeText] = {};
    DWORD read = 0;
    return ReadFile(file, bytes, kProbeLength, &read, nullptr) && read == kProbeLength &&
           std::memcmp(bytes, kProbeText, kProbeLength) == 0;
}

}  // namespace

bool FolderTakesFiles(const char* folder) {
    for (unsigned attempt = 0; attempt < kNameAttempts; ++attempt) {
        SString path = ProbePath(folder, attempt);
        // CREATE_NEW: a file of someone else's under this name is never opened.
        FileHandle probe(CreateFileU(path.Text(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (!probe.Valid()) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return false;
        }
        bool used = WriteWhole(probe.Get(), kProbeText, kProbeLength) && ReadsBack(probe.Get());
        bool closed = probe.Close();
        // Only the file made above is deleted, and it is deleted whatever
        // the writing gave.
        bool deleted = DeleteFileU(path.Text()) != FALSE;
        return used && closed && deleted;
    }
    return false;
}
