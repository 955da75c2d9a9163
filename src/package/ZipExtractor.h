#pragma once
#include <windows.h>

#include <string>

#include "base/FileHandle.h"
#include "base/SString.h"

// Unpacks a ZIP package into the folder beside it that has its name without
// the extension. Entries are streamed to disk in pieces; no entry is held in
// memory as a whole. The first failure ends the run: files written before it
// stay, and ErrorText says what failed.
class ZipExtractor {
public:
    // Opens the archive; IsOpen tells whether that worked. The file is
    // opened once (OpenPackageFile) and read through that handle.
    explicit ZipExtractor(const char* archivePath);
    // Reads the archive through the caller's open handle, which must outlive
    // the extractor; archivePath names the target folder and the archive in
    // error texts.
    ZipExtractor(const char* archivePath, HANDLE archiveFile);
    virtual ~ZipExtractor();  // closes the archive
    ZipExtractor(const ZipExtractor&) = delete;
    ZipExtractor& operator=(const ZipExtractor&) = delete;

    bool IsOpen() const { return archive_ != nullptr; }
    // Empty when the archive could not be opened.
    const SString& TargetFolder() const { return targetFolder_; }

    // Extracts every entry into the target folder, each file under its name
    // decoded as the archive says (UTF-8 when the entry is flagged so, code
    // page 437 otherwise). Fails on an archive that is missing, damaged or
    // empty, whose end records and central directory disagree, on a file
    // that cannot be written, on an entry whose data is encrypted, neither
    // stored nor deflated, or does not match its size and checksum, and on
    // an entry whose name could land outside the target folder, cannot be
    // decoded, or has no exact form in the ANSI code page, in which the rest
    // of the program carries it.
    bool ExtractAll();
    const SString& ErrorText() const { return error_; }

    // The size of the pieces entries are streamed in.
    static const unsigned kPieceSize = 64 * 1024;

protected:
    // Called before each file is written with the target folder (ending with
    // '\') and the entry's name, both in the ANSI code page.
    virtual void OnExtractFile(const char* folder, const char* name);
    // Called once before the first entry with the number of entries, folder
    // entries included.
    virtual void OnEntryCount(int count);

private:
    void Open(HANDLE file);
    bool ExtractEntry(const SString& folder, char* piece);
    bool WriteEntryData(HANDLE file, unsigned long long size, const SString& name,
                        const SString& path, char* piece);
    bool Fail(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));

    FileHandle ownFile_{INVALID_HANDLE_VALUE};  // when no handle was given
    void* archive_ = nullptr;  // the minizip handle
    SString openRefusal_;      // why it could not be opened, when known
    SString targetFolder_;
    SString archivePath_;
    std::wstring madeFolder_;  // the folder of the file written last
    SString error_;
};
