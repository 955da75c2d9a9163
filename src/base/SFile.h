#pragma once
#include <cstddef>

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
