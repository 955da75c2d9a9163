#pragma once
#include <cstdint>

#include <windows.h>

#include "base/SList.h"
#include "base/SString.h"
#include "base/ScopedHandle.h"

// An unfinished download, kept so that a later try or a later run continues
// it instead of starting from zero: the bytes so far in a file beside the
// download's target, named after the URL, and a record of the URL, the
// server's validator for the package and its whole length. A record for
// another URL or without a validator is not continued: the bytes could be
// of another package.
class PartialDownload {
public:
    PartialDownload(const char* url, const char* targetPath);
    ~PartialDownload() = default;
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    // Opens the kept bytes of this URL, or an empty file; false when the
    // file cannot be opened (the reason in the thread's last error).
    bool Open();
    uint64_t Size() const { return size_; }
    const SString& Validator() const { return validator_; }
    long long Total() const { return total_; }
    const SString& Path() const { return path_; }

    bool Append(const void* bytes, DWORD length);
    // Drops the bytes so far: the server sends the package from its start.
    bool Restart();
    // Notes what identifies the package on the server, for a later
    // continuation; an empty validator means it cannot be continued.
    void Remember(const char* validator, long long total);
    // The download is whole: the file becomes the target. False with the
    // reason in error.
    bool Finish(SString& error);
    // The download stopped: its bytes stay for a later run when they can be
    // continued, and are removed when they cannot.
    void Stop();
    void Discard();

    // Paths of the kept bytes and of their record for url beside target.
    static SString PartPath(const char* url, const char* targetPath);
    static SString RecordPath(const char* url, const char* targetPath);

private:
    void ReadRecord();

    SString url_;
    SString target_;
    SString path_;
    SString record_;
    FileHandle file_;
    uint64_t size_ = 0;
    SString validator_;
    long long total_ = 0;
};

// What a continuation may carry in "If-Range": the answer's strong ETag, else
// its Last-Modified; "" when it has neither (a weak ETag does not do: the
// bytes of two weakly equal versions may differ).
SString ResumeValidator(const SList& headers);

// Reads "bytes FIRST-LAST/TOTAL" (TOTAL may be "*", given as -1); false for
// anything else.
bool ParseContentRange(const char* value, uint64_t& first, uint64_t& last, long long& total);
