#pragma once

// Whether a file can be created, written, read back and deleted in folder
// (a path ending with a backslash). The probe is a file of the test's own,
// under a name of this process and moment, and made only when no file of
// that name exists: whatever the folder held before is left as it was,
// and on success nothing is left behind.
bool FolderTakesFiles(const char* folder);
