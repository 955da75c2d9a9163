#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "base/SNode.h"
#include "base/SString.h"

// A path and, as an SBuffer, the whole contents of the file in memory. Every
// operation opens and closes the file itself; all return true on success and
// none throws.
class SFile : public SBuffer {
public:
    explicit SFile(const char* path) : path_(path) {}

    const SString& Path() const { return path_; }
    void SetPath(const char* path) { path_.Assign(path); }

    bool CreateNew();
    bool Exists() const;
    bool ExistsOnDisk() const;
    bool Delete();
    bool Load();
    bool Save(bool createFolders);
    bool AppendToFile(const void* bytes, size_t length, bool createFolders);
    bool AppendToFile(const SString& text, bool createFolders);
    // Streams this file to destination (replaced if it exists) without
    // holding it in memory; once the source could be opened the object
    // refers to the destination. The buffer is left empty.
    bool CopyTo(const char* destination, bool createFolders);
    bool MoveTo(const char* destination, unsigned long flags = 0);
    bool CreateFolders() const;
    SString GetExistingFolder() const;

private:
    SString path_;
};

// The folders CreateFolders makes for path, outermost first: every folder
// component but a drive, below the root "\\server\share\" of a network path
// (companies keep the user's documents and application data on shares). A
// device path ("\\?\...") or a rooted path without drive gives none.
std::vector<std::string> FoldersToCreate(const char* path);

// Splits path into its root (the network share "\\server\share\", or "") and
// its folder part (everything up to its last separator). False for a path
// whose folders are not ours to touch (see FoldersToCreate).
bool SplitFolderPath(const char* path, SString& root, SString& folders);
