#pragma once
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/FileHandle.h"
#include "base/SString.h"
#include "unzip.h"

// Unpacks a ZIP package into the folder beside it that has its name without
// the extension. Entries are streamed to disk in pieces; no entry is held in
// memory as a whole. Three workers unpack entries side by side, each reading
// through the one package handle at its own offsets; the hooks still come in
// entry order. The first failure in entry order ends the run: files written
// before it stay, and ErrorText says what failed.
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

    // Callable from another thread while ExtractAll runs (or before): ends
    // it as soon as the workers notice, as a failure.
    void Stop();
    // Removes what the last ExtractAll wrote: its files, the folders made
    // for them, and the target folder when the run made it.
    void RemoveWritten();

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
    struct Worker;
    enum Outcome { kDone, kFailed, kAbandoned };

    void Open(HANDLE file);
    bool PrepareTarget(unsigned long& entryCount);
    bool RunWorkers(int count);
    // The entries' places in the directory, and whether their paths allow
    // unpacking them side by side. False with error_ set when the directory
    // cannot be walked to its end; the places found before stay.
    bool ListEntries(bool& sideBySide);
    void Work(Worker& worker);
    Outcome ExtractEntry(Worker& worker, size_t index);
    bool AcceptEntry(Worker& worker, const unz_file_info64& info, const char* bytes, std::wstring& wideName,
                     SString& name, bool& folder);
    bool CreateEntryFile(Worker& worker, const SString& base, const std::wstring& wideName, const SString& path,
                         FileHandle& file);
    bool WriteEntryData(Worker& worker, HANDLE file, unsigned long long size, const SString& name,
                        const SString& path);
    // Entry order of the hooks: waits until every entry before index has
    // had its turn; false when the run ends before that.
    bool TakeTurn(size_t index);
    void PassTurn(size_t index);
    void RecordFailure(size_t index, const SString& error);
    bool Fail(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));

    HANDLE file_ = INVALID_HANDLE_VALUE;  // the package, read by every worker
    ULONGLONG start_ = 0;                 // where the archive begins in it
    FileHandle ownFile_{INVALID_HANDLE_VALUE};  // when no handle was given
    void* archive_ = nullptr;  // the minizip handle
    SString openRefusal_;      // why it could not be opened, when known
    SString targetFolder_;
    SString archivePath_;
    SString error_;

    std::atomic<bool> stop_{false};
    std::vector<unz64_file_pos> entries_;
    std::atomic<size_t> nextEntry_{0};
    std::mutex lock_;  // guards what follows
    std::condition_variable turn_;
    size_t turnOf_ = 0;            // the entry whose hook may come next
    std::vector<char> passed_;     // entries that had their turn
    size_t failedAt_ = SIZE_MAX;   // the first failing entry so far
    SString failure_;              // and its error
    bool madeTarget_ = false;
    std::vector<std::wstring> written_;
};
